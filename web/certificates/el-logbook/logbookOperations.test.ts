import {describe, expect, it} from 'vitest';
import {
  buildAddFittings,
  buildGridEdit,
  buildHeaderEdit,
  buildNewLogbook,
  buildRepair,
  buildResultChange,
  buildRetireFitting,
  buildSignature,
  buildStartVisit,
  buildVisitDetailEdit,
  createUnsavedLogbook,
  FITTING_COUNT_MESSAGE,
  FITTING_DETAILS_MESSAGE,
  KEEP_FAILURE_MESSAGE,
  NO_ACTIVE_FITTINGS_MESSAGE,
  REPAIR_REQUIRED_MESSAGE,
  SITE_REQUIRED_MESSAGE,
  type LogbookActor,
  type LogbookBuild,
} from './logbookOperations.ts';
import {
  createFittingDetails,
  createLogbookSystemDetails,
  createResultDetails,
  type ELFittingDetails,
  type ELLightingAsset,
  type ELLightingFault,
  type ELLightingResult,
  type ELLogbook,
  type ELLogbookVisit,
  type ELVisitDetails,
} from './logbookRules.ts';

function actorAt(iso: string): LogbookActor {
  let n = 0;
  return {companyId: 'co', userId: 'u1', userName: 'Ann Engineer', now: new Date(iso), newId: () => `id-${String(++n).padStart(4, '0')}-abcdef`};
}
const ops = (result: LogbookBuild) => {
  if (!result.ok) throw new Error(`refused: ${result.message}`);
  return result.operations;
};
const refusal = (result: LogbookBuild) => (result.ok ? null : result.message);

const logbook: ELLogbook = {
  id: 'lb',
  companyId: 'co',
  clientId: 'cl',
  creatorId: 'u1',
  createdAt: '2025-01-01T00:00:00.000Z',
  siteAddress: '1 High Street',
  part1_details: {clientDetails: {name: 'Client'}},
  system_details: {...createLogbookSystemDetails(), name: 'Main site'},
};
const fitting = (id: string, createdAt: string, details: Partial<ELFittingDetails> = {}, isRetired = false): ELLightingAsset => ({
  id,
  companyId: 'co',
  clientId: 'cl',
  creatorId: 'u1',
  createdAt,
  logbookId: 'lb',
  details: {...createFittingDetails(), assetNumber: `A-${id}`, location: 'Stair', fittingType: 'Bulkhead', ...details},
  isRetired,
});
const visitWith = (id: string, details: Partial<ELVisitDetails>, createdAt = '2025-01-01T00:00:00.000Z'): ELLogbookVisit => ({
  id,
  companyId: 'co',
  clientId: 'cl',
  creatorId: 'u1',
  createdAt,
  logbookId: 'lb',
  part1_details: {},
  system_details: createLogbookSystemDetails(),
  visit_details: {
    testDate: '2025-01-01',
    testTime: '09:00',
    testType: 'MONTHLY',
    engineer: '',
    method: 'MANUAL',
    scopeLimitations: '',
    notes: '',
    nextMonthlyDate: '',
    nextAnnualDate: '',
    systemMonitor: '',
    temporaryArrangements: '',
    ...details,
  },
  declaration: {},
});

describe('a new site logbook', () => {
  it.each([
    ['no client', '', '1 High Street'],
    ['a blank address', 'cl', '   '],
  ])('is refused with %s', (_name, clientId, siteAddress) => {
    const draft = {...createUnsavedLogbook(actorAt('2025-03-01T10:00:00Z'), createLogbookSystemDetails()), clientId, siteAddress};
    expect(refusal(buildNewLogbook(draft, actorAt('2025-03-01T10:00:00Z')))).toBe(SITE_REQUIRED_MESSAGE);
  });

  it('inserts the logbook with the user as creator and assignee', () => {
    const actor = actorAt('2025-03-01T10:00:00Z');
    const draft = {...createUnsavedLogbook(actor, createLogbookSystemDetails()), clientId: 'cl', siteAddress: '1 High Street'};
    const result = buildNewLogbook(draft, actor);
    expect(ops(result)).toEqual([
      {
        table: 'el_logbooks',
        operation: 'insert',
        data: expect.objectContaining({
          id: result.id,
          companyId: 'co',
          clientId: 'cl',
          creatorId: 'u1',
          assigneeId: 'u1',
          createdAt: '2025-03-01T10:00:00.000Z',
        }),
      },
    ]);
  });
});

