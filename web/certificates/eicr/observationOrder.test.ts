import {describe, expect, it} from 'vitest';
import {rebuildPart5Summary, renumberObservations, stripDerivedSummaryFields} from './observationOrder.ts';

const obs = (id: string, code: string, linkedItemRef: string | null = 'manual', extra: Record<string, unknown> = {}): Record<string, unknown> & {id: string} =>
  ({id, code, linkedItemRef, observationText: '', ...extra});
const order = (list: ReturnType<typeof obs>[]) => renumberObservations(list).map((o) => o.id);

describe('renumberObservations', () => {
  it.each([
    ['unlinked run C3, FI, C2, C1, then other codes', [obs('a', 'C1'), obs('b', 'N/A'), obs('c', 'C2'), obs('d', 'FI'), obs('e', 'C3')], ['e', 'd', 'c', 'a', 'b']],
    ['schedule items in catalogue order after unlinked ones', [obs('s14', 'C1', '4.14'), obs('s12', 'C3', '4.12'), obs('u', 'C1')], ['u', 's12', 's14']],
    ['same item by old order number, numerically', [obs('x', 'C2', '4.13', {order: '10'}), obs('y', 'C1', '4.13', {order: '9'})], ['y', 'x']],
    ['anchors after schedule items, by anchor rank', [obs('it', 'C2', 'P7 - System Type: IT'), obs('tt', 'C2', 'P7 - System Type', {observationText: 'System Type: TT'}), obs('s', 'C2', '10.0')], ['s', 'tt', 'it']],
    ['External Ze after anchors and before other part references', [obs('p', 'C3', 'P6 - Something'), obs('ze', 'C3', 'P7 - External Ze'), obs('w', 'C3', 'P8 - Bonding: Water Pipes')], ['w', 'ze', 'p']],
    ['an item id is unlinked', [obs('s', 'C3', '1.1'), obs('i', 'C1', 'distribution.workingSpace')], ['i', 's']],
    ['ties fall back to input position, then id', [obs('b', 'C3'), obs('a', 'C3')], ['b', 'a']],
  ])('%s', (_name, input, want) => expect(order(input)).toEqual(want));

  it('numbers from "1" without changing its input', () => {
    const input = [obs('a', 'C2', 'manual', {itemNo: '5', order: '5'})];
    const out = renumberObservations(input);
    expect(out[0]).toMatchObject({itemNo: '1', order: '1'});
    expect(input[0]!.itemNo).toBe('5');
  });
});

describe('part 5 summary', () => {
  it('an empty list gives empty item lists and no remedial action', () => {
    expect(rebuildPart5Summary({note: 'kept', remedialActionRequired: true}, [])).toEqual({
      note: 'kept', observations: [], immediateRemedialActionItems: '', urgentRemedialActionItems: '',
      improvementRecommendedItems: '', furtherInvestigationRequiredItems: '', remedialActionRequired: false,
    });
  });

  it('lists item numbers by code and flags C1 and C2', () => {
    const summary = rebuildPart5Summary(null, [obs('a', 'C1'), obs('b', 'C3'), obs('c', 'C3')]);
    expect(summary).toMatchObject({improvementRecommendedItems: '1, 2', immediateRemedialActionItems: '3', remedialActionRequired: true});
    expect((summary.observations as {photos: unknown}[])[0]!.photos).toEqual([]);
  });

  it('stripping passes non-objects through', () => {
    expect(stripDerivedSummaryFields(['x'])).toEqual(['x']);
    expect(stripDerivedSummaryFields('text')).toBe('text');
    expect(stripDerivedSummaryFields({a: 1, observations: []})).toEqual({a: 1});
  });
});
