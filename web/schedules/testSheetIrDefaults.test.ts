import {describe, expect, it} from 'vitest';
import {isIrDefaultEligible, testSheetIrPlaceholder} from './testSheetIrDefaults.ts';

describe('test-sheet insulation defaults', () => {
  it.each([
    ['a plain circuit', {description: 'Sockets'}, true],
    ['a spare', {description: 'Spare'}, false],
    ['an RCD row', {description: 'RCD1 Main'}, false],
    ['the main switch short form', {description: ' m / s '}, false],
    ['no cables', {description: 'No  cables fitted'}, false],
    ['an IR N/A comment', {description: 'Lights', comments: 'IR: N/A'}, false],
    ['an IR-LIM comment', {description: 'Lights', comments: 'ir-lim'}, false],
    ['a real L-E reading', {description: 'Lights', ins_L_E_MOhms: '200'}, false],
    ['a reading equal to the default', {description: 'Lights', ins_L_E_MOhms: ' 999 '}, true],
    ['a word containing rcd', {description: 'Garage rcdx'}, true],
  ])('%s: eligible %s', (_name, row, want) => expect(isIrDefaultEligible(row)).toBe(want));

  it('shows a placeholder only in empty insulation cells of flagged rows', () => {
    const row = {description: 'Sockets', testSheetIRDefaults: true, ins_L_L_MOhms: '999'};
    expect(testSheetIrPlaceholder(row, 'ins_L_E_MOhms')).toBe('999 (default)');
    expect(testSheetIrPlaceholder(row, 'ins_testVoltageVDC')).toBe('500 (default)');
    expect(testSheetIrPlaceholder(row, 'ins_L_L_MOhms')).toBe('');
    expect(testSheetIrPlaceholder(row, 'comments')).toBe('');
    expect(testSheetIrPlaceholder({...row, testSheetIRDefaults: false}, 'ins_L_E_MOhms')).toBe('');
  });
});
