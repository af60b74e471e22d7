import {describe, expect, it} from 'vitest';
import {inferReportTypeLabel, mergeUnsyncedReports, toLocalReportSummary} from './unsyncedReports.ts';
import {selectWindowedItems} from '../certificates/core/windowedItems.ts';

const NOW = Date.parse('2026-05-01T12:00:00.000Z');

describe('inferReportTypeLabel', () => {
  it.each([
    [{logbookId: 'l', visit_details: {}}, 'Emergency Lighting Logbook'],
    [{certificateType: 'COC', observations: []}, 'COC'],
    [{part2_installation: null, part3_protection: null}, 'EV Charger'],
    [{serial_number: 'SATR-26001-AA'}, 'Solar Array Test'],
    [{part3_declaration: {}, observations: []}, 'Minor Works'],
    [{observations: [], part2_system_details: {}}, 'EICR'],
    [{part11_alternative_method: null}, 'EL Test'],
    [{}, 'EIC'],
  ])('%j is %s', (record, label) => expect(inferReportTypeLabel(record)).toBe(label));
});

describe('mergeUnsyncedReports', () => {
  it('keeps one summary per id in first-seen order, the journal-derived one winning, and skips deletes', () => {
    const localDoc = {id: 'r1', observations: [], siteAddress: 'Local address', createdAt: '2026-01-01', serial_number: '26001-AA'};
    const merged = mergeUnsyncedReports({
      legacy: [
        {report: {id: 'r1', observations: [], siteAddress: 'Queued address'}, timestamp: NOW - 1000},
        {report: {}, timestamp: NOW},
      ],
      local: [localDoc, {id: 'r3', part3_declaration: {}}],
      journal: [
        {table: 'eicr_reports', operation: 'update', data: {id: 'r1', status: 'col-1'}, timestamp: NOW - 10},
        {table: 'eic_reports', operation: 'insert', data: {id: 'r2', lockReferenceNumber: 'EIC-1'}, timestamp: NOW - 5},
        {table: 'eic_reports', operation: 'update', data: {id: 'r2', certificateType: 'COC'}, timestamp: NOW - 2},
        {table: 'minor_works_reports', operation: 'delete', data: {id: 'gone'}},
        {table: 'report_circuits', operation: 'insert', data: {id: 'x', boardId: 'b'}},
      ],
      readLocal: (id) => (id === 'r1' ? localDoc : null),
      now: NOW,
    });
    expect(merged.map((r) => [r.id, r.type])).toEqual([
      ['r1', 'EICR'],
      ['r3', 'Minor Works'],
      ['r2', 'COC'],
    ]);
    // The journal's summary of r1 overlays its local copy.
    expect(merged[0]).toMatchObject({siteAddress: 'Local address', status: 'col-1', serialNumber: '26001-AA', createdAt: '2026-01-01'});
    expect(merged[2]).toMatchObject({isLocked: true, clientId: '', createdAt: new Date(NOW - 2).toISOString()});
    expect(merged[1]!.createdAt).toBe(new Date(NOW).toISOString());
  });

  it('gives no summary for a record without an id', () => {
    expect(toLocalReportSummary({siteAddress: 'x'}, NOW)).toBeNull();
  });
});

describe('selectWindowedItems', () => {
  it('answers the rows in view, then those in the bands just outside, each in list order', () => {
    const items = [
      {id: 'a', start: 0, end: 600},
      {id: 'b', start: 700, end: 760},
      {id: 'c', start: 800, end: 860},
      {id: 'd', start: 600, end: 700},
    ];
    expect(selectWindowedItems(items, 0).map((i) => i.id)).toEqual(['a', 'd', 'b']);
    const rows = Array.from({length: 20}, (_, i) => ({id: i, start: i * 73, end: (i + 1) * 73}));
    expect(selectWindowedItems(rows, 730, 650, 120).map((r) => r.id)).toEqual([10, 11, 12, 13, 14, 15, 16, 17, 18, 8, 9, 19]);
  });
});
