import {describe, expect, it} from 'vitest';
import {eicrPartFields} from './eicrWording.ts';

describe('eicrPartFields', () => {
  it('prints known paths in the form order under their labels, then unknown keys under their own names', () => {
    const fields = eicrPartFields('part7', {
      vendorExtra: {note: 'kept'},
      supplyParameters: {externalEarthFaultLoopImpedanceZeOhms: '0.35', nominalVoltageLineToEarthV: 230},
      systemTypeAndEarthing: {tt: 'C2', tns: true, tncs: null},
    });
    expect(fields).toEqual([
      ['TN-S', '✓'],
      ['TT', 'C2'],
      ['Nominal voltage, U₀ (V)', '230'],
      ['External earth fault loop impedance, Ze (Ω)', '0.35'],
      ['Vendor extra › Note', 'kept'],
    ]);
  });

  it('leaves the editor state out and prints notes held in two fields once', () => {
    expect(
      eicrPartFields('part6', {
        additionalNotesMode: 'general',
        materialsChecklist: [{item: 'x'}],
        generalAdditionalNotes: 'Loft not accessed',
        additionalNotes: 'Loft not accessed',
      }),
    ).toEqual([['Additional notes', 'Loft not accessed']]);
    expect(eicrPartFields('part11b', {testInstruments: {rcdSN: 'R-1', equipmentSources: {rcdSN: {make: 'Megger'}}}})).toEqual([
      ['Test instrument serial number: RCD', 'R-1'],
    ]);
  });
});
