import {createCipheriv, createHash, randomBytes, randomUUID} from 'node:crypto';
import {mkdirSync, renameSync, rmSync, writeFileSync} from 'node:fs';
import {dirname, join, resolve, sep} from 'node:path';
import type {FastifyError, FastifyInstance} from 'fastify';
import type {TokenService} from '../auth/tokens.ts';
import {readOrCreateSecret} from '../config/secrets.ts';
import type {Sql} from '../db/pool.ts';
import {ApiError} from '../http/errors.ts';
import {syncContextFrom} from '../sync/context.ts';
import {RECOVERY_STORAGE_FULL_MESSAGE, type SyncIssuesReceipt} from '../../../web/offline/rules/recoveryCopyFormat.ts';

/** A backup of up to 50 MiB of photo bytes, base64-encoded, plus its drafts and journal. */
export const SYNC_ISSUES_BODY_LIMIT = 75 * 1024 * 1024;
export const BACKUP_TOO_LARGE = 'Recovery backup exceeds the upload limit.';
export const RECOVERY_STORAGE_FULL = RECOVERY_STORAGE_FULL_MESSAGE;
export const BACKUP_NOT_FOUND = 'Recovery backup not found.';
/** How long a backup is kept once its device has dealt with the work in it. */
export const RESOLVED_BACKUP_RETENTION_DAYS = 90;

export interface ReportRecoveryOptions {
  sql: Sql;
  tokens: TokenService;
  dataDir: string;
  /** Bytes of backups kept per member and per company; an upload past either is refused. */
  quota: {memberBytes: number; companyBytes: number};
}

interface StoredRow {
  checksum: string;
  user_id: string;
  company_id: string;
  object_key: string;
  complete: boolean;
  stored_at: Date;
}

const receiptOf = (row: StoredRow): SyncIssuesReceipt => ({
  stored: true,
  archiveId: row.checksum,
  checksum: row.checksum,
  userId: row.user_id,
  companyId: row.company_id,
  backupOnly: true,
  complete: row.complete,
  objectKey: row.object_key,
  storedAt: row.stored_at.toISOString(),
});

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const isEmptyList = (v: unknown) => v === undefined || (Array.isArray(v) && v.length === 0);

/** The backup's bundle says what it could not include; only a bundle without omissions is complete. */
function parseBackup(bytes: Buffer): {owner: {userId: unknown; companyId: unknown}; complete: boolean} {
  let value: unknown;
  try {
    value = JSON.parse(bytes.toString('utf8'));
  } catch {
    throw new ApiError(400, 'Invalid recovery backup.');
  }
  if (
    !isObject(value) ||
    value.format !== 'kelvanor-sync-issues-v1' ||
    value.purpose !== 'automatic-recovery-fallback' ||
    !isObject(value.owner) ||
    !isObject(value.bundle) ||
    !Array.isArray(value.bundle.omissions)
  ) {
    throw new ApiError(400, 'Invalid recovery backup.');
  }
  return {
    owner: {userId: value.owner.userId, companyId: value.owner.companyId},
    complete: value.bundle.omissions.length === 0 && isEmptyList(value.bundle.assetOmissions),
  };
}

/** AES-256-GCM under a key of the data folder: 12 bytes IV, 16 bytes tag, then the ciphertext. */
function seal(key: Buffer, plain: Buffer): Buffer {
  const iv = randomBytes(12);
  const cipher = createCipheriv('aes-256-gcm', key, iv);
  const body = Buffer.concat([cipher.update(plain), cipher.final()]);
  return Buffer.concat([iv, cipher.getAuthTag(), body]);
}

function writeAtomically(path: string, bytes: Buffer): void {
  mkdirSync(dirname(path), {recursive: true, mode: 0o700});
  const temporary = `${path}.${randomUUID()}.tmp`;
  try {
    writeFileSync(temporary, bytes, {mode: 0o600, flag: 'wx'});
    renameSync(temporary, path);
  } catch (error) {
    rmSync(temporary, {force: true});
    throw error;
  }
}

/**
 * Server copies of saved work that the sync server refused: the client sends
 * the backup, named by the SHA-256 of its exact bytes, and keeps its local
 * work until the receipt confirms this copy.
 */
