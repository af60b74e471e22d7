import {cloneJson, type PlainObject} from '../../base/merge.ts';
import type {RowOperation} from '../../data/rowOperation.ts';
import {isJobDetailsOnlyChange} from '../../domain/officeRules.ts';
import {
  addMonthsClamped,
  createFittingDetails,
  createVisitResults,
  DEFAULT_FITTING_GROUP,
  FITTING_FIELD_KEYS,
  type ELFaultDetails,
  type ELFittingDetails,
  type ELLightingAsset,
  type ELLightingFault,
  type ELLightingRepair,
  type ELLightingResult,
  type ELLogbook,
  type ELLogbookVisit,
  type ELRepairDetails,
  type ELResultDetails,
  type ELVisitDeclaration,
  type ELVisitDetails,
  type LightingPhotoRef,
  type LightingTestType,
} from './logbookRules.ts';

// One builder per user action of the logbook: each gives the batch of row
// operations to save, or the refusal to show, and never writes anything
// itself. DOM-free, so the rules can be tested and shared as plain data.

export const SITE_REQUIRED_MESSAGE = 'Select a client and enter the installation address.';
export const FITTING_COUNT_MESSAGE = 'Choose between 1 and 200 fittings.';
export const NO_ACTIVE_FITTINGS_MESSAGE = 'Add active fittings before starting a visit.';
export const FITTING_DETAILS_MESSAGE = 'Enter the asset number, location and type for each active fitting.';
export const KEEP_FAILURE_MESSAGE = 'Keep the recorded failure. Log a repair and retest to resolve it.';
export const REPAIR_REQUIRED_MESSAGE = 'Enter the repair date, engineer, work and successful retest date where applicable.';
export const MAX_FITTINGS_PER_ADD = 200;

/** Who writes and when; newId is replaceable so that tests see stable ids. */
export interface LogbookActor {
  companyId: string;
  userId: string;
  userName: string;
  now: Date;
  newId?: () => string;
}

export type LogbookBuild = {ok: true; operations: RowOperation[]} | {ok: false; message: string; readOnly?: boolean};

const built = (operations: RowOperation[]): LogbookBuild => ({ok: true, operations});
const refused = (message: string): LogbookBuild => ({ok: false, message});
const newIdOf = (actor: LogbookActor) => actor.newId ?? (() => crypto.randomUUID());
const isoNow = (actor: LogbookActor) => actor.now.toISOString();
export const utcToday = (now: Date) => now.toISOString().slice(0, 10);
const localTime = (now: Date) => `${String(now.getHours()).padStart(2, '0')}:${String(now.getMinutes()).padStart(2, '0')}`;
const blank = (value: unknown) => typeof value !== 'string' || value.trim() === '';

function companyFields(actor: LogbookActor, clientId: string, createdAt = isoNow(actor)) {
  return {companyId: actor.companyId, clientId, creatorId: actor.userId, createdAt};
}

function update(table: string, row: {id: string}, changes: PlainObject, actor: LogbookActor | null): RowOperation {
  const data: PlainObject = {id: row.id, ...changes};
  if (actor) data.updatedAt = isoNow(actor);
  return {table, operation: 'update', data, base: cloneJson(row as unknown as PlainObject)};
}

export type UnsavedLogbook = Omit<ELLogbook, 'id'> & {id: string};

export function createUnsavedLogbook(actor: LogbookActor, systemDetails: ELLogbook['system_details']): UnsavedLogbook {
  return {
    id: '',
    companyId: actor.companyId,
    clientId: '',
    creatorId: actor.userId,
    assigneeId: actor.userId,
    createdAt: isoNow(actor),
    part1_details: {},
    system_details: systemDetails,
  };
}

