import {describe, expect, it, vi} from 'vitest';
import {applyReportPatch} from '../../domain/reportPatch.ts';
import {drawUniqueSerial, createReportRecord} from '../core/newReportRecord.ts';
import {createEmptyEicrReport} from './createEmptyEicrReport.ts';
import {createDefaultInspectionSchedule} from './defaultSchedule.ts';

describe('new records', () => {
  it('draws a serial again while it is taken, at most five more times', () => {
    const draws = ['A', 'A', 'B'];
    const generate = vi.fn(() => draws.shift() ?? 'Z');
    expect(drawUniqueSerial(new Set(['A']), generate)).toBe('B');
    const always = vi.fn(() => 'T');
    expect(drawUniqueSerial(new Set(['T']), always)).toBe('T');
    expect(always).toHaveBeenCalledTimes(6);
  });

  it('a new EICR has no identity, no client, the shared default schedule and one empty board', () => {
    expect(createEmptyEicrReport(null)).toBeNull();
    expect(createEmptyEicrReport({id: 'u', companyId: null})).toBeNull();
    const a = createEmptyEicrReport({id: 'u', companyId: 'co'}, 'AM3', {now: new Date('2025-01-02T03:04:05Z')})!;
    const b = createEmptyEicrReport({id: 'u', companyId: 'co'})!;
    expect(a).toMatchObject({
      id: '',
      clientId: '',
      creatorId: 'u',
      assigneeId: 'u',
      certificateRevision: 'AM3',
      createdAt: '2025-01-02T03:04:05.000Z',
      isArchived: false,
    });
    expect(b.certificateRevision).toBe('AM4');
    expect(a.part9_inspection_schedule).toBe(createDefaultInspectionSchedule());
    expect(a.boards).toHaveLength(1);
    expect(a.boards[0]).toMatchObject({designation: 'DB-01', order: 1, phaseConfiguration: '1', reportId: '', circuits: [], circuit_tests: []});
    expect(a.boards[0]!.id).not.toBe(b.boards[0]!.id);
  });

  it('a patch on one new EICR copies the schedule and never reaches the other', () => {
    const a = createEmptyEicrReport({id: 'u', companyId: 'co'})!;
    const b = createEmptyEicrReport({id: 'u', companyId: 'co'})!;
    const path = 'part9_inspection_schedule.scheduleOfItemsInspected.intakeEquipment_1_0.consumerIsolatorPresent_1_2';
    const edited = applyReportPatch(a, {[path]: [{id: 'new', outcome: 'C2'}]});
    const read = (r: object) =>
      (r as {part9_inspection_schedule: {scheduleOfItemsInspected: {intakeEquipment_1_0: {consumerIsolatorPresent_1_2: {outcome: string}[]}}}})
        .part9_inspection_schedule.scheduleOfItemsInspected.intakeEquipment_1_0.consumerIsolatorPresent_1_2[0]!.outcome;
    expect(read(edited)).toBe('C2');
    expect(read(b)).toBe('OK');
    expect(read(a)).toBe('OK');
  });

  it('the common factory fills Part 1 with empty blocks and the type revision', () => {
    expect(createReportRecord({id: 'u', companyId: 'co'}, {revision: 'AM4'})).toMatchObject({
      id: '',
      clientId: '',
      certificateRevision: 'AM4',
      lockReferenceNumber: null,
      part1_details: {clientDetails: {}, contractorDetails: {}, installationDetails: {}},
    });
    expect(createReportRecord({id: 'u'})).not.toHaveProperty('certificateRevision');
  });
});
