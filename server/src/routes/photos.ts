import {createHash, randomBytes} from 'node:crypto';
import {mkdir, readFile, rename, rm, writeFile} from 'node:fs/promises';
import {join} from 'node:path';
import multipart from '@fastify/multipart';
import type {FastifyInstance, FastifyReply, FastifyRequest} from 'fastify';
import type postgres from 'postgres';
import {zeroPostgresJS} from '@rocicorp/zero/server/adapters/postgresjs';
import {z} from 'zod';
import type {ServerConfig} from '../config/config.ts';
import type {Sql} from '../db/pool.ts';
import {ApiError} from '../http/errors.ts';
import {parseWith} from '../http/validate.ts';
import type {TokenService} from '../auth/tokens.ts';
import {bearerBeforeBody} from '../http/bodyLimits.ts';
import {requireMember} from '../accounts/member.ts';
import {IMAGE_EXTENSIONS, imageTypeOf, type ImageType} from '../accounts/assetStore.ts';
import type {SyncAuthContext} from '../../../web/data/authContext.ts';
import {applyReadPermissions, ruleListCondition, TABLE_PERMISSIONS} from '../../../web/data/permissions.ts';
import {queryBuilder, syncSchema, type TableName} from '../../../web/data/schema.ts';
import {reportLockKey} from '../../../web/data/rowMutator.ts';
import {
  LIGHTING_PHOTO_PREFIX,
  OBSERVATION_PHOTO_PREFIX,
  PHOTO_IDENTITY_OTHER_IMAGE,
  PHOTO_IDENTITY_OTHER_OBSERVATION,
  patPhotoPath,
  type PhotoAttachAck,
  type PhotoUploadStatus,
} from '../../../web/offline/rules/photoProtocol.ts';

export const PHOTO_MAX_BYTES = 20 * 1024 * 1024;
export const PHOTO_TOO_LARGE = 'Photo is too large.';
export const PHOTO_WRONG_TYPE = 'Photo must be a JPEG, PNG or WebP image.';
export const PHOTO_ROLE_REFUSED = 'Your role cannot change observation photos.';
export const CERTIFICATE_LOCKED = 'This certificate is locked.';
export const OBSERVATION_NOT_FOUND = 'Observation not found.';
export const LIGHTING_NOT_FOUND = 'Lighting record not found.';
export const PAT_REPORT_NOT_FOUND = 'PAT report not found.';
export const PAT_APPLIANCE_NOT_SAVED = 'The appliance is not in the saved PAT report yet.';
export const PHOTO_EDIT_REFUSED = 'You cannot change photos of this certificate.';
/** Room for the form fields and framing around the largest photo. */
const MULTIPART_OVERHEAD = 256 * 1024;

// The ids a device makes for its photos, and the server's own row ids, are
// short tokens; anything else never reaches a query or a file name.
const id = z.string().min(1).max(200);
// A Builder note's photo names its report and note, so its id is the longest.
const localId = z.string().regex(/^[A-Za-z0-9_-]{1,255}$/);
const text = (max: number) => z.string().max(max).optional();

const statusParams = z.object({localId});
const statusQuery = z.object({reportId: id, observationId: id});
const attachFields = z.object({
  reportId: id,
  observationId: id,
  localPhotoId: localId,
  observationItemNo: text(50),
  observationCode: text(20),
  observationLocation: text(500),
  observationTextPreview: text(2000),
});
const detachBody = z.object({reportId: id, observationId: id, url: z.string().min(1).max(500)});
const lightingFields = z.object({targetType: z.enum(['lighting-fault', 'lighting-repair']), targetId: id, localPhotoId: localId});
const patParams = z.object({reportId: id, applianceId: id, localId});
const keyParams = z.object({key: z.string().regex(/^[A-Za-z0-9_-]{8,64}\.(jpg|png|webp)$/)});

type Tx = postgres.TransactionSql<Record<string, never>>;
type Target = 'observation' | 'lighting-fault' | 'lighting-repair' | 'pat-asset';

interface UploadRow {
  company_id: string;
  local_id: string;
  target_type: Target;
  target_id: string;
  report_id: string | null;
  object_key: string;
  url: string;
  content_type: ImageType;
  sha256: string;
}