export function buildNewLogbook(draft: UnsavedLogbook, actor: LogbookActor): LogbookBuild & {id?: string} {
  if (!draft.clientId || blank(draft.siteAddress)) return refused(SITE_REQUIRED_MESSAGE);
  const id = newIdOf(actor)();
  const data: PlainObject = {
    ...companyFields(actor, draft.clientId),
    id,
    siteAddress: draft.siteAddress,
    part1_details: cloneJson(draft.part1_details ?? {}),
    system_details: cloneJson(draft.system_details),
    assigneeId: actor.userId,
  };
  return {ok: true, operations: [{table: 'el_logbooks', operation: 'insert', data}], id};
}

const HEADER_COLUMNS = ['part1_details', 'clientId', 'isArchived', 'siteAddress', 'assigneeId', 'system_details'] as const;
const VISIT_HEADER_COLUMNS = ['status', 'scheduledDate', 'kanbanOrder', 'columnPlacedAt'] as const;

/** A header edit of a logbook or visit; office staff may change only the job details. */
export function buildHeaderEdit(
  table: 'el_logbooks' | 'el_logbook_reports',
  row: ELLogbook | ELLogbookVisit,
  edited: ELLogbook | ELLogbookVisit,
  actor: LogbookActor,
  officeStaff: boolean,
): LogbookBuild {
  if (officeStaff && !isJobDetailsOnlyChange(row as unknown as PlainObject, edited as unknown as PlainObject)) {
    return {ok: false, message: '', readOnly: true};
  }
  const columns: readonly string[] = table === 'el_logbook_reports' ? [...HEADER_COLUMNS, ...VISIT_HEADER_COLUMNS] : HEADER_COLUMNS;
  const source = edited as unknown as PlainObject;
  const changes: PlainObject = {};
  for (const column of columns) if (Object.hasOwn(source, column)) changes[column] = cloneJson(source[column]);
  return built([update(table, row, changes, actor)]);
}

/** n new fittings in one group, each a millisecond after the last so that they keep their order. */
export function buildAddFittings(logbook: Pick<ELLogbook, 'id' | 'clientId'>, count: unknown, group: string, actor: LogbookActor): LogbookBuild {
  const n = typeof count === 'string' && count.trim() !== '' ? Number(count) : count;
  if (typeof n !== 'number' || !Number.isInteger(n) || n < 1 || n > MAX_FITTINGS_PER_ADD) return refused(FITTING_COUNT_MESSAGE);
  const newId = newIdOf(actor);
  const start = actor.now.getTime();
  return built(
    Array.from({length: n}, (_, i) => ({
      table: 'el_lighting_assets',
      operation: 'insert' as const,
      data: {
        ...companyFields(actor, logbook.clientId, new Date(start + i).toISOString()),
        id: newId(),
        logbookId: logbook.id,
        details: createFittingDetails(group || DEFAULT_FITTING_GROUP) as unknown as PlainObject,
        isRetired: false,
      },
    })),
  );
}

/** Grid cell changes: one update per fitting, carrying its whole details; other keys are ignored. */
export function buildGridEdit(changes: readonly {fitting: ELLightingAsset; values: Readonly<Record<string, unknown>>}[], actor: LogbookActor): LogbookBuild {
  const operations: RowOperation[] = [];
  for (const {fitting, values} of changes) {
    const details: ELFittingDetails = {...createFittingDetails(''), ...cloneJson(fitting.details)};
    let changed = false;
    for (const [key, value] of Object.entries(values)) {
      if (!(FITTING_FIELD_KEYS as readonly string[]).includes(key)) continue;
      details[key as keyof ELFittingDetails] = value === null || value === undefined ? '' : String(value);
      changed = true;
    }
    if (changed) operations.push(update('el_lighting_assets', fitting, {details: details as unknown as PlainObject}, actor));
  }
  return built(operations);
}

export function buildFittingFieldEdit(fitting: ELLightingAsset, field: keyof ELFittingDetails, value: string, actor: LogbookActor): LogbookBuild {
  return buildGridEdit([{fitting, values: {[field]: value}}], actor);
}

