import {describe, expect, it} from 'vitest';
import {signatureChangesFor, signsTester} from './signatureChanges.ts';

const signer = {id: 'u1', name: 'ANN INSPECTOR', position: 'QS'};

describe('signatureChangesFor', () => {
  it('signs one block with name, signature and date, listing it when it held details', () => {
    const report = {part4_details: {declaration: {inspectorName: 'OLD'}}};
    expect(signatureChangesFor(report, signer, '2026-12-01', 'part4_details.declaration')).toEqual({
      changes: {
        'part4_details.declaration.inspectorName': 'ANN INSPECTOR',
        'part4_details.declaration.inspectorSignature': 'ANN INSPECTOR',
        'part4_details.declaration.date': '2026-12-01',
      },
      replacements: ['Inspector declaration'],
    });
  });

  it('signs all four blocks, the tester with position and user id', () => {
    const {changes, replacements} = signatureChangesFor({part11b_test_summary: {testedBy: {date: 'N/A'}}}, signer, '2026-12-01');
    expect(Object.keys(changes)).toHaveLength(14);
    expect(changes['part11b_test_summary.testedBy.position']).toBe('QS');
    expect(changes['part11b_test_summary.testedBy.userId']).toBe('u1');
    expect(changes['part9_inspection_schedule.scheduleOfItemsInspected.scheduleSignatory.signature']).toBe('ANN INSPECTOR');
    // "N/A" is not an applicable detail, so nothing is being replaced.
    expect(replacements).toEqual([]);
    expect(signsTester(changes)).toBe(true);
    expect(signsTester(signatureChangesFor({}, signer, '2026-12-01', 'part4_details.review').changes)).toBe(false);
  });

  it.each([
    ['a blank name', {id: 'u1', name: '  '}, '2026-12-01'],
    ['a name that is N/A', {id: 'u1', name: 'N/A'}, '2026-12-01'],
    ['an impossible date', signer, '2026-02-30'],
    ['no date', signer, ''],
  ])('changes nothing for %s', (_name, who, date) => {
    expect(signatureChangesFor({}, who, date)).toEqual({changes: {}, replacements: []});
  });
});
