import {describe, expect, it} from 'vitest';
import {getImpedanceWarning} from './impedanceWarnings.ts';

describe('getImpedanceWarning', () => {
  const TNS = {tns: true};
  it.each([
    ['0.8 on TN-S is at the limit', TNS, '0.8', 'ze', null],
    ['0.81 on TN-S warns', TNS, '0.81', 'ze', {activeSystem: 'TNS', systemLabel: 'TN-S', measuredOhms: 0.81, thresholdLabel: '0.8'}],
    ['"0,81" on TN-S keeps the comma in its labels', TNS, ' 0,81 ', 'ze', {measuredOhms: 0.81, measuredLabel: '0,81', measuredValueLabel: '0,81Ω'}],
    ['0.36 on TN-C-S (PME) warns', {tncsPme: true}, 0.36, 'ze', {activeSystem: 'TNCS', systemLabel: 'TN-C-S', limitValueLabel: '0.35Ω'}],
    ['0.35 on TN-C-S does not', {tncs: true}, '0.35', 'ze', null],
    ['150 on TT does not', {tt: true}, '150', 'ze', null],
    ['201 on TT warns', {tt: true}, '201 ohm', 'ze', {activeSystem: 'TT', measuredOhms: 201, limitValueLabel: '200Ω'}],
    ['any value on TN-C', {tnc: true}, '99', 'ze', null],
    ['any value on IT', {it: true}, '99', 'ze', null],
    ['a coded system type is not a ticked one', {tns: 'C2'}, '5', 'ze', null],
    ['no system type', {}, '5', 'ze', null],
    ['text that is no number', TNS, 'abc', 'ze', null],
    ['an empty value', TNS, '  ', 'ze', null],
    ['zdb uses the origin texts', TNS, '0.9', 'zdb', {kind: 'zdb', title: 'Origin Zdb Too High', measuredFieldLabel: 'Measured Zdb'}],
  ])('%s', (_name, system, value, kind, want) => {
    const warning = getImpedanceWarning(system, value, kind as 'ze' | 'zdb');
    if (want === null) expect(warning).toBeNull();
    else expect(warning).toMatchObject({code: 'C2', limitLabel: 'Typical Max', ...want});
  });

  it('writes the full texts of a TN-S Ze warning', () => {
    expect(getImpedanceWarning({tns: true}, '0,81')).toMatchObject({
      title: 'External Ze Too High',
      measuredFieldLabel: 'Measured Ze',
      shortDescription: 'Above the typical TN-S maximum. Check the origin earthing and report it to the DNO.',
      observationText:
        "The TN-S earthing system external earth fault loop impedance (Ze) of 0,81Ω exceeds the distributor's typical maximum value of 0.8Ω. This requires investigation and reporting to the DNO.",
    });
    expect(getImpedanceWarning({tt: true}, '250', 'zdb')?.observationText).toBe(
      'The TT earthing system origin distribution board earth fault loop impedance (Zdb) of 250Ω exceeds the typical maximum value of 200Ω. This requires investigation of the earthing arrangement and earth electrode.',
    );
  });
});