describe('adding fittings', () => {
  it.each([0, 201, 2.5, '2.5', '', 'ten', -1])('refuses %j fittings', (count) => {
    expect(refusal(buildAddFittings(logbook, count, '', actorAt('2025-03-01T10:00:00Z')))).toBe(FITTING_COUNT_MESSAGE);
  });

  it('adds n fittings in the filtered group, a millisecond apart', () => {
    const operations = ops(buildAddFittings(logbook, '3', 'Building 2', actorAt('2025-03-01T10:00:00.000Z')));
    expect(
      operations.map((op) => [op.table, op.operation, op.data.createdAt, (op.data.details as ELFittingDetails).group, op.data.logbookId, op.data.isRetired]),
    ).toEqual([
      ['el_lighting_assets', 'insert', '2025-03-01T10:00:00.000Z', 'Building 2', 'lb', false],
      ['el_lighting_assets', 'insert', '2025-03-01T10:00:00.001Z', 'Building 2', 'lb', false],
      ['el_lighting_assets', 'insert', '2025-03-01T10:00:00.002Z', 'Building 2', 'lb', false],
    ]);
    expect(new Set(operations.map((op) => op.data.id)).size).toBe(3);
  });

  it('uses Building 1 without a filter and accepts 200', () => {
    const operations = ops(buildAddFittings(logbook, 200, '', actorAt('2025-03-01T10:00:00Z')));
    expect(operations).toHaveLength(200);
    expect((operations[0]!.data.details as ELFittingDetails).group).toBe('Building 1');
  });
});

describe('editing the register', () => {
  it('writes one update per fitting with its whole details, values as strings, other keys ignored', () => {
    const a = fitting('a', '2025-01-01T00:00:00.000Z');
    const b = fitting('b', '2025-01-01T00:00:00.001Z');
    const operations = ops(
      buildGridEdit(
        [
          {fitting: a, values: {location: 'Hall', ratedDurationMinutes: 180}},
          {fitting: b, values: {notes: null, bogus: 'x'}},
          {fitting: b, values: {bogus: 'only'}},
        ],
        actorAt('2025-03-01T10:00:00Z'),
      ),
    );
    expect(operations).toHaveLength(2);
    expect(operations[0]).toMatchObject({table: 'el_lighting_assets', operation: 'update', data: {id: 'a', updatedAt: '2025-03-01T10:00:00.000Z'}, base: a});
    expect(operations[0]!.data.details).toEqual({...a.details, location: 'Hall', ratedDurationMinutes: '180'});
    expect(operations[1]!.data.details).toEqual({...b.details, notes: ''});
  });

  it('retires a fitting with today as its date', () => {
    expect(ops(buildRetireFitting(fitting('a', 'x'), actorAt('2025-03-01T23:30:00Z')))[0]!.data).toMatchObject({
      id: 'a',
      isRetired: true,
      retiredDate: '2025-03-01',
    });
  });

  it('lets office staff change only job details', () => {
    const actor = actorAt('2025-03-01T10:00:00Z');
    const edited = {...logbook, system_details: {...logbook.system_details, name: 'Renamed'}};
    expect(buildHeaderEdit('el_logbooks', logbook, edited, actor, true)).toEqual({ok: false, message: '', readOnly: true});
    expect(ops(buildHeaderEdit('el_logbooks', logbook, edited, actor, false))[0]!.data).toMatchObject({id: 'lb', system_details: {name: 'Renamed'}});
  });
});

