import {describe, expect, it} from 'vitest';
import {signatureChangesFor, signsTester} from './signatureChanges.ts';

const signer = {id: 'u1', name: 'ANN INSPECTOR', position: 'QS', role: 'qs'};

describe('signatureChangesFor', () => {
  it('signs one block with name, signature and date, listing it when it held details', () => {
    const report = {part4_details: {declaration: {inspectorName: 'OLD'}}};
    expect(signatureChangesFor(report, signer, '2026-12-01', 'part4_details.declaration')).toEqual({
      changes: {
        'part4_details.declaration.inspectorName': 'ANN INSPECTOR',
        'part4_details.declaration.inspectorSignature': 'ANN INSPECTOR',
        'part4_details.declaration.date': '2026-12-01',
        'part4_details.declaration.signerUserId': '',
      },
      replacements: ['Inspector declaration'],
      blocks: 1,
    });
  });

  it('signs all four blocks, the tester with position and user id', () => {
    const {changes, replacements} = signatureChangesFor({part11b_test_summary: {testedBy: {date: 'N/A'}}}, signer, '2026-12-01');
    expect(Object.keys(changes)).toHaveLength(18);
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
    expect(signatureChangesFor({}, who, date)).toEqual({changes: {}, replacements: [], blocks: 0});
  });

  const signedBlocks = (changes: Record<string, unknown>) => [...new Set(Object.keys(changes).map((k) => k.split('.').slice(0, -1).join('.')))];
  it.each([
    ['a QS signing themselves signs the review and is recorded on each block', 'qs', 'u1', 4, 'u1'],
    ['an admin signing themselves leaves the review', 'admin', 'u1', 3, 'u1'],
    ['a QS signed for by someone else is not recorded as signing', 'qs', 'u9', 4, ''],
    ['a signer without a role leaves the review', null, 'u1', 3, 'u1'],
  ])('signing all blocks: %s', (_name, role, acting, count, recorded) => {
    const report = {part4_details: {review: {reviewerName: 'OLD QS'}}};
    const result = signatureChangesFor(report, {...signer, role}, '2026-12-01', undefined, acting);
    expect(result.blocks).toBe(count);
    expect(signedBlocks(result.changes).includes('part4_details.review')).toBe(count === 4);
    expect(result.replacements).toEqual(count === 4 ? ['Report review'] : []);
    expect(Object.entries(result.changes).filter(([k]) => k.endsWith('.signerUserId'))).toEqual(
      signedBlocks(result.changes).map((block) => [`${block}.signerUserId`, recorded]),
    );
  });

  it('signing the review on its own is open to any member', () => {
    const {changes} = signatureChangesFor({}, {...signer, role: 'admin'}, '2026-12-01', 'part4_details.review', 'u1');
    expect(changes).toMatchObject({'part4_details.review.reviewerName': 'ANN INSPECTOR', 'part4_details.review.signerUserId': 'u1'});
  });
});
