import {describe, expect, it} from 'vitest';
import {isTrainingReportId} from '../../../data/trainingIds.ts';
import type {TrainingOnboardingSession} from '../../../onboarding/trainingSession.tsx';
import {buildTrainingReport} from './trainingReport.ts';

const SESSION_ID = '0f8c2c4e-1b2a-4c3d-9e8f-123456789abc';

function session(schedule: Record<string, unknown>[], observations: TrainingOnboardingSession['sandboxData']['observations'] = []) {
  return {id: SESSION_ID, sandboxData: {schedule, observations, siteAddress: '14 Training Row', clientName: 'Training Client'}};
}

describe('buildTrainingReport', () => {
  it('gives a board of at least twelve circuits from a short read, each with its test record', () => {
    const rows = [{circuitNumber: '1', description: 'Heating'}, {circuit_number: 2, circuitDescription: 'Cooker'}, {description: 'Sockets'}];
    const report = buildTrainingReport(session(rows), {id: 'u1', companyId: 'co1'}, new Date(2026, 11, 19, 10));
    const board = report.boards[0]!;
    expect(board).toMatchObject({
      id: `training-${SESSION_ID}-board`,
      designation: 'DB-1',
      location: 'Hallway',
      phaseConfiguration: '1',
      numWays: 12,
      supplyPolarityConfirmed: true,
      phaseSequenceConfirmed: false,
      order: 1,
    });
    expect(board.circuits).toHaveLength(12);
    expect(board.circuits.slice(0, 4).map((c) => [c.circuitNumber, c.description])).toEqual([
      ['1', 'Heating'],
      ['2', 'Cooker'],
      ['3', 'Sockets'],
      ['4', ''],
    ]);
    expect(board.circuits[11]).toMatchObject({id: `${board.id}-circuit-12`, order: 12, circuitNumber: '12', description: ''});
    expect(board.circuit_tests).toEqual(board.circuits.map((c) => ({id: c.id, circuitId: c.id})));
    expect(report).toMatchObject({
      id: `training-${SESSION_ID}`,
      companyId: 'co1',
      creatorId: 'u1',
      assigneeId: 'u1',
      serial_number: 'TRAINING-EICR',
      certificateRevision: 'AM4',
      dateOfReport: '2026-12-19',
      lockReferenceNumber: null,
    });
    expect(report.part9_inspection_schedule).toBeTruthy();
  });

  it('keeps every row of a longer read and numbers the observations', () => {
    const rows = Array.from({length: 14}, (_, i) => ({circuitNumber: String(i + 1), description: `C${i + 1}`}));
    const observations = [
      {code: 'C2', comment: 'Kitchen socket cracked', location: 'Kitchen', linkedItemRef: 'finalCircuits.accessoriesCondition'},
      {code: 'C3', comment: 'No RCD', location: '', linkedItemRef: ''},
    ];
    const report = buildTrainingReport(session(rows, observations), {id: 'u1', companyId: null});
    expect(report.boards[0]!.circuits).toHaveLength(14);
    expect(report.companyId).toBe('training-company');
    expect(report.observations).toEqual([
      expect.objectContaining({
        id: `training-${SESSION_ID}-observation-1`,
        itemNo: '1',
        code: 'C2',
        observationText: 'Kitchen socket cracked',
        locationReference: 'Kitchen',
        linkedItemRef: 'finalCircuits.accessoriesCondition',
        photos: [],
      }),
      expect.objectContaining({id: `training-${SESSION_ID}-observation-2`, itemNo: '2', locationReference: null, linkedItemRef: null}),
    ]);
    // Every id is a sandbox id, so no write of this report reaches a synchronised table.
    const ids = [report.id, report.boards[0]!.id, ...report.boards[0]!.circuits.map((c) => c.id), ...report.observations.map((o) => o.id)];
    expect(ids.every(isTrainingReportId)).toBe(true);
  });
});
