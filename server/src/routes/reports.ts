import {randomBytes, randomUUID} from 'node:crypto';
import type {FastifyInstance, FastifyRequest} from 'fastify';
import type postgres from 'postgres';
import {z} from 'zod';
import type {Sql} from '../db/pool.ts';
import {ApiError} from '../http/errors.ts';
import type {TokenService} from '../auth/tokens.ts';
import {syncContextFrom, type SyncAuthContext} from '../sync/context.ts';
import {REPORT_TYPES} from '../../../web/data/reportTypes.ts';
import {getEicrRequiredDetails, getMissingEicrRequiredDetails} from '../../../web/domain/officeRules.ts';
import {roleHasPermission} from '../../../web/data/roles.ts';
import {reportLockKey} from '../../../web/data/rowMutator.ts';
import type {PlainObject} from '../../../web/base/merge.ts';
import {contractorSnapshot} from '../pdf/forms/contractor.ts';
import {mapELLogbookVisitToPrintData, validateLogbookVisit} from '../../../web/certificates/el-logbook/logbookPrint.ts';
import type {ELLightingFault, ELLightingRepair, ELLightingResult, ELLogbookVisit} from '../../../web/certificates/el-logbook/logbookRules.ts';

export const REPORT_NOT_FOUND = 'Report not found.';
export const LOCK_FORBIDDEN = 'You do not have permission to lock reports.';
export const UNLOCK_FORBIDDEN = 'You do not have permission to unlock reports.';
export const REGISTRATION_INCOMPLETE = 'Add your scheme name and registration number in Company Profile (Settings) before locking reports.';
export const REQUIRED_DETAILS_MESSAGE = 'Complete the required EICR details before locking.';
export const REQUIRED_DETAILS_CODE = 'EICR_REQUIRED_DETAILS';

/** Lock and unlock bodies are a few ids; anything near this size is not one. */
const BODY_LIMIT = 16 * 1024;

const TYPE_CODES = REPORT_TYPES.map((t) => t.code) as [string, ...string[]];
const REQUIRED_DETAIL_IDS = new Set(getEicrRequiredDetails({}).map((d) => d.id));

const unlockBody = z.object({
  reportId: z.string().min(1).max(200),
  reportType: z.enum(TYPE_CODES),
});
const lockBody = unlockBody.extend({
  skippedEicrDetailIds: z.array(z.string()).max(REQUIRED_DETAIL_IDS.size).optional(),
});

type LockRequest = z.infer<typeof lockBody>;

function parseBody<T>(schema: z.ZodType<T>, body: unknown): T {
  const result = schema.safeParse(body);
  if (!result.success) throw new ApiError(400, 'Invalid request body.');
  return result.data;
}

function validSkippedIds(request: LockRequest): string[] {
  const skipped = request.skippedEicrDetailIds ?? [];
  if (skipped.length > 0 && request.reportType !== 'EICR') {
    throw new ApiError(400, 'Skipped required details apply to EICR reports only.');
  }
  if (skipped.some((id) => !REQUIRED_DETAIL_IDS.has(id))) {
    throw new ApiError(400, 'Unknown required detail id.');
  }
  return [...new Set(skipped)];
}

interface TypeTarget {
  code: string;
  table: string;
}

function targetOf(code: string): TypeTarget {
  const type = REPORT_TYPES.find((t) => t.code === code)!;
  return {code, table: type.table};
}

type Tx = postgres.TransactionSql<Record<string, never>>;

/**
 * Takes the report lock that the shared batch mutator takes for the same report, so a
 * lock and a sync batch on one report run one after the other, and reads the
 * row as it stands after any batch that went first.
 */
async function lockedRow(tx: Tx, target: TypeTarget, reportId: string, companyId: string | null | undefined): Promise<PlainObject> {
  if (reportId.startsWith('training-') || !companyId) throw new ApiError(404, REPORT_NOT_FOUND);
  await tx`SELECT pg_advisory_xact_lock(hashtextextended(${reportLockKey(reportId)}, 0))`;
  const rows = await tx<PlainObject[]>`
    SELECT * FROM ${tx(target.table)} WHERE "id" = ${reportId} AND "companyId" = ${companyId}`;
  const row = rows[0];
  if (!row) throw new ApiError(404, REPORT_NOT_FOUND);
  if (target.table === 'eic_reports') {
    // A null certificate type is an EIC, as the report summaries read it.
    const stored = row.certificateType === 'COC' ? 'COC' : 'EIC';
    if (stored !== target.code) throw new ApiError(404, REPORT_NOT_FOUND);
  }
  return row;
}

const isBlank = (value: unknown) => typeof value !== 'string' || value.trim() === '';

