import {randomUUID} from 'node:crypto';
import {rm} from 'node:fs/promises';
import {join} from 'node:path';
import type {FastifyBaseLogger} from 'fastify';
import {zeroPostgresJS} from '@rocicorp/zero/server/adapters/postgresjs';
import {
  intakeContextSchema,
  intakeResultSchema,
  type IntakeContext,
  type IntakeJob,
  type IntakeJobFeedback,
  type IntakeJobProgress,
  type IntakeResult,
} from '../../../web/ai/intake/schemas.ts';
import type {AM4CertificateType} from '../../../web/ai/intake/catalogue.ts';
import {applyBatch, type BatchArgs} from '../../../web/data/batchMutator.ts';
import type {MutatorTx} from '../../../web/data/rowMutator.ts';
import {syncSchema} from '../../../web/data/schema.ts';
import {planFieldEdits} from '../../../web/offline/rules/savePlanner.ts';
import type {SyncAuthContext} from '../../../web/data/authContext.ts';
import {findAccountById} from '../auth/accounts.ts';
import type {Sql} from '../db/pool.ts';
import type {AudioContainer} from '../ai/transcriber.ts';
import {TranscriptionError} from '../ai/transcriber.ts';
import {CIRCUIT_TEMPLATE_FIELD_PATH} from '../../../web/domain/snippetFields.ts';
import {loadReportDocument, planIntake, type IntakeReportTable} from './apply.ts';
import {IntakeReadError, type IntakeInputKind, type IntakeProvider} from './provider.ts';

// Intake jobs: stored in PostgreSQL, run in the API process two at a time.
// A job's input file lives under <data folder>/intake/<job id> until the job
// ends. Each runner holds an advisory lock for as long as its process lives,
// so a runner that starts can tell the jobs of a dead process (their lock is
// free) from those of a live one in the same cluster.

export const RESTARTED = 'The server restarted while Pilotra was working. No changes were made.';
export const STOPPED = 'Pilotra was stopped before it changed anything.';
export const LOCKED_DURING_JOB = 'This report was locked while Pilotra was working. No changes were made.';
export const ACCESS_LOST = 'You can no longer change this report. No changes were made.';
export const READ_FAILED = 'Pilotra could not read this input. No changes were made.';
export const JOB_RUNNING = 'Pilotra is already updating this report.';

export const JOBS_AT_ONCE = 2;

export interface IntakeJobRow {
  id: string;
  reportId: string;
  reportTable: IntakeReportTable;
  certificateType: AM4CertificateType;
  companyId: string;
  memberId: string;
  state: IntakeJob['state'];
  inputName: string;
  inputKind: IntakeInputKind;
  inputText: string;
  context: IntakeContext;
  replaceExisting: boolean;
  progress: IntakeJobProgress;
  result: IntakeResult | null;
  feedback: IntakeJobFeedback | null;
  error: string | null;
  runner: string;
  createdAt: Date;
  updatedAt: Date;
}

/** The record the client receives; timestamps always by toISOString, which the client compares as text. */
export function jobRecord(row: IntakeJobRow): IntakeJob {
  return {
    id: row.id,
    reportId: row.reportId,
    state: row.state,
    inputName: row.inputName,
    progress: row.progress,
    result: row.result,
    feedback: row.feedback,
    error: row.error,
    createdAt: new Date(row.createdAt).toISOString(),
    updatedAt: new Date(row.updatedAt).toISOString(),
  };
}

const runnerLockKey = (runner: string) => `kelvanor-intake-runner:${runner}`;

export interface NewJob {
  reportId: string;
  reportTable: IntakeReportTable;
  certificateType: AM4CertificateType;
  companyId: string;
  memberId: string;
  inputName: string;
  inputKind: IntakeInputKind;
  inputText: string;
  context: IntakeContext;
  replaceExisting: boolean;
  container?: AudioContainer | 'other';
}

export interface IntakeRunnerOptions {
  sql: Sql;
  provider: IntakeProvider;
  dataDir: string;
  log: FastifyBaseLogger;
  /** A pool of its own for the runner's lifelong lock, so the lock never takes a connection from the requests. */
  lockSql?: Sql;
}

