import {describe, expect, it} from 'vitest';
import {mapELLogbookVisitToPrintData, validateLogbookVisit, visitFaults} from './logbookPrint.ts';
import type {ELLightingFault, ELLightingRepair, ELLightingResult, ELLogbookVisit} from './logbookRules.ts';

const base = {companyId: 'c1', clientId: 'k1', creatorId: 'u1', createdAt: '2025-03-14T09:00:00.000Z'};
const signed = {confirmation: true, testerName: 'Ann Engineer', testerSignature: 'Ann Engineer', testerDate: '2025-03-14'};

function visit(over: Partial<ELLogbookVisit> = {}, details: Record<string, unknown> = {}, system: Record<string, unknown> = {}): ELLogbookVisit {
  return {
    ...base,
    id: 'v2',
    logbookId: 'lb1',
    serial_number: 'ELL-1A2B3C4D',
    part1_details: {clientDetails: {name: 'Acme'}},
    system_details: {requiredDurationMinutes: '180', ...system} as never,
    visit_details: {testDate: '2025-03-14', engineer: 'Ann Engineer', testType: 'MONTHLY', ...details} as never,
    declaration: signed,
    ...over,
  };
}

function result(assetNumber: string, details: Record<string, unknown>, rated = '180', assetId = `a-${assetNumber}`): ELLightingResult {
  return {
    ...base,
    id: `r-${assetId}`,
    logbookId: 'lb1',
    reportId: 'v2',
    assetId,
    asset_snapshot: {assetNumber, ratedDurationMinutes: rated} as never,
    details: {outcome: '', functional: '', supplyRestored: '', visual: '', elapsedMinutes: '', reason: '', ...details} as never,
  };
}

const pass = {outcome: 'PASS', functional: 'PASS', supplyRestored: 'PASS'};
const annualPass = {...pass, visual: 'PASS', elapsedMinutes: '180'};
const DURATION = 'EL1: confirm the visual check and full required/rated duration.';

describe('validateLogbookVisit', () => {
  it.each([
    ['a monthly visit, all passing, signed (reviewer optional)', visit(), [result('EL1', pass)], []],
    ['no test date', visit({}, {testDate: ''}), [result('EL1', pass)], ['Enter the test date and engineer.']],
    ['a blank engineer', visit({}, {engineer: '  '}), [result('EL1', pass)], ['Enter the test date and engineer.']],
    ['no results', visit(), [], ['Add at least one fitting to this visit.']],
    ['no confirmation', visit({declaration: {...signed, confirmation: false}}), [result('EL1', pass)], ['Complete the engineer declaration and signature.']],
    ['a blank signature', visit({declaration: {...signed, testerSignature: ' '}}), [result('EL1', pass)], ['Complete the engineer declaration and signature.']],
    ['no tester date', visit({declaration: {...signed, testerDate: ''}}), [result('EL1', pass)], ['Complete the engineer declaration and signature.']],
    ['an unnamed fitting without a result', visit(), [result('', {})], ['Unnamed fitting: choose a result.']],
    ['a FAIL without a reason', visit(), [result('EL1', {outcome: 'FAIL'})], ['EL1: enter a fault or exclusion reason.']],
    [
      'NOT_TESTED and N/A need a reason',
      visit(),
      [result('EL1', {outcome: 'NOT_TESTED'}), result('EL2', {outcome: 'N/A', reason: 'Store room locked'})],
      ['EL1: enter a fault or exclusion reason.'],
    ],
    ['a PASS without the supply check', visit(), [result('EL1', {...pass, supplyRestored: 'FAIL'})], ['EL1: confirm operation and supply restoration.']],
    ['annual, elapsed 179 of 180', visit({}, {testType: 'ANNUAL'}), [result('EL1', {...annualPass, elapsedMinutes: '179'})], [DURATION]],
    ['annual, elapsed 180 and visual PASS', visit({}, {testType: 'ANNUAL'}), [result('EL1', annualPass)], []],
    ['annual, elapsed short of a longer rating', visit({}, {testType: 'ANNUAL'}), [result('EL1', annualPass, '240')], [DURATION]],
    ['annual, visual not checked', visit({}, {testType: 'ANNUAL'}), [result('EL1', {...annualPass, visual: ''})], [DURATION]],
    ['annual, required 0', visit({}, {testType: 'ANNUAL'}, {requiredDurationMinutes: '0'}), [result('EL1', annualPass)], [DURATION]],
    ['annual, required empty', visit({}, {testType: 'ANNUAL'}, {requiredDurationMinutes: ''}), [result('EL1', annualPass)], [DURATION]],
    ['annual, an unreadable rating', visit({}, {testType: 'ANNUAL'}), [result('EL1', annualPass, 'three hours')], [DURATION]],
    ['monthly ignores the duration', visit({}, {}, {requiredDurationMinutes: ''}), [result('EL1', {...pass, elapsedMinutes: ''})], []],
  ])('%s', (_name, v, results, messages) => {
    expect(validateLogbookVisit(v, results)).toEqual(messages);
  });

  it('lists every message in order, fitting by fitting', () => {
    const v = visit({declaration: {}}, {testDate: '', testType: 'ANNUAL'});
    expect(validateLogbookVisit(v, [result('EL1', {outcome: 'FAIL'}), result('EL2', {outcome: 'PASS', elapsedMinutes: '10'})])).toEqual([
      'Enter the test date and engineer.',
      'Complete the engineer declaration and signature.',
      'EL1: enter a fault or exclusion reason.',
      'EL2: confirm operation and supply restoration.',
      'EL2: confirm the visual check and full required/rated duration.',
    ]);
  });
});