/**
 * The reference printed on an issued certificate: the type code, the UTC date
 * of issue and eight characters of Crockford base 32 (no I, L, O or U, so it
 * reads back over the phone), for example "EICR-20261216-7KQ2M9XD".
 */
const REFERENCE_ALPHABET = '0123456789ABCDEFGHJKMNPQRSTVWXYZ';
export function newLockReference(code: string, now: Date): string {
  const bytes = randomBytes(8);
  let tail = '';
  for (const byte of bytes) tail += REFERENCE_ALPHABET[byte % 32];
  const day = now.toISOString().slice(0, 10).replaceAll('-', '');
  return `${code}-${day}-${tail}`;
}

/** The contractor block as the row stores it (the form synchronised devices receive); {} when there is none. */
function storedContractor(row: PlainObject): PlainObject {
  const part1 = row.part1_details;
  const block = part1 && typeof part1 === 'object' ? (part1 as PlainObject).contractorDetails : null;
  return block && typeof block === 'object' && !Array.isArray(block) ? (block as PlainObject) : {};
}

/** A visit's results in its fittings' order (added first, then id), as the screen lists them. */
function visitResults(tx: Tx, visitId: string): Promise<PlainObject[]> {
  return tx<PlainObject[]>`
    SELECT r.* FROM "el_lighting_results" r
    LEFT JOIN "el_lighting_assets" a ON a."id" = r."assetId" AND a."companyId" = r."companyId"
    WHERE r."reportId" = ${visitId}
    ORDER BY a."createdAt", a."id", r."id"`;
}

/** Refuses a visit the engineer has not finished, with every missing item at once. */
async function checkLogbookVisit(tx: Tx, row: PlainObject): Promise<void> {
  const messages = validateLogbookVisit(row as unknown as ELLogbookVisit, (await visitResults(tx, row.id as string)) as unknown as ELLightingResult[]);
  if (messages.length > 0) throw new ApiError(422, messages.join(' '));
}

/**
 * The issued record of a visit: its print payload from the rows as they stand after the
 * lock's own update (reference, time and contractor block included), so a later repair or
 * edit of the live rows leaves the issued visit as it was.
 */
async function logbookSnapshot(tx: Tx, visitId: string): Promise<PlainObject> {
  const [visit] = await tx<PlainObject[]>`SELECT * FROM "el_logbook_reports" WHERE "id" = ${visitId}`;
  const logbookId = visit!.logbookId as string;
  const companyId = visit!.companyId as string;
  const results = await visitResults(tx, visitId);
  const faults = await tx<PlainObject[]>`
    SELECT * FROM "el_lighting_faults" WHERE "logbookId" = ${logbookId} AND "companyId" = ${companyId} ORDER BY "createdAt", "id"`;
  const repairs = await tx<PlainObject[]>`
    SELECT * FROM "el_lighting_repairs" WHERE "logbookId" = ${logbookId} AND "companyId" = ${companyId} ORDER BY "createdAt", "id"`;
  const live = {...visit!, issued_snapshot: null} as unknown as ELLogbookVisit;
  return mapELLogbookVisitToPrintData(
    live,
    results as unknown as ELLightingResult[],
    faults as unknown as ELLightingFault[],
    repairs as unknown as ELLightingRepair[],
  );
}

interface LockResult {
  lockReferenceNumber: string;
  /** The contractor block the issued certificate prints, so a print right after the lock needs no sync first. */
  contractorDetails: PlainObject;
  completedAt: string;
  alreadyLocked: boolean;
}

