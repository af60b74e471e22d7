import {describe, expect, it} from 'vitest';
import {createDefaultInspectionSchedule} from '../../eicr/defaultSchedule.ts';
import {BUILDER_DRAFT_CHANGED, createBuilderNote, serializeBuilderDraft} from '../../../ai/builderDraft.ts';
import {getEntriesAt} from '../../eicr/scheduleEdits.ts';
import type {ObservationLike} from '../../../domain/observationOrder.ts';
import {applyBuilderObservations, withBuilderIds} from './applyBuilderObservations.ts';
import {
  buildOfflineConversion,
  conversionRestorePatch,
  offlineConversionPatch,
  photoObservationPatch,
  PHOTO_OBSERVATION_NOT_SAVED,
  type BuilderReport,
} from './builderRuns.ts';

const SOCKETS = 'finalCircuits_6_0.conditionAccessories_6_18';

function report(extra: Partial<BuilderReport> = {}): BuilderReport {
  return {
    id: 'r1',
    observations: [
      {id: 'm1', reportId: 'r1', itemNo: '1', order: '1', linkedItemRef: 'manual', observationText: 'Old note', code: 'N/A', photos: ['local:keep']},
    ],
    part5_summary: {},
    part9_inspection_schedule: createDefaultInspectionSchedule(),
    ai_observation_draft: null,
    ai_input_history: [],
    ...extra,
  };
}

const entriesAt = (patch: Record<string, unknown>, path: string) =>
  getEntriesAt((patch.part9_inspection_schedule as {scheduleOfItemsInspected: unknown}).scheduleOfItemsInspected, path) as {id: string; outcome: string}[];

describe('applyBuilderObservations', () => {
  it("puts a coded result on its item under its own id, replacing the item's OK, and a manual one after the list", () => {
    const results = withBuilderIds([
      {comment: 'Socket cracked', code: 'C2', linkedItemRef: 'finalCircuits.accessoriesCondition', location: 'Kitchen', sourceText: 'socket cracked'},
      {comment: 'Odd smell', code: 'FI', linkedItemRef: 'manual'},
    ]);
    const {patch, ids} = applyBuilderObservations(report(), results);
    expect(ids).toEqual(results.map((r) => r.id));
    expect(entriesAt(patch, SOCKETS)).toEqual([
      expect.objectContaining({id: results[0]!.id, outcome: 'C2', comment: 'Socket cracked', location: 'Kitchen', sourceText: 'socket cracked'}),
    ]);
    const observations = patch.observations as ObservationLike[];
    expect(observations.map((o) => [o.id, o.code])).toEqual(
      expect.arrayContaining([
        ['m1', 'N/A'],
        [results[0]!.id, 'C2'],
        [results[1]!.id, 'FI'],
      ]),
    );
    expect(observations.find((o) => o.id === results[0]!.id)?.linkedItemRef).toBe('6.18');
    expect(observations.find((o) => o.id === results[1]!.id)?.linkedItemRef).toBe('manual');
  });

  it('never lands an N/A on a schedule item: the item keeps its OK and the result is manual', () => {
    const [na] = withBuilderIds([{comment: 'Not relevant', code: 'N/A', linkedItemRef: 'finalCircuits.accessoriesCondition'}]);
    const {patch} = applyBuilderObservations(report(), [na!]);
    expect(patch.part9_inspection_schedule).toBeUndefined();
    expect((patch.observations as ObservationLike[]).find((o) => o.id === na!.id)).toMatchObject({code: 'N/A', linkedItemRef: 'manual'});
  });

  it('stores refs that name no answerable item (anchors, subheadings, plain references) as manual', () => {
    const results = withBuilderIds(
      ['P7 - System Type: TNC', 'finalCircuits.rcdProtection', '6.18'].map((ref) => ({comment: ref, code: 'C3', linkedItemRef: ref})),
    );
    const {patch} = applyBuilderObservations(report(), results);
    expect(patch.part9_inspection_schedule).toBeUndefined();
    for (const r of results) expect((patch.observations as ObservationLike[]).find((o) => o.id === r.id)?.linkedItemRef).toBe('manual');
  });

  it('replaces the manual observation it re-codes in the same change and skips ids already present', () => {
    const results = [
      {id: 'm1', comment: 'Socket cracked', code: 'C2', linkedItemRef: 'finalCircuits.accessoriesCondition', photos: ['local:keep'], sourceText: 'Old note'},
      {id: 'n2', comment: 'Second', code: 'C3', linkedItemRef: 'manual', photos: [], sourceText: 'Old note'},
    ];
    const {patch, ids} = applyBuilderObservations(report(), results, {replaceManualObservationId: 'm1'});
    expect(ids).toEqual(['m1', 'n2']);
    const observations = patch.observations as ObservationLike[];
    expect(observations.filter((o) => o.id === 'm1')).toEqual([expect.objectContaining({code: 'C2', linkedItemRef: '6.18', photos: ['local:keep']})]);
    expect(applyBuilderObservations(report(), [results[1]!, {...results[1]!}]).ids).toEqual(['n2']);
  });
});

