import {describe, expect, it} from 'vitest';
import {roleHasPermission} from '../../data/roles.ts';
import {duplicateTexts, menuEntries, newRecordPath, templateReportType, templateSource} from './listActions.ts';

describe('duplicate wording by kind', () => {
  it.each([
    [
      'EICR',
      'EICR',
      'Preparing to duplicate EICR...',
      'Duplicating report, please wait...',
      'Original report data could not be found.',
      'EICR duplicated successfully!',
      'Failed to duplicate report.',
    ],
    [
      'MW',
      'Minor Works',
      'Preparing to duplicate Minor Works...',
      'Duplicating Minor Works, please wait...',
      'Original Minor Works report data could not be found.',
      'Minor Works duplicated successfully!',
      'Failed to duplicate Minor Works report.',
    ],
    [
      'EVC',
      'EV Charger',
      'Preparing to duplicate EV Charger...',
      undefined,
      'Original EV Charger report could not be found.',
      'EV Charger duplicated successfully!',
      'Failed to duplicate EV Charger report.',
    ],
    [
      'SATR',
      'Solar Array Test',
      'Preparing to duplicate Solar Array Test...',
      undefined,
      'Original Solar Array Test report could not be found.',
      'Solar Array Test duplicated successfully!',
      'Failed to duplicate Solar Array Test report.',
    ],
    [
      'DN',
      'Danger Notice',
      'Preparing to duplicate Danger Notice...',
      undefined,
      'Original Danger Notice could not be found.',
      'Danger Notice duplicated successfully!',
      'Failed to duplicate Danger Notice.',
    ],
    [
      'VTC',
      'Ventilation Test',
      'Preparing to duplicate Ventilation Test...',
      undefined,
      'Original Ventilation Test could not be found.',
      'Ventilation Test duplicated successfully!',
      'Failed to duplicate Ventilation Test.',
    ],
    [
      'COC',
      'COC',
      'Preparing to duplicate COC...',
      'Duplicating COC, please wait...',
      'Original COC report data could not be found.',
      'COC duplicated successfully!',
      'Failed to duplicate COC report.',
    ],
  ])('%s', (reportTypeCode, type, preparing, working, missing, success, failure) => {
    expect(duplicateTexts({reportTypeCode, type})).toEqual({preparing, working, missing, success, failure});
  });

  it('opens a new EICR at its first step and other kinds at their page', () => {
    expect([newRecordPath('EICR', 'n'), newRecordPath('COC', 'n'), newRecordPath('MW', 'n')]).toEqual(['/eicr/n/step/1', '/coc/n', '/minor-works/n']);
  });
});

describe('row menu entries', () => {
  const can = (role: string) => (p: Parameters<typeof roleHasPermission>[1]) => roleHasPermission(role, p);
  const row = (reportTypeCode: string, extra: Record<string, unknown> = {}) => ({reportTypeCode, type: reportTypeCode, isLocked: false, ...extra});

  it.each([
    [
      'admin',
      row('EICR', {assessment: 'Unsatisfactory '}),
      ['view', 'smart-label', 'duplicate', 'mark-satisfactory', 'convert-to-eic', 'save-as-template', 'print', 'delete'],
    ],
    ['admin', row('EIC', {isLocked: true}), ['view', 'smart-label', 'duplicate', 'convert-to-eicr', 'save-as-template', 'print', 'email', 'delete']],
    ['admin', row('PAT'), ['view', 'duplicate', 'print', 'delete']],
    ['admin', row('EICR', {assessment: 'Satisfactory'}), ['view', 'smart-label', 'duplicate', 'convert-to-eic', 'save-as-template', 'print', 'delete']],
  ])('%s on %j', (role, r, entries) => {
    expect(menuEntries(r, {can: can(role)})).toEqual(entries);
  });

  it('offers a member without create or delete rights only what reads', () => {
    const entries = menuEntries(row('EICR', {assessment: 'Unsatisfactory'}), {can: () => false});
    expect(entries).toEqual(['view', 'smart-label', 'print']);
    expect(menuEntries(row('EICR'), {can: () => true, available: new Set(['view', 'print', 'delete'])})).toEqual(['view', 'print', 'delete']);
  });
});

describe('template source', () => {
  it.each([
    ['EICR', 'EICR'],
    ['EIC', 'EIC'],
    ['FA', 'FA'],
    ['EL_TEST', 'EL_TEST'],
    ['ELI', 'ELI'],
    ['VTC', 'VTC'],
    ['MW', 'MW'],
    ['DN', 'MW'],
  ])('a %s row saves a %s template', (code, type) => {
    expect(templateReportType(code)).toBe(type);
  });

  const queried = () => ({
    id: 'r1',
    part11a_db_details: [{old: true}],
    circuits: [{id: 'stray'}],
    circuit_tests: [{id: 'stray'}],
    observations: [{id: 'o1', code: 'C2'}],
    boards: [
      {
        id: 'b1',
        order: 1,
        circuits: [
          {id: 'c2', order: 2, testResults: [{id: 't2', circuitId: 'c2', cont_r1: '0.5'}]},
          {id: 'c1', order: 1, testResults: {id: 't1', circuitId: 'c1', cont_r1: '0.4'}},
          {id: 'c3', order: 3, testResults: []},
        ],
      },
    ],
  });

  it('moves each circuit test to its board in circuit order and drops the record-level schedule of an EICR', () => {
    const source = queried();
    const out = templateSource('EICR', source);
    const [board] = out.boards as Array<{circuits: Array<Record<string, unknown>>; circuit_tests: Array<{id: string}>}>;
    expect(board!.circuits.map((c) => c.id)).toEqual(['c1', 'c2', 'c3']);
    expect(board!.circuits.every((c) => !('testResults' in c))).toBe(true);
    expect(board!.circuit_tests.map((t) => t.id)).toEqual(['t1', 't2']);
    expect(out).not.toHaveProperty('part11a_db_details');
    expect(out).not.toHaveProperty('circuits');
    expect(out).not.toHaveProperty('circuit_tests');
    expect(out.observations).toEqual([{id: 'o1', code: 'C2'}]);
    // A copy: the queried record is left as it was.
    expect(source.boards[0]!.circuits[0]!.testResults).toHaveLength(1);
    expect(source.part11a_db_details).toHaveLength(1);
  });

  it('prepares EIC boards the same way and leaves other kinds as they are', () => {
    const eic = templateSource('EIC', queried());
    expect((eic.boards as Array<{circuit_tests: unknown[]}>)[0]!.circuit_tests).toHaveLength(2);
    expect(eic).toHaveProperty('part11a_db_details');
    const mw = {id: 'm1', part3_declaration: {inspectorName: 'A'}};
    expect(templateSource('MW', mw)).toEqual(mw);
    expect(templateSource('MW', mw)).not.toBe(mw);
  });
});