async function lockReport(sql: Sql, ctx: SyncAuthContext, request: LockRequest): Promise<LockResult> {
  const skipped = validSkippedIds(request);
  const target = targetOf(request.reportType);
  return sql.begin(async (tx) => {
    const row = await lockedRow(tx, target, request.reportId, ctx.companyId);
    if (!roleHasPermission(ctx.role, 'lock_certificate')) throw new ApiError(403, LOCK_FORBIDDEN);
    const [profile] = await tx<PlainObject[]>`SELECT * FROM "company_profile" WHERE "id" = ${ctx.companyId!}`;
    if (!profile || isBlank(profile.schemeName) || isBlank(profile.registrationNumber)) {
      throw new ApiError(422, REGISTRATION_INCOMPLETE);
    }
    if (row.lockReferenceNumber) {
      return {
        lockReferenceNumber: row.lockReferenceNumber as string,
        contractorDetails: storedContractor(row),
        completedAt: row.completedAt as string,
        alreadyLocked: true,
      };
    }
    if (target.code === 'EICR') {
      const missing = getMissingEicrRequiredDetails(row, skipped);
      if (missing.length > 0) {
        throw new ApiError(422, {
          code: REQUIRED_DETAILS_CODE,
          message: REQUIRED_DETAILS_MESSAGE,
          issues: missing.map((d) => ({id: d.id, title: d.title, part: d.part, message: d.message})),
        });
      }
    }

    if (target.table === 'el_logbook_reports') await checkLogbookVisit(tx, row);

    const now = new Date();
    const completedAt = now.toISOString();
    let reference = '';
    // The unique index settles a clash; a clash in 40 random bits is rare enough that a few tries suffice.
    for (let attempt = 0; attempt < 5 && !reference; attempt++) {
      const candidate = newLockReference(target.code, now);
      const inserted = await tx`
        INSERT INTO "lock_history" ("id", "applicationId", "action", "referenceNumber", "userId", "timestamp")
        VALUES (${randomUUID()}, ${request.reportId}, 'lock', ${candidate}, ${ctx.sub}, ${completedAt})
        ON CONFLICT ("referenceNumber") WHERE "action" = 'lock' AND "referenceNumber" IS NOT NULL DO NOTHING
        RETURNING 1`;
      if (inserted.length > 0) reference = candidate;
    }
    if (!reference) throw new Error('Could not issue a unique lock reference.');

    const snapshot = contractorSnapshot(profile);
    const [updated] = await tx<PlainObject[]>`
      UPDATE ${tx(target.table)} SET
        "lockReferenceNumber" = ${reference},
        "completedAt" = ${completedAt},
        "updatedAt" = ${completedAt},
        "part1_details" = jsonb_set(
          CASE WHEN jsonb_typeof("part1_details") = 'object' THEN "part1_details" ELSE '{}'::jsonb END,
          '{contractorDetails}', ${JSON.stringify(snapshot)}::text::jsonb)
      WHERE "id" = ${request.reportId}
      RETURNING "part1_details"`;
    if (target.table === 'el_logbook_reports') {
      const issued = await logbookSnapshot(tx, request.reportId);
      await tx`UPDATE "el_logbook_reports" SET "issued_snapshot" = ${JSON.stringify(issued)}::text::jsonb
               WHERE "id" = ${request.reportId}`;
    }
    return {lockReferenceNumber: reference, contractorDetails: storedContractor(updated!), completedAt, alreadyLocked: false};
  });
}

interface UnlockResult {
  lockReferenceNumber: null;
  completedAt: null;
  wasLocked: boolean;
}

async function unlockReport(sql: Sql, ctx: SyncAuthContext, request: z.infer<typeof unlockBody>): Promise<UnlockResult> {
  const target = targetOf(request.reportType);
  return sql.begin(async (tx) => {
    const row = await lockedRow(tx, target, request.reportId, ctx.companyId);
    if (!roleHasPermission(ctx.role, 'lock_certificate')) throw new ApiError(403, UNLOCK_FORBIDDEN);
    if (!row.lockReferenceNumber) return {lockReferenceNumber: null, completedAt: null, wasLocked: false};
    const now = new Date().toISOString();
    // The contractor snapshot stays: it records who issued the certificate last.
    await tx`
      UPDATE ${tx(target.table)} SET "lockReferenceNumber" = NULL, "completedAt" = NULL, "updatedAt" = ${now}
      WHERE "id" = ${request.reportId}`;
    if (target.table === 'el_logbook_reports') {
      await tx`UPDATE "el_logbook_reports" SET "issued_snapshot" = NULL WHERE "id" = ${request.reportId}`;
    }
    await tx`
      INSERT INTO "lock_history" ("id", "applicationId", "action", "referenceNumber", "userId", "timestamp")
      VALUES (${randomUUID()}, ${request.reportId}, 'unlock', ${row.lockReferenceNumber as string}, ${ctx.sub}, ${now})`;
    return {lockReferenceNumber: null, completedAt: null, wasLocked: true};
  });
}

export interface ReportRoutesOptions {
  sql: Sql;
  tokens: TokenService;
}

/** Issuing and withdrawing certificates: the server owns the reference, the time and the checks. */
export async function reportRoutes(app: FastifyInstance, {sql, tokens}: ReportRoutesOptions): Promise<void> {
  const member = (request: FastifyRequest) => syncContextFrom(request, tokens, null, sql);

  app.post('/api/reports/lock', {bodyLimit: BODY_LIMIT}, async (request) => {
    const ctx = await member(request);
    return lockReport(sql, ctx, parseBody(lockBody, request.body));
  });

  app.post('/api/reports/unlock', {bodyLimit: BODY_LIMIT}, async (request) => {
    const ctx = await member(request);
    return unlockReport(sql, ctx, parseBody(unlockBody, request.body));
  });
}