export async function reportRecoveryRoutes(app: FastifyInstance, opts: ReportRecoveryOptions): Promise<void> {
  const root = resolve(opts.dataDir);
  let key: Buffer | null = null;
  // Made on the first backup, so a server that never receives one needs no key.
  const backupKey = () => (key ??= createHash('sha256').update(readOrCreateSecret(opts.dataDir, 'recovery-backup-key').value).digest());

  // The checksum covers the bytes as sent, so the body is kept raw, never re-serialised:
  // this route's scope replaces the app's checked JSON parser with a raw one.
  app.removeContentTypeParser('application/json');
  app.addContentTypeParser('application/json', {parseAs: 'buffer', bodyLimit: SYNC_ISSUES_BODY_LIMIT}, (_request, body, done) => done(null, body));

  app.setErrorHandler((error: FastifyError | ApiError, _request, reply) => {
    if (error instanceof ApiError) throw error;
    if (error.code === 'FST_ERR_CTP_BODY_TOO_LARGE' || error.statusCode === 413) {
      return reply.code(413).send({detail: BACKUP_TOO_LARGE});
    }
    throw error;
  });

  const quotaLock = (tx: Sql, companyId: string) => tx`SELECT pg_advisory_xact_lock(hashtextextended(${'kelvanor-recovery-quota:' + companyId}, 0))`;
  const fileOf = (objectKey: string) => {
    const path = resolve(join(root, objectKey));
    if (!path.startsWith(join(root, 'sync-issues') + sep)) throw new ApiError(400, 'Invalid recovery backup.');
    return path;
  };

  // Resolved backups past their keeping time go before the quota is counted,
  // so a full store frees that space first. Unresolved ones are never touched.
  const expireResolved = (companyId: string) =>
    opts.sql.begin(async (tx) => {
      await quotaLock(tx, companyId);
      const gone = await tx<{object_key: string}[]>`
        WITH gone AS (
          DELETE FROM kelvanor_private.sync_issue_backups
          WHERE company_id = ${companyId} AND resolved_at < now() - make_interval(days => ${RESOLVED_BACKUP_RETENTION_DAYS})
          RETURNING object_key, resolved_at
        )
        SELECT object_key FROM gone ORDER BY resolved_at`;
      // Inside the transaction: a file that cannot be removed keeps its row, so its space stays counted until a later try frees it.
      for (const row of gone) rmSync(fileOf(row.object_key), {force: true});
    });

  const checksumOf = (params: {checksum: string}) => {
    if (!/^[0-9a-f]{64}$/.test(params.checksum)) throw new ApiError(400, 'Invalid backup checksum.');
    return params.checksum;
  };

  // The device says it has dealt with the work of a backup it uploaded; only
  // the member who uploaded it can, and the first moment counts.
  app.post<{Params: {checksum: string}}>('/api/report-recovery/sync-issues/:checksum/resolve', async (request) => {
    const ctx = await syncContextFrom(request, opts.tokens, null, opts.sql);
    const checksum = checksumOf(request.params);
    if (!ctx.companyId) throw new ApiError(404, BACKUP_NOT_FOUND);
    const [row] = await opts.sql<{checksum: string; resolved_at: Date}[]>`
      UPDATE kelvanor_private.sync_issue_backups SET resolved_at = coalesce(resolved_at, now())
      WHERE company_id = ${ctx.companyId} AND user_id = ${ctx.sub} AND checksum = ${checksum}
      RETURNING checksum, resolved_at`;
    if (!row) throw new ApiError(404, BACKUP_NOT_FOUND);
    return {checksum: row.checksum, resolvedAt: row.resolved_at.toISOString()};
  });

  app.put<{Params: {checksum: string}}>('/api/report-recovery/sync-issues/:checksum', {bodyLimit: SYNC_ISSUES_BODY_LIMIT}, async (request) => {
    const ctx = await syncContextFrom(request, opts.tokens, null, opts.sql);
    const checksum = checksumOf(request.params);
    const bytes = Buffer.isBuffer(request.body) ? request.body : Buffer.alloc(0);
    if (createHash('sha256').update(bytes).digest('hex') !== checksum) {
      throw new ApiError(400, 'Recovery backup checksum does not match its contents.');
    }
    const backup = parseBackup(bytes);
    if (!ctx.companyId || backup.owner.userId !== ctx.sub || backup.owner.companyId !== ctx.companyId) {
      throw new ApiError(403, 'Recovery backup owner does not match the signed-in account.');
    }
    const userId = ctx.sub;
    const companyId = ctx.companyId;
    const find = () => opts.sql<StoredRow[]>`
        SELECT checksum, user_id, company_id, object_key, complete, stored_at FROM kelvanor_private.sync_issue_backups
        WHERE company_id = ${companyId} AND user_id = ${userId} AND checksum = ${checksum}`;
    // The same work sent again is relied on again: it is no longer resolved, so it is not expired.
    const [existing] = await opts.sql<StoredRow[]>`
        UPDATE kelvanor_private.sync_issue_backups SET resolved_at = NULL
        WHERE company_id = ${companyId} AND user_id = ${userId} AND checksum = ${checksum}
        RETURNING checksum, user_id, company_id, object_key, complete, stored_at`;
    if (existing) return receiptOf(existing);

    const objectKey = `sync-issues/${encodeURIComponent(companyId)}/${encodeURIComponent(userId)}/${checksum}.json.enc`;
    const path = fileOf(objectKey);
    // A cleanup that fails leaves its rows counted; the upload itself goes on.
    await expireResolved(companyId).catch((error: unknown) => request.log.warn({err: error}, '[Recovery] resolved backups could not be expired'));
    const inserted = await opts.sql.begin(async (tx) => {
      // Uploads of one company line up here, so parallel ones cannot all pass the count.
      await quotaLock(tx, companyId);
      const [used] = await tx<{member: string; company: string}[]>`
        SELECT coalesce(sum(bytes) FILTER (WHERE user_id = ${userId}), 0)::text AS member, coalesce(sum(bytes), 0)::text AS company
        FROM kelvanor_private.sync_issue_backups WHERE company_id = ${companyId}`;
      if (Number(used!.member) + bytes.length > opts.quota.memberBytes || Number(used!.company) + bytes.length > opts.quota.companyBytes) {
        throw new ApiError(413, RECOVERY_STORAGE_FULL);
      }
      writeAtomically(path, seal(backupKey(), bytes));
      const [row] = await tx<StoredRow[]>`
        INSERT INTO kelvanor_private.sync_issue_backups (checksum, user_id, company_id, object_key, complete, bytes, stored_at)
        VALUES (${checksum}, ${userId}, ${companyId}, ${objectKey}, ${backup.complete}, ${bytes.length}, ${new Date()})
        ON CONFLICT DO NOTHING
        RETURNING checksum, user_id, company_id, object_key, complete, stored_at`;
      return row;
    });
    const row = inserted ?? (await find())[0];
    if (!row) throw new Error('Recovery backup receipt was not recorded.');
    return receiptOf(row);
  });
}
