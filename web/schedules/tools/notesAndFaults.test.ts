import {describe, expect, it} from 'vitest';
import type {CircuitGridRow} from '../../data/boardRecords.ts';
import {buildFaultMap, faultNoticeContent, faultPopoverContent, noticeItemFor, validationItemFor} from './faultMarks.ts';
import {
  buildVentilationSummary,
  freshMaterialsChecklist,
  generalNotesText,
  isMaterialsItemCompleted,
  materialsItemId,
  mergeMaterialsChecklist,
} from './notes.ts';

const entry = (fields: Partial<Record<'system' | 'room' | 'boostLitresPerSecond' | 'trickleLitresPerSecond', string>>, id = 'e') => ({
  id,
  system: '',
  room: '',
  boostLitresPerSecond: '',
  trickleLitresPerSecond: '',
  ...fields,
});

describe('ventilation summary', () => {
  it.each([
    ['no filled entries', [entry({}), entry({room: '  '})], ''],
    [
      'a kitchen boost',
      [entry({room: 'Kitchen', boostLitresPerSecond: '13'})],
      'Ventilation Characteristics\n\n1. Kitchen - System not specified\n   Boost: 13 l/s | Trickle: Not specified',
    ],
    [
      'blank entries are skipped in the numbering',
      [entry({}), entry({system: 'MVHR', trickleLitresPerSecond: ' 8 '}), entry({room: 'WC', system: 'dMEV', boostLitresPerSecond: '6'})],
      'Ventilation Characteristics\n\n1. Room not specified - MVHR\n   Boost: Not specified | Trickle: 8 l/s\n\n2. WC - dMEV\n   Boost: 6 l/s | Trickle: Not specified',
    ],
  ])('%s', (_name, entries, summary) => expect(buildVentilationSummary(entries)).toBe(summary));
});

describe('materials checklist', () => {
  it('has 72 subjects with ids from location and subject', () => {
    const fresh = freshMaterialsChecklist();
    expect(fresh).toHaveLength(72);
    expect(new Set(fresh.map((i) => i.id)).size).toBe(72 - 0);
    expect(materialsItemId('Kitchen', 'Fridge/freezer - spur')).toBe('kitchen-fridge-freezer-spur');
    expect(materialsItemId('Basement / cellar / storage', 'Other items to add / remove')).toBe('basement-cellar-storage-other-items-to-add-remove');
  });

  it('merges stored items over the catalogue and keeps unknown ones at the end', () => {
    const merged = mergeMaterialsChecklist([
      {id: 'kitchen-cooker-switch', number: '2', action: 'keep'},
      {id: 'loft-hatch', location: 'Loft', subject: 'Hatch light', number: '', action: '', comments: 'x'},
    ]);
    expect(merged).toHaveLength(73);
    expect(merged[0]).toMatchObject({location: 'Kitchen', subject: 'Cooker switch', number: '2', action: 'keep', comments: ''});
    expect(merged.at(-1)!.subject).toBe('Hatch light');
    expect(isMaterialsItemCompleted({number: ' ', comments: '', action: ''})).toBe(false);
    expect(mergeMaterialsChecklist('garbage')).toHaveLength(72);
  });

  it.each([
    [{generalAdditionalNotes: 'kept', additionalNotes: ''}, 'kept'],
    [{additionalNotes: 'old'}, 'old'],
    [{additionalNotesMode: 'materials', additionalNotes: 'x'}, ''],
  ])('general text of %j', (notes, text) => expect(generalNotesText(notes)).toBe(text));
});

