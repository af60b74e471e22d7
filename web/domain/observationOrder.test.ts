import {describe, expect, it} from 'vitest';
import {findAnchoredObservation, findObservationAnchor, rebuildPart5Summary, renumberObservations, stripDerivedSummaryFields} from './observationOrder.ts';

const obs = (
  id: string,
  code: string,
  linkedItemRef: string | null = 'manual',
  extra: Record<string, unknown> = {},
): Record<string, unknown> & {id: string} => ({id, code, linkedItemRef, observationText: '', ...extra});
const order = (list: ReturnType<typeof obs>[]) => renumberObservations(list).map((o) => o.id);

describe('renumberObservations', () => {
  it.each([
    [
      'unlinked run C3, FI, C2, C1, then other codes',
      [obs('a', 'C1'), obs('b', 'N/A'), obs('c', 'C2'), obs('d', 'FI'), obs('e', 'C3')],
      ['e', 'd', 'c', 'a', 'b'],
    ],
    ['schedule items in catalogue order after unlinked ones', [obs('s14', 'C1', '4.14'), obs('s12', 'C3', '4.12'), obs('u', 'C1')], ['u', 's12', 's14']],
    ['same item by old order number, numerically', [obs('x', 'C2', '4.13', {order: '10'}), obs('y', 'C1', '4.13', {order: '9'})], ['y', 'x']],
    [
      'anchors after schedule items, by anchor rank',
      [obs('it', 'C2', 'P7 - System Type: IT'), obs('tt', 'C2', 'P7 - System Type', {observationText: 'System Type: TT'}), obs('s', 'C2', '10.0')],
      ['s', 'tt', 'it'],
    ],
    [
      'External Ze after anchors and before other part references',
      [obs('p', 'C3', 'P6 - Something'), obs('ze', 'C3', 'P7 - External Ze'), obs('w', 'C3', 'P8 - Bonding: Water Pipes')],
      ['w', 'ze', 'p'],
    ],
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
      note: 'kept',
      observations: [],
      immediateRemedialActionItems: '',
      urgentRemedialActionItems: '',
      improvementRecommendedItems: '',
      furtherInvestigationRequiredItems: '',
      remedialActionRequired: false,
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

describe('system-type anchors', () => {
  const SYSTEM = 'part7_supply_earthing.systemTypeAndEarthing.';
  it.each([
    ['the reference the Part 7 card writes', 'P7 - System Type: TN-C', '', 'tnc'],
    ['TN-S', 'P7 - System Type: TN-S', '', 'tns'],
    ['AM3 TN-C-S', 'P7 - System Type: TN-C-S', '', 'tncs'],
    ['PME', 'P7 - System Type: TN-C-S (PME)', '', 'tncsPme'],
    ['PNB', 'P7 - System Type: TN-C-S (PNB)', '', 'tncsPnb'],
    ['the stored alias TNC', 'P7 - System Type: TNC', '', 'tnc'],
    ['the stored alias TNS', 'P7 - System Type: TNS', '', 'tns'],
    ['the stored alias TNCS', 'P7 - System Type: TNCS', '', 'tncs'],
    ['a legacy text naming PME is not read as TN-C', 'P7 - System Type', 'System Type: TN-C-S (PME) C2', 'tncsPme'],
    ['a legacy text naming the alias TNCS is not read as TNC', 'P7 - System Type', 'System Type: TNCS', 'tncs'],
    ['a legacy text naming TN-C', 'P7 - System Type', 'System Type: TN-C found', 'tnc'],
    ['an unknown system type', 'P7 - System Type: TN-X', '', undefined],
  ])('%s', (_name, linkedItemRef, observationText, key) => {
    const anchor = findObservationAnchor({linkedItemRef, observationText});
    expect(anchor?.path).toBe(key === undefined ? undefined : SYSTEM + key);
  });

  it('orders system types TN-C, TN-S, TN-C-S, PME, PNB, TT, IT, then live conductors and bonding, aliases in place', () => {
    const list = [
      obs('bond', 'C2', 'P8 - Bonding: Water Pipes'),
      obs('it', 'C2', 'P7 - System Type: IT'),
      obs('live', 'C2', 'P7 - Live Conductors: 1ph 2w'),
      obs('pnb', 'C2', 'P7 - System Type: TN-C-S (PNB)'),
      obs('tt', 'C2', 'P7 - System Type: TT'),
      obs('pme', 'C2', 'P7 - System Type: TN-C-S (PME)'),
      obs('tncsOld', 'C2', 'P7 - System Type: TNCS'),
      obs('tns', 'C2', 'P7 - System Type: TN-S'),
      obs('tncOld', 'C2', 'P7 - System Type: TNC'),
      obs('ze', 'C2', 'P7 - External Ze'),
    ];
    expect(order(list)).toEqual(['tncOld', 'tns', 'tncsOld', 'pme', 'pnb', 'tt', 'it', 'live', 'bond', 'ze']);
  });

  it('finds the observation of a reference by an alias naming the same field', () => {
    const stored = [obs('old', 'C2', 'P7 - System Type: TNCS')];
    expect(findAnchoredObservation(stored, 'P7 - System Type: TN-C-S')?.id).toBe('old');
    expect(findAnchoredObservation(stored, 'P7 - System Type: TN-C-S (PME)')).toBeUndefined();
  });
});
