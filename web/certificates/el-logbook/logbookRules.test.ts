import {describe, expect, it} from 'vitest';
import {
  addMonthsClamped,
  deriveFaultClosure,
  entryBelongsToLogbook,
  lightingOutcomeLabel,
  summariseResults,
  syncAlertText,
  SERVICE_UPDATE_MESSAGE,
  type ELLightingFault,
  type ELLightingRepair,
} from './logbookRules.ts';

describe('addMonthsClamped', () => {
  it.each([
    ['2025-01-31', 1, '2025-02-28'],
    ['2024-01-31', 1, '2024-02-29'],
    ['2024-02-29', 12, '2025-02-28'],
    ['2024-02-29', 1, '2024-03-29'],
    ['2025-11-30', 3, '2026-02-28'],
    ['2025-03-31', -1, '2025-02-28'],
    ['2025-1-31', 1, ''],
    ['31/01/2025', 1, ''],
    ['2025-13-01', 1, ''],
    ['2025-01-00', 1, ''],
    ['', 1, ''],
    ['2025-01-31T00:00:00Z', 1, ''],
  ])('%s plus %i months gives "%s"', (date, months, expected) => {
    expect(addMonthsClamped(date, months)).toBe(expected);
  });
});

const fault = (id: string, closedAt?: string): ELLightingFault => ({
  id,
  companyId: 'c',
  clientId: 'cl',
  creatorId: 'u',
  createdAt: '2025-01-01T00:00:00.000Z',
  logbookId: 'lb',
  reportId: 'v',
  resultId: 'r',
  assetId: 'a',
  details: {failureDate: '2025-01-01', reason: 'Lamp out', safeguards: '', notification: ''},
  ...(closedAt ? {closedAt} : {}),
});
const repair = (faultId: string, retestOutcome: string, retestDate: string): ELLightingRepair => ({
  id: `${faultId}-${retestDate}-${retestOutcome}`,
  companyId: 'c',
  clientId: 'cl',
  creatorId: 'u',
  createdAt: '2025-01-01T00:00:00.000Z',
  logbookId: 'lb',
  faultId,
  assetId: 'a',
  details: {repairDate: '2025-04-01', engineer: 'E', work: 'W', parts: '', retestDate, retestOutcome},
});

describe('deriveFaultClosure', () => {
  it.each([
    ['a stored closedAt wins over retests', [fault('f', '2025-03-03')], [repair('f', 'PASS', '2025-01-10')], '2025-03-03'],
    ['the earliest passing retest closes', [fault('f')], [repair('f', 'PASS', '2025-05-01'), repair('f', 'PASS', '2025-04-20')], '2025-04-20'],
    ['a PASS without a date leaves it open', [fault('f')], [repair('f', 'PASS', '')], null],
    ['a failed retest leaves it open', [fault('f')], [repair('f', 'FAIL', '2025-04-01')], null],
    ['a retest of another fault does not count', [fault('f')], [repair('g', 'PASS', '2025-04-01')], null],
  ])('%s', (_name, faults, repairs, closedAt) => {
    expect(deriveFaultClosure(faults, repairs)[0]!.closedAt).toBe(closedAt);
  });
});

describe('labels and counts', () => {
  it('labels every outcome and passes unknown values through', () => {
    expect(['', 'PASS', 'FAIL', 'NOT_TESTED', 'N/A', 'LATER', undefined].map(lightingOutcomeLabel)).toEqual([
      'Not recorded',
      'Pass',
      'Fail',
      'Not tested',
      'N/A',
      'LATER',
      'Not recorded',
    ]);
  });

  it('summarises results by outcome', () => {
    const results = ['PASS', 'PASS', 'FAIL', 'NOT_TESTED', 'N/A', '', 'odd'].map((outcome) => ({details: {outcome}}));
    expect(summariseResults(results)).toEqual({total: 7, passed: 2, failed: 1, notTested: 1, na: 1, unrecorded: 1});
  });
});

describe('entryBelongsToLogbook', () => {
  it.each([
    ['names the logbook in its data', {table: 'el_lighting_assets', operation: 'insert', data: {id: 'a1', logbookId: 'lb1'}}, true],
    ['writes the logbook row itself', {table: 'el_logbooks', operation: 'update', data: {id: 'lb1', siteAddress: 'x'}}, true],
    [
      'is ordered behind the logbook by its keys',
      {table: 'el_lighting_results', operation: 'update', data: {id: 'r1'}, dependencyKeys: ['logbook:lb1', 'row:el_lighting_results:r1']},
      true,
    ],
    [
      'belongs to another logbook',
      {table: 'el_lighting_assets', operation: 'update', data: {id: 'a2', logbookId: 'lb2'}, dependencyKeys: ['logbook:lb2']},
      false,
    ],
    ['writes another logbook row', {table: 'el_logbooks', operation: 'update', data: {id: 'lb2'}}, false],
    ['a report of the same id in another table', {table: 'el_test_reports', operation: 'update', data: {id: 'lb1'}}, false],
  ])('an entry that %s: %s', (_name, entry, expected) => {
    expect(entryBelongsToLogbook(entry, 'lb1')).toBe(expected);
  });
});

describe('syncAlertText', () => {
  it.each([
    ['Validation failed for mutator data.batch: Invalid option: expected one of "el_test_reports"|"eicr_reports"', SERVICE_UPDATE_MESSAGE],
    [
      'Validation failed for mutator data.batch: Invalid option: expected one of "el_test_reports"|"el_logbooks"',
      'These changes are saved on this device but could not synchronise: Validation failed for mutator data.batch: Invalid option: expected one of "el_test_reports"|"el_logbooks"',
    ],
    ['Permission denied', 'These changes are saved on this device but could not synchronise: Permission denied'],
  ])('%s', (error, expected) => {
    expect(syncAlertText(error)).toBe(expected);
  });
});