export function buildRetireFitting(fitting: ELLightingAsset, actor: LogbookActor): LogbookBuild {
  return built([update('el_lighting_assets', fitting, {isRetired: true, retiredDate: utcToday(actor.now)}, actor)]);
}

/** Visits newest first: by test date, then by creation. */
export function sortVisitsNewestFirst<V extends Pick<ELLogbookVisit, 'visit_details' | 'createdAt'>>(visits: readonly V[]): V[] {
  const key = (visit: V) => visit.visit_details?.testDate ?? '';
  return [...visits].sort((a, b) => (key(a) !== key(b) ? (key(a) < key(b) ? 1 : -1) : a.createdAt < b.createdAt ? 1 : a.createdAt > b.createdAt ? -1 : 0));
}

/** A new visit with one empty result per active fitting. */
export function buildStartVisit(
  logbook: ELLogbook,
  fittings: readonly ELLightingAsset[],
  earlierVisits: readonly ELLogbookVisit[],
  testType: LightingTestType,
  actor: LogbookActor,
): LogbookBuild & {id?: string} {
  const active = fittings.filter((fitting) => fitting.logbookId === logbook.id && !fitting.isRetired);
  if (active.length === 0) return refused(NO_ACTIVE_FITTINGS_MESSAGE);
  if (active.some((fitting) => blank(fitting.details?.assetNumber) || blank(fitting.details?.location) || blank(fitting.details?.fittingType))) {
    return refused(FITTING_DETAILS_MESSAGE);
  }
  const newId = newIdOf(actor);
  const today = utcToday(actor.now);
  const inherited = sortVisitsNewestFirst(earlierVisits.filter((visit) => visit.logbookId === logbook.id)).find(
    (visit) => !blank(visit.visit_details?.nextAnnualDate),
  );
  const visitDetails: ELVisitDetails = {
    testDate: today,
    testTime: localTime(actor.now),
    testType,
    engineer: actor.userName ?? '',
    method: 'MANUAL',
    scopeLimitations: '',
    notes: '',
    nextMonthlyDate: addMonthsClamped(today, 1),
    nextAnnualDate: testType === 'ANNUAL' ? addMonthsClamped(today, 12) : (inherited?.visit_details.nextAnnualDate ?? ''),
    systemMonitor: '',
    temporaryArrangements: '',
  };
  const id = newId();
  const visit = {
    ...companyFields(actor, logbook.clientId),
    id,
    logbookId: logbook.id,
    assigneeId: actor.userId,
    siteAddress: logbook.siteAddress ?? '',
    serial_number: `ELL-${newId().slice(0, 8).toUpperCase()}`,
    part1_details: cloneJson(logbook.part1_details ?? {}),
    system_details: cloneJson(logbook.system_details),
    visit_details: visitDetails,
    declaration: {},
  };
  const results = createVisitResults(active, visit, newId);
  return {
    ok: true,
    id,
    operations: [
      {table: 'el_logbook_reports', operation: 'insert', data: visit as unknown as PlainObject},
      ...results.map((result) => ({table: 'el_lighting_results', operation: 'insert' as const, data: result as unknown as PlainObject})),
    ],
  };
}

/** One visit detail changed; a new test date moves the next test dates with it. */
export function buildVisitDetailEdit(visit: ELLogbookVisit, field: keyof ELVisitDetails, value: string, actor: LogbookActor): LogbookBuild {
  const details = {...cloneJson(visit.visit_details), [field]: value} as ELVisitDetails;
  if (field === 'testDate') {
    details.nextMonthlyDate = addMonthsClamped(value, 1);
    if (details.testType === 'ANNUAL') details.nextAnnualDate = addMonthsClamped(value, 12);
  }
  return built([update('el_logbook_reports', visit, {visit_details: details as unknown as PlainObject}, actor)]);
}

