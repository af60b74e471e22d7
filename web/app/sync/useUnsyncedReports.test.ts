import {describe, expect, it} from 'vitest';
import type {OfflineMutation} from '../../offline/journal.ts';
import type {LegacyQueueItem} from '../../offline/localReports.ts';
import {mergeUnsyncedReports} from './useUnsyncedReports.ts';

const owner = {userId: 'u-1', companyId: 'co-1'};
const op = (table: string, data: Record<string, unknown>, base: Record<string, unknown> | null = null) =>
  ({id: `${data.id}-0`, batchId: String(data.id), owner, table, operation: 'update', data, base, dependencyKeys: [], timestamp: 1}) as OfflineMutation;

describe('mergeUnsyncedReports', () => {
  it('merges the three sources by id, preferring the whole local copy, and names each type', () => {
    const local = [{id: 'r1', serial_number: 'A-1', siteAddress: 'Local copy', observations: [], lockReferenceNumber: 'EICR-20261216-7KQ2M9XD'}];
    const legacy: LegacyQueueItem[] = [
      {id: 'r1', type: 'update-report', payload: {report: {id: 'r1', siteAddress: 'Legacy copy'}}, timestamp: 1},
      {id: 'm1', type: 'update-report', payload: {report: {id: 'm1', part3_declaration: {}, siteAddress: 'Works'}}, timestamp: 1},
    ];
    const journal = [
      op('eicr_reports', {id: 'r1', siteAddress: 'Journal row'}),
      op('eic_reports', {id: 'c1', certificateType: 'COC'}, {id: 'c1', serial_number: 'C-9', siteAddress: 'Before'}),
      op('eic_reports', {id: 'c1', siteAddress: 'After'}),
      op('report_observations', {id: 'o1', reportId: 'r2'}),
    ];
    const merged = mergeUnsyncedReports(legacy, local, journal);
    expect(merged.map((r) => [r.id, r.type, r.typeCode, r.siteAddress, r.serialNumber, r.isLocked])).toEqual([
      ['r1', 'EICR', 'EICR', 'Local copy', 'A-1', true],
      ['m1', 'Minor Works', 'MW', 'Works', null, false],
      ['c1', 'COC', 'COC', 'After', 'C-9', false],
    ]);
  });
});