export class IntakeRunner {
  readonly id = randomUUID();
  readonly folder: string;
  private readonly queue: {id: string; container?: AudioContainer | 'other'}[] = [];
  private readonly running = new Map<string, AbortController>();
  private held: Awaited<ReturnType<Sql['reserve']>> | null = null;
  private closed = false;
  private readonly idle = new Set<() => void>();

  constructor(private readonly opts: IntakeRunnerOptions) {
    this.folder = join(opts.dataDir, 'intake');
  }

  fileOf(jobId: string): string {
    return join(this.folder, jobId);
  }

  private retry: NodeJS.Timeout | null = null;
  private started: Promise<void> | null = null;

  /**
   * Takes this runner's lock, then fails the jobs that runners no longer alive
   * left running. The server starts while its database is down, so this keeps
   * trying until it succeeds.
   */
  start(): Promise<void> {
    this.started ??= new Promise((resolve) => {
      const attempt = async () => {
        if (this.closed) return resolve();
        try {
          await this.takeLock();
          await this.recover();
          resolve();
        } catch (error) {
          this.opts.log.warn({err: error}, '[Intake] could not check for unfinished jobs; retrying');
          this.retry = setTimeout(() => void attempt(), 5_000);
        }
      };
      void attempt();
    });
    return this.started;
  }

  private async takeLock(): Promise<void> {
    if (this.held) return;
    const held = await (this.opts.lockSql ?? this.opts.sql).reserve();
    await held`SELECT pg_advisory_lock(hashtextextended(${runnerLockKey(this.id)}, 0))`;
    this.held = held;
  }

  /**
   * The lock's connection closed (the database restarted or dropped it), and
   * the lock went with it. That connection is never used again; the lock is
   * taken anew, retrying until the database answers.
   */
  lockLost(): void {
    if (!this.held) return;
    this.held = null;
    const again = () => {
      if (this.closed) return;
      this.takeLock().catch((error: unknown) => {
        this.opts.log.warn({err: error}, '[Intake] could not take the runner lock again; retrying');
        this.retry = setTimeout(again, 5_000);
      });
    };
    // Not from inside the driver's close handling, which hands a waiting
    // reservation that same connection a second time.
    setImmediate(again);
  }

  async recover(): Promise<void> {
    const {sql} = this.opts;
    const runners = await sql<{runner: string}[]>`
      SELECT DISTINCT "runner" FROM kelvanor_private.intake_jobs WHERE "state" = 'running' AND "runner" <> ${this.id}`;
    for (const {runner} of runners) {
      const probe = await sql.reserve();
      try {
        const [probed] = await probe<{free: boolean}[]>`SELECT pg_try_advisory_lock(hashtextextended(${runnerLockKey(runner)}, 0)) AS free`;
        if (!probed?.free) continue;
        const failed = await probe<{id: string}[]>`
          UPDATE kelvanor_private.intake_jobs SET "state" = 'failed', "error" = ${RESTARTED}, "updatedAt" = now()
          WHERE "state" = 'running' AND "runner" = ${runner} RETURNING "id"`;
        await probe`SELECT pg_advisory_unlock(hashtextextended(${runnerLockKey(runner)}, 0))`;
        for (const {id} of failed) await rm(this.fileOf(id), {force: true});
      } finally {
        probe.release();
      }
    }
  }

  /** Stores a new running job; a second running job for one report is refused by the index. */
  async create(job: NewJob): Promise<IntakeJobRow | null> {
    const id = randomUUID();
    const progress: IntakeJobProgress = {stage: 'rendering', message: 'Waiting to start…'};
    try {
      const [row] = await this.opts.sql<IntakeJobRow[]>`
        INSERT INTO kelvanor_private.intake_jobs
          ("id", "reportId", "reportTable", "certificateType", "companyId", "memberId", "state", "inputName", "inputKind",
           "inputText", "context", "replaceExisting", "progress", "runner")
        VALUES (${id}, ${job.reportId}, ${job.reportTable}, ${job.certificateType}, ${job.companyId}, ${job.memberId}, 'running',
          ${job.inputName}, ${job.inputKind}, ${job.inputText}, ${this.opts.sql.json(job.context as never)}, ${job.replaceExisting},
          ${this.opts.sql.json(progress as never)}, ${this.id})
        RETURNING *`;
      return row ?? null;
    } catch (error) {
      if ((error as {code?: string}).code === '23505') return null;
      throw error;
    }
  }