interface ReceivedPhoto {
  fields: Record<string, string>;
  bytes: Buffer;
  type: ImageType;
  sha256: string;
}

interface PhotoRouteOptions {
  sql: Sql;
  tokens: TokenService;
  config: ServerConfig;
}

/** A rule-checked read: the shared read rules (and a write rule list when given) decide, as in a sync write. */
interface RuleReader {
  readable(table: TableName, rowId: string, writeRules?: 'update'): Promise<Record<string, unknown> | undefined>;
}

const photoList = (value: unknown): string[] => (Array.isArray(value) ? value.filter((p): p is string => typeof p === 'string') : []);

/** Keeps the first of each reference, so a replaced local reference never shows its photo twice. */
function unique(list: readonly string[]): string[] {
  return [...new Set(list)];
}

/**
 * Whether the saved report holds an appliance row with that id, in any building table. The
 * last-changed table's copy (`appliance_schedule`) is searched too, for records written
 * before building tables existed. Only rows count: a table's or a photo's id is no appliance.
 */
function hasAppliance(report: {appliance_schedule?: unknown; appliance_schedule_tables?: unknown}, applianceId: string): boolean {
  const rowsOf = (list: unknown): unknown[] => (Array.isArray(list) ? list : []);
  const tableRows = rowsOf(report.appliance_schedule_tables).flatMap((table) => rowsOf((table as {rows?: unknown} | null)?.rows));
  return [...rowsOf(report.appliance_schedule), ...tableRows].some((row) => (row as {id?: unknown} | null)?.id === applianceId);
}