describe('starting a visit', () => {
  const fittings = [fitting('b', '2025-01-01T00:00:00.001Z'), fitting('a', '2025-01-01T00:00:00.000Z'), fitting('r', '2025-01-01T00:00:00.002Z', {}, true)];

  it.each([
    ['no fitting', [], NO_ACTIVE_FITTINGS_MESSAGE],
    ['only retired fittings', [fitting('r', 'x', {}, true)], NO_ACTIVE_FITTINGS_MESSAGE],
    ['a blank asset number', [fitting('a', 'x', {assetNumber: ' '})], FITTING_DETAILS_MESSAGE],
    ['a blank location', [fitting('a', 'x', {location: ''})], FITTING_DETAILS_MESSAGE],
    ['a blank fitting type', [fitting('a', 'x', {fittingType: ''})], FITTING_DETAILS_MESSAGE],
  ])('is refused with %s', (_name, list, message) => {
    expect(refusal(buildStartVisit(logbook, list, [], 'MONTHLY', actorAt('2025-03-01T10:00:00Z')))).toBe(message);
  });

  it('an annual visit on 2024-02-29 gets one result per active fitting in register order and the next dates', () => {
    const result = buildStartVisit(logbook, fittings, [], 'ANNUAL', actorAt('2024-02-29T10:00:00Z'));
    const [visit, ...results] = ops(result);
    expect(visit!.data).toMatchObject({
      id: result.id,
      logbookId: 'lb',
      siteAddress: '1 High Street',
      serial_number: expect.stringMatching(/^ELL-[A-Z0-9-]{8}$/),
      assigneeId: 'u1',
      visit_details: {
        testDate: '2024-02-29',
        testType: 'ANNUAL',
        engineer: 'Ann Engineer',
        method: 'MANUAL',
        nextMonthlyDate: '2024-03-29',
        nextAnnualDate: '2025-02-28',
      },
      declaration: {},
    });
    expect(visit!.data.part1_details).not.toBe(logbook.part1_details);
    expect(results.map((op) => [op.table, op.data.assetId, op.data.reportId, op.data.createdAt])).toEqual([
      ['el_lighting_results', 'a', result.id, visit!.data.createdAt],
      ['el_lighting_results', 'b', result.id, visit!.data.createdAt],
    ]);
    expect(results[0]!.data.details).toEqual(createResultDetails());
    expect(results[0]!.data.asset_snapshot).toEqual(fittings[1]!.details);
  });

  it('a monthly visit copies nextAnnualDate from the newest earlier visit that has one', () => {
    const earlier = [
      visitWith('v1', {testDate: '2025-01-10', nextAnnualDate: '2026-01-10'}),
      visitWith('v2', {testDate: '2025-02-10', nextAnnualDate: ''}),
      visitWith('v3', {testDate: '2024-12-10', nextAnnualDate: '2025-12-10'}),
    ];
    const [visit] = ops(buildStartVisit(logbook, fittings, earlier, 'MONTHLY', actorAt('2025-03-01T10:00:00Z')));
    expect(visit!.data.visit_details).toMatchObject({nextMonthlyDate: '2025-04-01', nextAnnualDate: '2026-01-10'});
    const [none] = ops(buildStartVisit(logbook, fittings, [], 'MONTHLY', actorAt('2025-03-01T10:00:00Z')));
    expect(none!.data.visit_details).toMatchObject({nextAnnualDate: ''});
  });

  it('a new test date moves the next test dates, the annual one only on an annual visit', () => {
    const actor = actorAt('2025-03-01T10:00:00Z');
    const annual = ops(buildVisitDetailEdit(visitWith('v', {testType: 'ANNUAL', nextAnnualDate: 'x'}), 'testDate', '2025-01-31', actor))[0]!;
    expect(annual.data.visit_details).toMatchObject({testDate: '2025-01-31', nextMonthlyDate: '2025-02-28', nextAnnualDate: '2026-01-31'});
    const monthly = ops(buildVisitDetailEdit(visitWith('v', {nextAnnualDate: '2025-09-09'}), 'testDate', '2025-01-31', actor))[0]!;
    expect(monthly.data.visit_details).toMatchObject({nextMonthlyDate: '2025-02-28', nextAnnualDate: '2025-09-09'});
  });
});