describe('fault marks', () => {
  const row = (fields: Partial<CircuitGridRow>): CircuitGridRow => ({id: 'c', circuitNumber: '4', description: 'Sockets', ...fields});

  const EICR = {rcdTripTime: true};
  const EIC = {rcdTripTime: false};

  it.each([
    ['a type S RCD at 350 ms is a warning', {rcd_type: 'S', rcdTest_operatingTimeMs: '350'}, EICR, 'ir-warning-cell'],
    ['a type A RCD at 400 ms fails', {rcd_type: 'A', rcdTest_operatingTimeMs: '400'}, EICR, 'zs-warning-cell'],
    ['a 45 ms trip is a warning', {rcd_type: 'A', rcdTest_operatingTimeMs: '45'}, EICR, 'ir-warning-cell'],
    ['a type A RCD at 400 ms on an EIC is not marked', {rcd_type: 'A', rcdTest_operatingTimeMs: '400'}, EIC, null],
    ['a trip that did not happen on an EIC is not marked', {rcd_type: 'A', rcdTest_operatingTimeMs: '>300'}, EIC, null],
  ])('%s', (_name, fields, checks, className) => {
    expect(buildFaultMap([row(fields)], 'TN', checks).get('0:rcdTest_operatingTimeMs')?.className ?? null).toBe(className);
  });

  const zsRow = row({opd_bsEn: '60898', opd_type: 'B', opd_ratingA: '32', opd_maxZsOhms: '1.37', cont_R1R2: '0.45', maxZsMeasuredOhms: '2.5'});
  const zsMark = buildFaultMap([zsRow], 'TN', EICR).get('0:maxZsMeasuredOhms')!;

  it('shows the Zs fault in the popover', () => {
    const content = faultPopoverContent(zsMark, zsRow, 'DB1', '2.5');
    expect(content).toMatchObject({title: 'Max Zs Exceeded', measuredValue: '2.5Ω', limitValue: '1.37Ω', code: 'C2', location: 'DB1 / Circuit 4'});
    expect(content.observationText).toMatch(/^Circuit 4 \(DB1\): Measured Zs/);
  });

  // The circuit's name in the popover (location and observation text) and on the touch card (row index 6).
  it.each([
    ['a numbered row', {circuitNumber: ' 4 '}, 'DB1', 'DB1 / Circuit 4', 'Circuit 4'],
    [
      'an inserted row without a number, by its description',
      {circuitNumber: '', description: ' Kitchen sockets '},
      'DB1',
      'DB1 / Kitchen sockets',
      'Kitchen sockets',
    ],
    ['a row with neither', {circuitNumber: '  ', description: ''}, '', 'DB / Circuit Unknown', 'Circuit 7'],
    ['a row whose number is missing and description blank', {circuitNumber: undefined, description: '  '}, 'DB1', 'DB1 / Circuit Unknown', 'Circuit 7'],
  ])('names %s', (_name, fields, designation, location, touchRef) => {
    const r = {...zsRow, ...fields};
    const content = faultPopoverContent(zsMark, r, designation, '2.5');
    const [board, circuit] = location.split(' / ');
    expect(content.location).toBe(location);
    expect(content.observationText.startsWith(`${circuit} (${board}): Measured Zs`)).toBe(true);
    expect(validationItemFor(zsMark, r, 6)).toMatchObject({locationRef: touchRef, code: 'C2'});
  });

  it.each([
    ['an unbalanced ring', {cont_r1: '0.5', cont_rn: '0.8'}, null, {title: 'Ring Circuit Issue', measuredValue: '0.8'}],
    [
      'a Zs fault with a C3 alternative',
      {
        opd_maxZsOhms: '1.37',
        maxZsMeasuredOhms: '2.5',
        maxDisconnectionTimeSecs: '0.4',
        rcd_bsEn: '61009',
        rcd_type: 'A',
        rcd_ratingA: '32',
        rcd_operatingCurrentMa: '30',
        rcdTest_operatingTimeMs: '25',
        rcdTest_testButtonOk: true,
      },
      'maxZsMeasuredOhms',
      {title: 'Max Zs Exceeded', measuredValue: '2.5Ω', limitValue: '1.37Ω'},
    ],
  ])('on a certificate without observations, %s is shown with nothing to log', (_name, fields, column, shown) => {
    const r = row(fields as Partial<CircuitGridRow>);
    const marks = buildFaultMap([r], 'TN', EIC);
    const [key, mark] = column === null ? [...marks].find(([, m]) => m.type === 'RING')! : [`0:${column}`, marks.get(`0:${column}`)!];
    expect(mark, key).toBeDefined();
    const notice = faultNoticeContent(mark, r, 'DB1', r[key.split(':')[1] as keyof CircuitGridRow]);
    expect(notice).toMatchObject({...shown, isActionable: false, location: 'DB1 / Circuit 4'});
    for (const field of ['code', 'observationText', 'alternativeCode', 'alternativeMessage', 'c3ObservationText']) expect(notice).not.toHaveProperty(field);
    if (mark.type === 'ZS') expect(validationItemFor(mark, r, 0).c3Message).toBeTruthy();
    expect(noticeItemFor(mark, r, 0)).not.toHaveProperty('c3Message');
    expect(noticeItemFor(mark, r, 0)).toMatchObject({locationRef: 'Circuit 4', message: validationItemFor(mark, r, 0).message});
  });

  it('shows the row minimum as the insulation limit', () => {
    const r = row({ins_L_E_MOhms: '0.3', ins_testVoltageVDC: '250'});
    const mark = buildFaultMap([r], 'TN', EICR).get('0:ins_L_E_MOhms')!;
    expect(faultPopoverContent(mark, r, 'DB1', '0.3').limitValue).toBe('0.5 MΩ');
  });
});
