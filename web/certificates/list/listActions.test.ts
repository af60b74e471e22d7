import {describe, expect, it} from 'vitest';
import {roleHasPermission} from '../../data/roles.ts';
import {duplicateTexts, menuEntries, newRecordPath} from './listActions.ts';

describe('duplicate wording by kind', () => {
  it.each([
    ['EICR', 'EICR', 'Preparing to duplicate EICR...', 'Duplicating report, please wait...', 'Original report data could not be found.', 'EICR duplicated successfully!', 'Failed to duplicate report.'],
    ['MW', 'Minor Works', 'Preparing to duplicate Minor Works...', 'Duplicating Minor Works, please wait...', 'Original Minor Works report data could not be found.', 'Minor Works duplicated successfully!', 'Failed to duplicate Minor Works report.'],
    ['EVC', 'EV Charger', 'Preparing to duplicate EV Charger...', undefined, 'Original EV Charger report could not be found.', 'EV Charger duplicated successfully!', 'Failed to duplicate EV Charger report.'],
    ['SATR', 'Solar Array Test', 'Preparing to duplicate Solar Array Test...', undefined, 'Original Solar Array Test report could not be found.', 'Solar Array Test duplicated successfully!', 'Failed to duplicate Solar Array Test report.'],
    ['DN', 'Danger Notice', 'Preparing to duplicate Danger Notice...', undefined, 'Original Danger Notice could not be found.', 'Danger Notice duplicated successfully!', 'Failed to duplicate Danger Notice.'],
    ['VTC', 'Ventilation Test', 'Preparing to duplicate Ventilation Test...', undefined, 'Original Ventilation Test could not be found.', 'Ventilation Test duplicated successfully!', 'Failed to duplicate Ventilation Test.'],
    ['COC', 'COC', 'Preparing to duplicate COC...', 'Duplicating COC, please wait...', 'Original COC report data could not be found.', 'COC duplicated successfully!', 'Failed to duplicate COC report.'],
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
    ['admin', row('EICR', {assessment: 'Unsatisfactory '}), ['view', 'smart-label', 'duplicate', 'mark-satisfactory', 'convert-to-eic', 'save-as-template', 'print', 'delete']],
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