export async function photoRoutes(app: FastifyInstance, opts: PhotoRouteOptions): Promise<void> {
  const {sql, tokens, config} = opts;
  const db = zeroPostgresJS(syncSchema, sql as never);
  const folder = join(config.dataDir, 'uploads');

  await app.register(multipart, {limits: {fileSize: PHOTO_MAX_BYTES, files: 1, fields: 16, fieldSize: 4096}});

  const member = async (request: FastifyRequest): Promise<SyncAuthContext & {companyId: string; sub: string}> => {
    const {account} = await requireMember(request, tokens, sql);
    return {sub: account.id, name: account.name ?? '', companyId: account.companyId, role: account.role};
  };

  /** One transaction with the shared read rules available, as a sync write to the same rows sees them. */
  async function inTransaction<T>(ctx: SyncAuthContext, work: (tx: Tx, rules: RuleReader) => Promise<T>): Promise<T> {
    return db.transaction(async (ztx) => {
      const tx = ztx.dbTransaction.wrappedTransaction as unknown as Tx;
      const rules: RuleReader = {
        async readable(table, rowId, writeRules) {
          type Q = {where(...a: unknown[]): Q; one(): unknown};
          let q = (applyReadPermissions(table, queryBuilder[table], ctx) as unknown as Q).where('id', rowId);
          if (writeRules) {
            const list = TABLE_PERMISSIONS[table].row.update.preMutation;
            q = q.where((eb: never) => ruleListCondition(list, ctx, eb));
          }
          return (await ztx.run(q.one() as never)) as Record<string, unknown> | undefined;
        },
      };
      return work(tx, rules);
    });
  }

  const lockReport = (tx: Tx, reportId: string) => tx`SELECT pg_advisory_xact_lock(hashtextextended(${reportLockKey(reportId)}, 0))`;

  const storedUpload = async (tx: Tx | Sql, companyId: string, photoId: string, forUpdate = false): Promise<UploadRow | undefined> => {
    const rows = forUpdate
      ? await tx<UploadRow[]>`SELECT * FROM kelvanor_private.photo_uploads WHERE company_id = ${companyId} AND local_id = ${photoId} FOR UPDATE`
      : await tx<UploadRow[]>`SELECT * FROM kelvanor_private.photo_uploads WHERE company_id = ${companyId} AND local_id = ${photoId}`;
    return rows[0];
  };

  /** Files are written beside their place and renamed, so a reader never sees half an image. */
  async function writeBytes(companyId: string, key: string, bytes: Buffer): Promise<void> {
    const dir = join(folder, companyId);
    await mkdir(dir, {recursive: true});
    const partial = join(dir, `.${key}.${randomBytes(6).toString('hex')}.part`);
    await writeFile(partial, bytes);
    await rename(partial, join(dir, key));
  }

  const readBytes = (companyId: string, key: string) => readFile(join(folder, companyId, key)).catch(() => null);

  /**
   * Stores a new photo row and its bytes inside the caller's transaction. The
   * file goes first; should the transaction fail afterwards it is removed, so
   * no row ever points at a missing file.
   */
  async function storeNew(
    tx: Tx,
    ctx: {sub: string; companyId: string},
    photo: ReceivedPhoto,
    target: {type: Target; id: string; reportId: string | null; photoId: string; url?: string},
  ): Promise<UploadRow> {
    const key = `${randomBytes(18).toString('base64url')}.${IMAGE_EXTENSIONS[photo.type]}`;
    const url = target.url ?? (target.type === 'observation' ? OBSERVATION_PHOTO_PREFIX : LIGHTING_PHOTO_PREFIX) + key;
    await writeBytes(ctx.companyId, key, photo.bytes);
    try {
      const [row] = await tx<UploadRow[]>`
        INSERT INTO kelvanor_private.photo_uploads
          (company_id, local_id, target_type, target_id, report_id, object_key, url, content_type, byte_size, sha256, uploaded_by)
        VALUES (${ctx.companyId}, ${target.photoId}, ${target.type}, ${target.id}, ${target.reportId}, ${key}, ${url},
                ${photo.type}, ${photo.bytes.byteLength}, ${photo.sha256}, ${ctx.sub})
        RETURNING *`;
      return row!;
    } catch (error) {
      await rm(join(folder, ctx.companyId, key), {force: true});
      throw error;
    }
  }

  /** The one file of the form and its text fields; size and type are checked on the bytes themselves. */
  async function receivePhoto(request: FastifyRequest): Promise<ReceivedPhoto> {
    if (!request.isMultipart()) throw new ApiError(415, 'Send the photo as a form with the field "file".');
    const fields: Record<string, string> = {};
    let bytes: Buffer | null = null;
    try {
      for await (const part of request.parts()) {
        if (part.type === 'file') {
          if (part.fieldname !== 'file' || bytes) {
            await part.toBuffer();
            throw new ApiError(400, 'Send one photo in the field "file".');
          }
          bytes = await part.toBuffer();
        } else if (typeof part.value === 'string') {
          fields[part.fieldname] = part.value;
        }
      }
    } catch (error) {
      if (error instanceof ApiError) throw error;
      const code = (error as {code?: string}).code;
      if (code === 'FST_REQ_FILE_TOO_LARGE') throw new ApiError(413, PHOTO_TOO_LARGE);
      if (code === 'FST_FILES_LIMIT') throw new ApiError(400, 'Send one photo in the field "file".');
      throw new ApiError(400, 'The form could not be read.');
    }
    if (!bytes) throw new ApiError(400, 'Send the photo as a form with the field "file".');
    const type = imageTypeOf(bytes);
    if (!type) throw new ApiError(415, PHOTO_WRONG_TYPE);
    return {fields, bytes, type, sha256: createHash('sha256').update(bytes).digest('hex')};
  }

  /**
   * The EICR and observation a photo change is for, under the report's
   * advisory lock (the key the shared mutators take for every row of the
   * report, so a sync batch on this observation runs before or after, never
   * between). A report the member cannot read answers as absent.
   */
  async function observationForChange(tx: Tx, rules: RuleReader, ctx: SyncAuthContext, reportId: string, observationId: string) {
    await lockReport(tx, reportId);
    if (ctx.role === 'office_staff') throw new ApiError(403, PHOTO_ROLE_REFUSED);
    const report = await rules.readable('eicr_reports', reportId);
    if (!report) throw new ApiError(404, OBSERVATION_NOT_FOUND);
    if (!(await rules.readable('eicr_reports', reportId, 'update'))) throw new ApiError(403, PHOTO_EDIT_REFUSED);
    if (report.lockReferenceNumber) throw new ApiError(409, CERTIFICATE_LOCKED);
    const [observation] = await tx<{id: string; photos: unknown}[]>`
      SELECT "id", "photos" FROM "report_observations" WHERE "id" = ${observationId} AND "reportId" = ${reportId} FOR UPDATE`;
    return observation;
  }

  const setPhotos = (tx: Tx, observationId: string, photos: string[]) =>
    tx`UPDATE "report_observations" SET "photos" = ${tx.json(photos)} WHERE "id" = ${observationId}`;

  const sameObservation = (row: UploadRow, reportId: string, observationId: string) =>
    row.target_type === 'observation' && row.target_id === observationId && row.report_id === reportId;

  // ---- observation photos ----------------------------------------------------------------

  app.get('/api/assets/observation-photo-status/:localId', async (request, reply): Promise<PhotoUploadStatus> => {
    const ctx = await member(request);
    const {localId: photoId} = parseWith(statusParams, request.params);
    const {reportId, observationId} = parseWith(statusQuery, request.query);
    reply.header('Cache-Control', 'no-store');
    if (ctx.role === 'office_staff') throw new ApiError(403, PHOTO_ROLE_REFUSED);
    return inTransaction(ctx, async (tx, rules) => {
      const answer = {localPhotoId: photoId, observationId, reportId};
      const upload = await storedUpload(tx, ctx.companyId, photoId);
      if (upload && !sameObservation(upload, reportId, observationId)) throw new ApiError(409, PHOTO_IDENTITY_OTHER_OBSERVATION);
      const report = await rules.readable('eicr_reports', reportId);
      const [observation] = report
        ? await tx<{photos: unknown}[]>`SELECT "photos" FROM "report_observations" WHERE "id" = ${observationId} AND "reportId" = ${reportId}`
        : [];
      if (!report) return {...answer, status: 'unlinked'};
      const photos = photoList(observation?.photos);
      if (upload) {
        return photos.includes(upload.url) ? {...answer, status: 'attached', url: upload.url, photos} : {...answer, status: 'detached', url: upload.url};
      }
      return {...answer, status: observation && photos.includes(`local:${photoId}`) ? 'not-uploaded' : 'unlinked'};
    });
  });

  app.post(
    '/api/assets/attach-observation-photo',
    {bodyLimit: PHOTO_MAX_BYTES + MULTIPART_OVERHEAD, onRequest: bearerBeforeBody(tokens)},
    async (request): Promise<PhotoAttachAck> => {
      const ctx = await member(request);
      const photo = await receivePhoto(request);
      const fields = parseWith(attachFields, photo.fields);
      const {reportId, observationId, localPhotoId: photoId} = fields;
      return inTransaction(ctx, async (tx, rules) => {
        const observation = await observationForChange(tx, rules, ctx, reportId, observationId);
        if (!observation) throw new ApiError(404, OBSERVATION_NOT_FOUND);
        let upload = await storedUpload(tx, ctx.companyId, photoId, true);
        if (upload && (!sameObservation(upload, reportId, observationId) || upload.sha256 !== photo.sha256)) {
          throw new ApiError(409, PHOTO_IDENTITY_OTHER_IMAGE);
        }
        upload ??= await storeNew(tx, ctx, photo, {type: 'observation', id: observationId, reportId, photoId});
        const before = photoList(observation.photos);
        const localRef = `local:${photoId}`;
        let photos = before;
        // Only a reference the row asks for is replaced; a photo the user removed stays out.
        if (before.includes(localRef)) {
          photos = unique(before.map((p) => (p === localRef ? upload.url : p)));
          await setPhotos(tx, observationId, photos);
        }
        const status = photos.includes(upload.url) ? 'attached' : 'detached';
        request.log.info({reportId, observationId, status}, '[Photos] observation photo attached');
        return {url: upload.url, key: upload.object_key, photos, status};
      });
    },
  );

  app.post('/api/assets/detach-observation-photo', async (request) => {
    const ctx = await member(request);
    const {reportId, observationId, url} = parseWith(detachBody, request.body);
    return inTransaction(ctx, async (tx, rules) => {
      const observation = await observationForChange(tx, rules, ctx, reportId, observationId);
      if (!observation) throw new ApiError(404, OBSERVATION_NOT_FOUND);
      const [upload] = await tx<UploadRow[]>`SELECT * FROM kelvanor_private.photo_uploads WHERE company_id = ${ctx.companyId} AND url = ${url}`;
      const before = photoList(observation.photos);
      // A duplicated report's observation lists the original's photo: it may drop it from
      // its own list, which leaves the stored image and the original's reference alone.
      if (upload && !sameObservation(upload, reportId, observationId) && !before.includes(url)) throw new ApiError(404, 'Photo not found.');
      const photos = before.filter((p) => p !== url);
      if (photos.length !== before.length) await setPhotos(tx, observationId, photos);
      return {status: 'detached' as const, url, photos};
    });
  });

  // ---- lighting photos -------------------------------------------------------------------

  /** The fault or repair, when the member may read and change it, and its logbook visit is not locked. */
  async function lightingTarget(tx: Tx, rules: RuleReader, type: 'lighting-fault' | 'lighting-repair', targetId: string, forWrite: boolean) {
    const table = type === 'lighting-fault' ? 'el_lighting_faults' : 'el_lighting_repairs';
    const row = await rules.readable(table, targetId, forWrite ? 'update' : undefined);
    if (!row) throw new ApiError(404, LIGHTING_NOT_FOUND);
    if (forWrite && typeof row.reportId === 'string') {
      const [visit] = await tx<{lockReferenceNumber: string | null}[]>`SELECT "lockReferenceNumber" FROM "el_logbook_reports" WHERE "id" = ${row.reportId}`;
      if (visit?.lockReferenceNumber) throw new ApiError(409, CERTIFICATE_LOCKED);
    }
    return row;
  }

  const lightingAnswer = (row: UploadRow) => ({url: row.url, localPhotoId: row.local_id, targetType: row.target_type, targetId: row.target_id});

  app.get('/api/assets/lighting-photo-status/:localId', async (request, reply) => {
    const ctx = await member(request);
    const {localId: photoId} = parseWith(statusParams, request.params);
    reply.header('Cache-Control', 'no-store');
    return inTransaction(ctx, async (tx, rules) => {
      const upload = await storedUpload(tx, ctx.companyId, photoId);
      if (!upload || (upload.target_type !== 'lighting-fault' && upload.target_type !== 'lighting-repair')) throw new ApiError(404, 'Not Found');
      await lightingTarget(tx, rules, upload.target_type, upload.target_id, false).catch(() => {
        throw new ApiError(404, 'Not Found');
      });
      return lightingAnswer(upload);
    });
  });

  app.post('/api/assets/attach-lighting-photo', {bodyLimit: PHOTO_MAX_BYTES + MULTIPART_OVERHEAD, onRequest: bearerBeforeBody(tokens)}, async (request) => {
    const ctx = await member(request);
    const photo = await receivePhoto(request);
    const {targetType, targetId, localPhotoId: photoId} = parseWith(lightingFields, photo.fields);
    return inTransaction(ctx, async (tx, rules) => {
      const target = await lightingTarget(tx, rules, targetType, targetId, true);
      const upload = await storedUpload(tx, ctx.companyId, photoId, true);
      if (upload) {
        if (upload.target_type !== targetType || upload.target_id !== targetId || upload.sha256 !== photo.sha256) {
          throw new ApiError(409, PHOTO_IDENTITY_OTHER_IMAGE);
        }
        return lightingAnswer(upload);
      }
      const reportId = typeof target.reportId === 'string' ? target.reportId : null;
      return lightingAnswer(await storeNew(tx, ctx, photo, {type: targetType, id: targetId, reportId, photoId}));
    });
  });

  // ---- PAT appliance photos --------------------------------------------------------------

  app.put(
    '/api/assets/pat-photo/:reportId/:applianceId/:localId',
    {bodyLimit: PHOTO_MAX_BYTES + MULTIPART_OVERHEAD, onRequest: bearerBeforeBody(tokens)},
    async (request) => {
      const ctx = await member(request);
      const {reportId, applianceId, localId: photoId} = parseWith(patParams, request.params);
      const photo = await receivePhoto(request);
      return inTransaction(ctx, async (tx, rules) => {
        await lockReport(tx, reportId);
        const report = await rules.readable('pat_testing_reports', reportId);
        if (!report) throw new ApiError(404, PAT_REPORT_NOT_FOUND);
        const receipt = {id: photoId, assetId: applianceId, reportId};
        const upload = await storedUpload(tx, ctx.companyId, photoId, true);
        if (upload) {
          if (upload.target_type !== 'pat-asset' || upload.target_id !== applianceId || upload.report_id !== reportId) {
            throw new ApiError(409, PHOTO_IDENTITY_OTHER_IMAGE);
          }
          return receipt;
        }
        if (ctx.role === 'office_staff' || !(await rules.readable('pat_testing_reports', reportId, 'update'))) throw new ApiError(403, PHOTO_EDIT_REFUSED);
        if (report.lockReferenceNumber) throw new ApiError(409, CERTIFICATE_LOCKED);
        if (!hasAppliance(report, applianceId)) throw new ApiError(409, PAT_APPLIANCE_NOT_SAVED);
        await storeNew(tx, ctx, photo, {type: 'pat-asset', id: applianceId, reportId, photoId, url: patPhotoPath(reportId, applianceId, photoId)});
        return receipt;
      });
    },
  );

  // ---- serving stored photos -------------------------------------------------------------

  async function serve(reply: FastifyReply, companyId: string, upload: UploadRow | undefined) {
    const bytes = upload ? await readBytes(companyId, upload.object_key) : null;
    if (!upload || !bytes) throw new ApiError(404, 'Not Found');
    return reply
      .header('Content-Type', upload.content_type)
      .header('Cache-Control', 'private, max-age=31536000, immutable')
      .header('X-Content-Type-Options', 'nosniff')
      .send(bytes);
  }

  /** The photo row behind an address, when the member may read the row it belongs to; anything else is absent. */
  async function readableUpload(ctx: SyncAuthContext & {companyId: string}, where: {key: string} | {photoId: string; reportId: string; applianceId: string}) {
    return inTransaction(ctx, async (tx, rules) => {
      const [upload] =
        'key' in where
          ? await tx<UploadRow[]>`SELECT * FROM kelvanor_private.photo_uploads WHERE company_id = ${ctx.companyId} AND object_key = ${where.key}`
          : await tx<UploadRow[]>`SELECT * FROM kelvanor_private.photo_uploads WHERE company_id = ${ctx.companyId} AND local_id = ${where.photoId}
                                  AND target_type = 'pat-asset' AND report_id = ${where.reportId} AND target_id = ${where.applianceId}`;
      if (!upload) return undefined;
      const table: TableName =
        upload.target_type === 'observation'
          ? 'eicr_reports'
          : upload.target_type === 'pat-asset'
            ? 'pat_testing_reports'
            : upload.target_type === 'lighting-fault'
              ? 'el_lighting_faults'
              : 'el_lighting_repairs';
      const rowId = upload.target_type === 'observation' || upload.target_type === 'pat-asset' ? upload.report_id! : upload.target_id;
      return (await rules.readable(table, rowId)) ? upload : undefined;
    });
  }

  app.get('/api/assets/observation/:key', async (request, reply) => {
    const ctx = await member(request);
    const parsed = keyParams.safeParse(request.params);
    const upload = parsed.success ? await readableUpload(ctx, {key: parsed.data.key}) : undefined;
    return serve(reply, ctx.companyId, upload?.target_type === 'observation' ? upload : undefined);
  });

  app.get('/api/assets/lighting/:key', async (request, reply) => {
    const ctx = await member(request);
    const parsed = keyParams.safeParse(request.params);
    const upload = parsed.success ? await readableUpload(ctx, {key: parsed.data.key}) : undefined;
    return serve(reply, ctx.companyId, upload && upload.target_type !== 'observation' && upload.target_type !== 'pat-asset' ? upload : undefined);
  });

  app.get('/api/assets/pat-photo/:reportId/:applianceId/:localId', async (request, reply) => {
    const ctx = await member(request);
    const parsed = patParams.safeParse(request.params);
    const upload = parsed.success
      ? await readableUpload(ctx, {photoId: parsed.data.localId, reportId: parsed.data.reportId, applianceId: parsed.data.applianceId})
      : undefined;
    return serve(reply, ctx.companyId, upload);
  });
}