describe('results and faults', () => {
  const visit = visitWith('v', {testDate: '2025-03-01'});
  const result: ELLightingResult = {
    id: 'r',
    companyId: 'co',
    clientId: 'cl',
    creatorId: 'u1',
    createdAt: 'x',
    logbookId: 'lb',
    reportId: 'v',
    assetId: 'a',
    asset_snapshot: createFittingDetails(),
    details: createResultDetails(),
  };
  const fault: ELLightingFault = {
    id: 'f',
    companyId: 'co',
    clientId: 'cl',
    creatorId: 'u1',
    createdAt: 'x',
    logbookId: 'lb',
    reportId: 'v',
    resultId: 'r',
    assetId: 'a',
    details: {failureDate: '2025-03-01', reason: 'Lamp out', safeguards: '', notification: ''},
    photos: [],
  };
  const actor = () => actorAt('2025-03-01T10:00:00Z');

  it('a FAIL without a reason records the result only; with one it inserts the fault', () => {
    expect(ops(buildResultChange(result, {...createResultDetails(), outcome: 'FAIL'}, undefined, visit, logbook, actor())).map((op) => op.table)).toEqual([
      'el_lighting_results',
    ]);
    const withReason = ops(
      buildResultChange(result, {...createResultDetails(), outcome: 'FAIL', reason: 'No light', safeguards: 'Torch'}, undefined, visit, logbook, actor()),
    );
    expect(withReason[1]).toEqual({
      table: 'el_lighting_faults',
      operation: 'insert',
      data: expect.objectContaining({
        logbookId: 'lb',
        reportId: 'v',
        resultId: 'r',
        assetId: 'a',
        clientId: 'cl',
        photos: [],
        details: {failureDate: '2025-03-01', reason: 'No light', safeguards: 'Torch', notification: ''},
      }),
    });
  });

  it('a second FAIL updates the existing fault against it, without updatedAt', () => {
    const operations = ops(buildResultChange(result, {...createResultDetails(), outcome: 'FAIL', reason: 'Battery'}, fault, visit, logbook, actor()));
    expect(operations[1]).toEqual({
      table: 'el_lighting_faults',
      operation: 'update',
      data: {id: 'f', details: {failureDate: '2025-03-01', reason: 'Battery', safeguards: '', notification: ''}},
      base: fault,
    });
  });

  it.each(['PASS', '', 'NOT_TESTED'])('switching a result with a fault to %j is refused', (outcome) => {
    expect(refusal(buildResultChange(result, {...createResultDetails(), outcome}, fault, visit, logbook, actor()))).toBe(KEEP_FAILURE_MESSAGE);
  });

  it.each([
    ['no fault', undefined, {}],
    ['no repair date', 'f', {repairDate: ''}],
    ['a blank engineer', 'f', {engineer: ' '}],
    ['no work', 'f', {work: ''}],
    ['a PASS retest without a date', 'f', {retestOutcome: 'PASS', retestDate: ''}],
  ])('a repair with %s is refused', (_name, faultId, change) => {
    const form = {repairDate: '2025-04-01', engineer: 'Bob', work: 'New lamp', parts: '', retestDate: '', retestOutcome: '', ...change};
    expect(refusal(buildRepair(faultId ? fault : undefined, form, null, actor()))).toBe(REPAIR_REQUIRED_MESSAGE);
  });

  it('a repair ties to the open visit, or to none once it is issued', () => {
    const form = {repairDate: '2025-04-01', engineer: 'Bob', work: 'New lamp', parts: '', retestDate: '2025-04-01', retestOutcome: 'PASS'};
    expect(ops(buildRepair(fault, form, {id: 'v2'}, actor()))[0]!.data).toMatchObject({
      faultId: 'f',
      assetId: 'a',
      logbookId: 'lb',
      reportId: 'v2',
      details: form,
      photos: [],
    });
    expect(ops(buildRepair(fault, form, {id: 'v2', lockReferenceNumber: 'L1'}, actor()))[0]!.data.reportId).toBeNull();
  });

  it('signing writes name, signature, position and date of the role', () => {
    const operations = ops(buildSignature(visit, 'reviewer', {name: 'Rita', position: null}, actor()));
    expect(operations[0]!.data.declaration).toEqual({reviewerName: 'Rita', reviewerSignature: 'Rita', reviewerPosition: '', reviewerDate: '2025-03-01'});
  });
});