describe('per-note commits', () => {
  const notes = [createBuilderNote('socket cracked'), createBuilderNote('loft light')];
  const draft = serializeBuilderDraft(notes, true);
  const observation = {id: notes[0]!.id, comment: 'Socket cracked', code: 'C2', linkedItemRef: 'manual', photos: ['local:p'], sourceText: 'socket cracked'};

  it('adds the observation and leaves only the pending notes in the draft', () => {
    const remaining = serializeBuilderDraft([notes[1]!], true);
    const patch = photoObservationPatch(report({ai_observation_draft: draft}), observation, draft, remaining);
    expect(patch.ai_observation_draft).toBe(remaining);
    expect((patch.observations as ObservationLike[]).some((o) => o.id === notes[0]!.id)).toBe(true);
    expect(patch.ai_input_history).toBeUndefined();
    const last = photoObservationPatch(report({ai_observation_draft: draft}), observation, draft, '', {
      id: 'h',
      timestamp: 't',
      userId: '',
      userName: 'Unknown User',
      text: 'x',
    });
    expect(last.ai_observation_draft).toBeNull();
    expect(last.ai_input_history).toEqual([expect.objectContaining({id: 'h'})]);
  });

  it('refuses when another window changed the draft, and when the observation would not be in the report', () => {
    expect(() => photoObservationPatch(report({ai_observation_draft: 'changed elsewhere'}), observation, draft, '')).toThrow(BUILDER_DRAFT_CHANGED);
    // An id already taken would leave the old observation and drop this one silently.
    const taken = {...observation, id: 'm1'};
    expect(() => photoObservationPatch(report({ai_observation_draft: draft}), taken, draft, '')).toThrow(PHOTO_OBSERVATION_NOT_SAVED);
  });
});

describe('offline conversion', () => {
  const notes = [
    {...createBuilderNote('socket cracked'), outcome: 'C2' as const, photos: ['local:a']},
    createBuilderNote('  '),
    createBuilderNote('loft light'),
  ];
  const who = {id: 'h1', timestamp: '2026-01-01T00:00:00.000Z', userId: '', userName: 'Unknown User'};

  it('gives each non-blank note its id, photos and outcome, N/A otherwise', () => {
    const conversion = buildOfflineConversion('r1', 'ignored', notes, who);
    expect(conversion.observations.map((o) => [o.id, o.code, o.photos, o.observationText])).toEqual([
      [notes[0]!.id, 'C2', ['local:a'], 'socket cracked'],
      [notes[2]!.id, 'N/A', [], 'loft light'],
    ]);
    expect(conversion.hadOutcome).toBe(true);
    expect(conversion.history.text).toBe('socket cracked\nloft light');
  });

  it('applies once: a retry of the same conversion adds nothing, and a failed one restores the notes only when safe', () => {
    const conversion = buildOfflineConversion('r1', '', notes, who);
    const start = report({ai_observation_draft: conversion.draftText});
    const applied = {...start, ...offlineConversionPatch(start, conversion, true)} as BuilderReport;
    expect(applied.ai_observation_draft).toBeNull();
    expect((applied.observations ?? []).length).toBe(3);
    const again = offlineConversionPatch({...applied, ai_observation_draft: conversion.draftText}, conversion, true);
    expect((again.observations as ObservationLike[]).length).toBe(3);
    expect(again.ai_input_history).toHaveLength(1);
    expect(conversionRestorePatch(applied, conversion)).toEqual({ai_observation_draft: conversion.draftText});
    expect(conversionRestorePatch(start, conversion)).toEqual({});
    expect(() => offlineConversionPatch(report({ai_observation_draft: 'other'}), conversion, true)).toThrow(BUILDER_DRAFT_CHANGED);
  });
});