function fault(id: string, reportId: string, assetId: string, closedAt: string | null = null, logbookId = 'lb1'): ELLightingFault {
  return {
    ...base,
    id,
    logbookId,
    reportId,
    resultId: `r-${assetId}`,
    assetId,
    details: {failureDate: '', reason: id, safeguards: '', notification: ''},
    closedAt,
  };
}
function repair(id: string, faultId: string, reportId: string | null, retestDate = '', retestOutcome = ''): ELLightingRepair {
  return {
    ...base,
    id,
    logbookId: 'lb1',
    reportId,
    faultId,
    assetId: '',
    details: {repairDate: '2025-03-14', engineer: 'Ann', work: 'Battery', parts: '', retestDate, retestOutcome},
  };
}

describe('the faults a visit prints', () => {
  const results = [result('EL1', pass, '180', 'a1'), result('EL2', pass, '180', 'a2')];
  it.each([
    ['found in this visit, on an untested fitting', fault('f', 'v2', 'a9'), [], true],
    ['open, from an earlier visit, on a tested fitting', fault('f', 'v1', 'a1'), [], true],
    ['open, from an earlier visit, on a fitting not tested here', fault('f', 'v1', 'a9'), [], false],
    ['closed by the server, earlier visit, no repair here', fault('f', 'v1', 'a1', '2025-01-02'), [], false],
    ['closed by an earlier dated passing retest, no repair here', fault('f', 'v1', 'a1'), [repair('p', 'f', 'v1', '2025-02-01', 'PASS')], false],
    ['closed, with a repair logged in this visit', fault('f', 'v1', 'a9', '2025-01-02'), [repair('p', 'f', 'v2')], true],
    ['open, but of another logbook', fault('f', 'v2', 'a1', null, 'lb9'), [], false],
  ])('%s: listed %s', (_name, f, repairs, listed) => {
    expect(visitFaults(visit(), results, [f], repairs).map((x) => x.id)).toEqual(listed ? ['f'] : []);
  });

  it('carries each fault its derived closing date', () => {
    const faults = visitFaults(
      visit(),
      results,
      [fault('f', 'v2', 'a1')],
      [repair('p', 'f', 'v2', '2025-05-01', 'PASS'), repair('q', 'f', 'v2', '2025-04-20', 'PASS')],
    );
    expect(faults[0]?.closedAt).toBe('2025-04-20');
  });
});

describe('mapELLogbookVisitToPrintData', () => {
  it('copies the visit, its own results in the order given, and only this visit’s repairs', () => {
    const v = visit();
    const results = [result('EL2', pass, '180', 'a2'), result('EL1', pass, '180', 'a1'), {...result('X', pass), reportId: 'v1'}];
    const repairs = [repair('here', 'f', 'v2'), repair('later', 'f', null)];
    const payload = mapELLogbookVisitToPrintData(v, results, [fault('f', 'v2', 'a1')], repairs);
    expect(payload).toMatchObject({
      type: 'ELLogbookVisit',
      details: {reportId: 'v2', serialNumber: 'ELL-1A2B3C4D', lockReferenceNumber: null},
      part1: {clientDetails: {name: 'Acme'}},
      visit: {testDate: '2025-03-14'},
      declaration: signed,
    });
    expect(payload.results.map((r) => r.assetId)).toEqual(['a2', 'a1']);
    expect(payload.repairs.map((r) => r.id)).toEqual(['here']);
    expect(payload.faults.map((f) => f.id)).toEqual(['f']);
    (payload.part1.clientDetails as Record<string, unknown>).name = 'changed';
    expect(v.part1_details).toEqual({clientDetails: {name: 'Acme'}});
  });

  it('prints the issued snapshot as it is, even after later repairs, and the id without a serial', () => {
    const snapshot = {type: 'ELLogbookVisit', details: {reportId: 'v2', serialNumber: 'S', lockReferenceNumber: 'EL_LOGBOOK-1'}, repairs: []};
    const issued = mapELLogbookVisitToPrintData(visit({issued_snapshot: snapshot}), [], [], [repair('later', 'f', 'v2')]);
    expect(issued).toEqual(snapshot);
    expect(issued).not.toBe(snapshot);
    expect(mapELLogbookVisitToPrintData(visit({serial_number: null}), [], [], []).details.serialNumber).toBe('v2');
  });
});
