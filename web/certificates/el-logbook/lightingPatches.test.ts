import {describe, expect, it} from 'vitest';
import {applyOptimisticPatches, dropSettledPatches, overlayLightingRows, patchesWithOperations, rollbackPatches} from './lightingPatches.ts';

describe('overlayLightingRows', () => {
  const cached = [
    {id: 'a', v: 'cached', companyId: 'co'},
    {id: 'b', v: 'cached', companyId: 'co'},
  ];
  const live = [{id: 'a', v: 'live', companyId: 'co'}];

  it('offline: cached rows, live ones over them, then queued writes as {row, base, data}', () => {
    const queue = [
      {table: 'el_lighting_assets', operation: 'update', data: {id: 'a', v: 'queued'}, base: {id: 'a', v: 'base', extra: 'from base'}},
      {table: 'el_lighting_assets', operation: 'insert', data: {id: 'c', v: 'new', companyId: 'co'}},
      {table: 'el_lighting_assets', operation: 'delete', data: {id: 'b'}},
      {table: 'el_lighting_assets', operation: 'insert', data: {id: 'x', companyId: 'other'}},
      {table: 'el_lighting_faults', operation: 'insert', data: {id: 'f', companyId: 'co'}},
    ];
    expect(overlayLightingRows('el_lighting_assets', live, cached, false, queue, 'co')).toEqual([
      {id: 'a', v: 'queued', companyId: 'co', extra: 'from base'},
      {id: 'c', v: 'new', companyId: 'co'},
    ]);
  });

  it('online and complete: only the live rows count', () => {
    expect(overlayLightingRows('el_lighting_assets', live, cached, true, [], 'co')).toEqual(live);
  });
});

describe('optimistic patches', () => {
  const rows = [{id: 'a', v: 1}];

  it('merge over their rows and add rows of their own, only for their table', () => {
    expect(applyOptimisticPatches('t', rows, {'t:a': {v: 2}, 't:b': {v: 3}, 'u:a': {v: 9}})).toEqual([
      {id: 'a', v: 2},
      {id: 'b', v: 3},
    ]);
  });

  it('a rollback restores the earlier patch but spares a later edit of the same row', () => {
    const remembered = {'t:a': {id: 'a', v: 1}};
    const first = [
      {table: 't', operation: 'update' as const, data: {id: 'a', v: 2}},
      {table: 't', operation: 'update' as const, data: {id: 'b', v: 5}},
    ];
    const afterFirst = patchesWithOperations(remembered, first);
    const later = patchesWithOperations(afterFirst, [{table: 't', operation: 'update' as const, data: {id: 'b', v: 6}}]);
    expect(rollbackPatches(later, remembered, first)).toEqual({'t:a': {id: 'a', v: 1}, 't:b': {id: 'b', v: 6}});
    expect(rollbackPatches(afterFirst, remembered, first)).toEqual(remembered);
  });

  it('drop once the synchronised row shows them, photo lists aside', () => {
    const patches = {'t:a': {id: 'a', v: 2, photos: [{local: 1}]}, 't:b': {id: 'b', v: 2}, 't:c': {id: 'c', note: undefined}};
    const synced = [
      {id: 'a', v: 2, photos: [{url: 'x'}]},
      {id: 'b', v: 1},
      {id: 'c', note: null},
    ];
    expect(dropSettledPatches(patches, 't', synced)).toEqual({'t:b': {id: 'b', v: 2}});
    expect(dropSettledPatches(patches, 'u', synced)).toBe(patches);
  });
});
