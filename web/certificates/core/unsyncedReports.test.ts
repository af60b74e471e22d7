import {describe, expect, it} from 'vitest';
import {mergeUnsyncedReports} from './unsyncedReports.ts';
import {selectWindowedItems} from './windowedItems.ts';

describe('mergeUnsyncedReports', () => {
  it('merges a local copy and its journal rows by id, the copy winning; labels come from the table', () => {
    const local = [{id: 'r1', observations: [], siteAddress: 'Local address', createdAt: '2026-01-01', serial_number: '26001-AA', clientId: 'c1'}];
    const journal = [
      {table: 'eicr_reports', operation: 'update' as const, data: {id: 'r1', siteAddress: 'Older patch', status: 'col-1'}},
      {table: 'eic_reports', operation: 'insert' as const, data: {id: 'r2', certificateType: 'COC', createdAt: '2026-01-02', lockReferenceNumber: 'COC-1'}},
      {table: 'report_circuits', operation: 'insert' as const, data: {id: 'x', boardId: 'b'}},
    ];
    const merged = mergeUnsyncedReports({legacy: [], local, journal});
    expect(merged).toEqual([
      expect.objectContaining({id: 'r1', type: 'EICR', siteAddress: 'Local address', status: 'col-1', serialNumber: '26001-AA', rawReport: local[0]}),
      expect.objectContaining({id: 'r2', type: 'COC', isLocked: true, rawReport: null}),
    ]);
  });

  it('drops a report whose deletion waits in the journal, unless a later write brings it back', () => {
    const ops = (ops: Array<['insert' | 'delete', string]>) => ops.map(([operation, id]) => ({table: 'minor_works_reports', operation, data: {id}}));
    expect(mergeUnsyncedReports({legacy: [], local: [], journal: ops([['insert', 'a'], ['delete', 'a'], ['insert', 'b']])}).map((r) => r.id)).toEqual(['b']);
    expect(mergeUnsyncedReports({legacy: [], local: [], journal: ops([['delete', 'a'], ['insert', 'a']])}).map((r) => [r.id, r.type])).toEqual([['a', 'Minor Works']]);
  });
});

describe('selectWindowedItems', () => {
  const rows = Array.from({length: 20}, (_, i) => ({id: i, start: i * 73, end: (i + 1) * 73}));
  it('answers the rows in view, then those within the margin, nearest first', () => {
    const ids = selectWindowedItems(rows, 730, 650, 120).map((r) => r.id);
    // In view: 730..1380 covers rows 10..18; 9 ends at 730 (not inside), 8 ends 657 (73 px above).
    expect(ids.slice(0, 9)).toEqual([10, 11, 12, 13, 14, 15, 16, 17, 18]);
    expect(ids.slice(9).sort((a, b) => a - b)).toEqual([8, 9, 19]);
    expect(ids[9]).toBe(9);
  });
});