  enqueue(jobId: string, container?: AudioContainer | 'other'): void {
    this.queue.push({id: jobId, ...(container ? {container} : {})});
    this.pump();
  }

  /** Resolves once nothing is running or queued (tests and shutdown wait on it). */
  whenIdle(): Promise<void> {
    if (!this.running.size && !this.queue.length) return Promise.resolve();
    return new Promise((resolve) => this.idle.add(resolve));
  }

  async close(): Promise<void> {
    this.closed = true;
    if (this.retry) clearTimeout(this.retry);
    this.queue.length = 0;
    for (const controller of this.running.values()) controller.abort(new Error(RESTARTED));
    await this.whenIdle();
    if (this.held) {
      await this.held`SELECT pg_advisory_unlock(hashtextextended(${runnerLockKey(this.id)}, 0))`.catch(() => undefined);
      this.held.release();
      this.held = null;
    }
    await this.opts.lockSql?.end({timeout: 2});
  }

  /** Stops a running job that has not begun writing; its reading is abandoned. */
  async cancel(jobId: string): Promise<IntakeJobRow | undefined> {
    const [stopped] = await this.opts.sql<IntakeJobRow[]>`
      UPDATE kelvanor_private.intake_jobs SET "state" = 'failed', "error" = ${STOPPED}, "updatedAt" = now()
      WHERE "id" = ${jobId} AND "state" = 'running' AND NOT "applying" RETURNING *`;
    if (stopped) {
      this.running.get(jobId)?.abort(new Error(STOPPED));
      const queued = this.queue.findIndex((q) => q.id === jobId);
      if (queued >= 0) this.queue.splice(queued, 1);
      await rm(this.fileOf(jobId), {force: true});
      return stopped;
    }
    const [row] = await this.opts.sql<IntakeJobRow[]>`SELECT * FROM kelvanor_private.intake_jobs WHERE "id" = ${jobId}`;
    return row;
  }

  private pump(): void {
    while (!this.closed && this.running.size < JOBS_AT_ONCE && this.queue.length) {
      const next = this.queue.shift()!;
      const controller = new AbortController();
      this.running.set(next.id, controller);
      void this.run(next.id, next.container, controller.signal)
        .catch((error: unknown) => this.opts.log.error({err: error, jobId: next.id}, '[Intake] job runner failed'))
        .finally(() => {
          this.running.delete(next.id);
          this.pump();
          if (!this.running.size && !this.queue.length) {
            for (const resolve of this.idle) resolve();
            this.idle.clear();
          }
        });
    }
  }

  private async progress(jobId: string, progress: IntakeJobProgress): Promise<void> {
    await this.opts.sql`
      UPDATE kelvanor_private.intake_jobs SET "progress" = ${this.opts.sql.json(progress as never)}, "updatedAt" = now()
      WHERE "id" = ${jobId} AND "state" = 'running'`;
  }

  private async fail(jobId: string, message: string): Promise<void> {
    await this.opts.sql`
      UPDATE kelvanor_private.intake_jobs SET "state" = 'failed', "error" = ${message}, "updatedAt" = now()
      WHERE "id" = ${jobId} AND "state" = 'running'`;
  }