/** A result's new details, and the fault that a failure with a reason records (updated, never doubled). */
export function buildResultChange(
  result: ELLightingResult,
  details: ELResultDetails,
  fault: ELLightingFault | undefined,
  visit: Pick<ELLogbookVisit, 'visit_details'>,
  logbook: Pick<ELLogbook, 'clientId'>,
  actor: LogbookActor,
): LogbookBuild {
  if (fault && details.outcome !== 'FAIL') return refused(KEEP_FAILURE_MESSAGE);
  const operations = [update('el_lighting_results', result, {details: cloneJson(details) as unknown as PlainObject}, actor)];
  if (details.outcome === 'FAIL' && !blank(details.reason)) {
    const faultDetails: ELFaultDetails = {
      failureDate: visit.visit_details?.testDate ?? '',
      reason: details.reason,
      safeguards: details.safeguards ?? '',
      notification: details.notification ?? '',
    };
    if (fault) operations.push(update('el_lighting_faults', fault, {details: faultDetails as unknown as PlainObject}, null));
    else {
      operations.push({
        table: 'el_lighting_faults',
        operation: 'insert',
        data: {
          ...companyFields(actor, logbook.clientId),
          id: newIdOf(actor)(),
          logbookId: result.logbookId,
          reportId: result.reportId,
          resultId: result.id,
          assetId: result.assetId,
          details: faultDetails as unknown as PlainObject,
          photos: [],
        },
      });
    }
  }
  return built(operations);
}

export function buildDeclarationEdit(visit: ELLogbookVisit, changes: Partial<ELVisitDeclaration>, actor: LogbookActor): LogbookBuild {
  return built([update('el_logbook_reports', visit, {declaration: {...cloneJson(visit.declaration ?? {}), ...changes}}, actor)]);
}

/** Signing as a member: the name stands for both name and signature; the date is today's. */
export function buildSignature(
  visit: ELLogbookVisit,
  role: 'tester' | 'reviewer',
  signer: {name: string; position?: string | null},
  actor: LogbookActor,
): LogbookBuild {
  return buildDeclarationEdit(
    visit,
    {[`${role}Name`]: signer.name, [`${role}Signature`]: signer.name, [`${role}Position`]: signer.position ?? '', [`${role}Date`]: utcToday(actor.now)},
    actor,
  );
}

export function createRepairForm(actor: Pick<LogbookActor, 'now' | 'userName'>): ELRepairDetails {
  return {repairDate: utcToday(actor.now), engineer: actor.userName ?? '', work: '', parts: '', retestDate: '', retestOutcome: ''};
}

/** A repair of a fault, tied to the open visit when one is being edited. */
export function buildRepair(
  fault: ELLightingFault | undefined,
  form: ELRepairDetails,
  openVisit: Pick<ELLogbookVisit, 'id' | 'lockReferenceNumber'> | null,
  actor: LogbookActor,
): LogbookBuild {
  if (!fault || !form.repairDate || blank(form.engineer) || blank(form.work) || (form.retestOutcome === 'PASS' && !form.retestDate)) {
    return refused(REPAIR_REQUIRED_MESSAGE);
  }
  return built([
    {
      table: 'el_lighting_repairs',
      operation: 'insert',
      data: {
        ...companyFields(actor, fault.clientId),
        id: newIdOf(actor)(),
        logbookId: fault.logbookId,
        faultId: fault.id,
        assetId: fault.assetId,
        reportId: openVisit && !openVisit.lockReferenceNumber ? openVisit.id : null,
        details: cloneJson(form) as unknown as PlainObject,
        photos: [],
      },
    },
  ]);
}

export function buildPhotoUpdate(
  table: 'el_lighting_faults' | 'el_lighting_repairs',
  row: ELLightingFault | ELLightingRepair,
  photos: readonly LightingPhotoRef[],
  actor: LogbookActor,
): LogbookBuild {
  return built([update(table, row, {photos: cloneJson([...photos])}, actor)]);
}