  private async run(jobId: string, container: AudioContainer | 'other' | undefined, signal: AbortSignal): Promise<void> {
    const {sql, provider, log} = this.opts;
    try {
      const [job] = await sql<IntakeJobRow[]>`SELECT * FROM kelvanor_private.intake_jobs WHERE "id" = ${jobId}`;
      if (!job || job.state !== 'running') return;
      let result: IntakeResult;
      try {
        const read = await provider.read({
          kind: job.inputKind,
          text: job.inputText,
          file: job.inputKind === 'text' ? null : this.fileOf(jobId),
          ...(container ? {container} : {}),
          type: job.certificateType,
          context: intakeContextSchema.parse(job.context),
          owner: {companyId: job.companyId, memberId: job.memberId},
          signal,
          progress: (progress) => this.progress(jobId, progress),
        });
        // The provider's answer is data: held to the same limits as a record the client receives.
        const checked = intakeResultSchema.safeParse(read);
        if (!checked.success) {
          await this.fail(jobId, `The reading returned invalid AM4 data: ${checked.error.issues[0]?.message ?? 'unreadable'}.`);
          return;
        }
        result = checked.data;
      } catch (error) {
        if (signal.aborted) return;
        const message = error instanceof IntakeReadError || error instanceof TranscriptionError ? error.message : READ_FAILED;
        if (!(error instanceof IntakeReadError)) log.warn({err: error, jobId}, '[Intake] reading failed');
        await this.fail(jobId, message);
        return;
      }
      if (signal.aborted) return;
      await this.apply(job, result);
    } finally {
      await rm(this.fileOf(jobId), {force: true});
    }
  }

  /** The starter's rights as stored now, the report as stored now, one transaction for the writes and the job's end. */
  private async apply(job: IntakeJobRow, result: IntakeResult): Promise<void> {
    const {sql, log} = this.opts;
    await this.progress(job.id, {stage: 'ready', message: 'Updating your report…'});
    const account = await findAccountById(sql, job.memberId);
    if (!account || account.suspended || account.companyId !== job.companyId || account.role === 'office_staff' || !account.role) {
      await this.fail(job.id, ACCESS_LOST);
      return;
    }
    const ctx: SyncAuthContext = {sub: account.id, name: account.name ?? '', companyId: account.companyId, role: account.role};
    const loaded = await loadReportDocument(sql, job.reportTable, job.reportId);
    if (!loaded) {
      await this.fail(job.id, ACCESS_LOST);
      return;
    }
    if (loaded.doc.lockReferenceNumber) {
      await this.fail(job.id, LOCKED_DURING_JOB);
      return;
    }
    const snippets = await sql<{fieldPath: string; title: string; content: string}[]>`
      SELECT "fieldPath", "title", "content" FROM "snippets"
      WHERE "companyId" = ${job.companyId} AND ("reportType" = ${job.certificateType} OR "fieldPath" = ${CIRCUIT_TEMPLATE_FIELD_PATH})`;
    const {doc, feedback} = planIntake({loaded, result, context: job.context, replaceExisting: job.replaceExisting, snippets});
    const operations = planFieldEdits(doc, loaded.doc, {});
    const db = zeroPostgresJS(syncSchema, sql as never);
    try {
      await db.transaction(async (tx) => {
        const query = (text: string, params: unknown[]) => tx.dbTransaction.query(text, params);
        // Taken first: a stop that arrives now waits for this transaction, and one that came first wins.
        const claimed = await query(`UPDATE kelvanor_private.intake_jobs SET "applying" = true WHERE "id" = $1 AND "state" = 'running' RETURNING "id"`, [
          job.id,
        ]);
        if (![...claimed].length) return;
        if (operations.length) {
          const args = {operations, operationId: job.id, ownerId: ctx.sub, companyId: ctx.companyId} as unknown as BatchArgs;
          await applyBatch(tx as unknown as MutatorTx, ctx, args);
        }
        await query(
          `UPDATE kelvanor_private.intake_jobs SET "state" = 'completed', "result" = $2::jsonb, "feedback" = $3::jsonb,
             "progress" = $4::jsonb, "updatedAt" = now() WHERE "id" = $1`,
          [job.id, result, feedback, {stage: 'ready', message: 'Finished.'}],
        );
      });
    } catch (error) {
      const text = error instanceof Error ? error.message : '';
      const message = /locked/i.test(text) ? LOCKED_DURING_JOB : /permission|another account|denied/i.test(text) ? ACCESS_LOST : `${text || READ_FAILED}`;
      if (!/locked|permission|another account|denied/i.test(text)) log.warn({err: error, jobId: job.id}, '[Intake] applying failed');
      await this.fail(job.id, message.endsWith('No changes were made.') ? message : `${message} No changes were made.`);
    }
  }
}
