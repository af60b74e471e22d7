import {spawn, type ChildProcessWithoutNullStreams} from 'node:child_process';
import {existsSync} from 'node:fs';
import {availableParallelism} from 'node:os';
import {join} from 'node:path';
import {EventEmitter} from 'node:events';
import {REPO_ROOT} from '../config/config.ts';
import {FairScheduler, type Owner} from '../http/fairQueue.ts';

/** The pool could not take the job in time: every worker stayed busy, or the job ran past its deadline. */
export class PdfBusyError extends Error {}
/** The worker refused the layout document: a fault of the form builder, reported as a server fault. */
export class PdfLayoutError extends Error {}
/** The worker died or failed during the job. */
export class PdfWorkerError extends Error {}

export interface PoolSettings {
  binary: string;
  workers: number;
  timeoutMs: number;
  /** Jobs one company may have waiting for a worker; one more is refused as busy. */
  queueLimit: number;
  /** Jobs one member may have rendering at once; more wait for their turn. */
  perMember: number;
}

function positiveInt(env: NodeJS.ProcessEnv, name: string, fallback: number): number {
  const raw = env[name];
  if (raw === undefined || raw === '') return fallback;
  const value = Number(raw);
  if (!Number.isInteger(value) || value < 1) throw new Error(`${name} must be a positive whole number, not "${raw}".`);
  return value;
}

export function poolSettings(env: NodeJS.ProcessEnv = process.env): PoolSettings {
  const workers = positiveInt(env, 'KELVANOR_PDF_WORKERS', Math.min(availableParallelism(), 4));
  return {
    binary: env.KELVANOR_RENDER_BIN || join(REPO_ROOT, 'render/build/kelvanor-render'),
    workers,
    timeoutMs: positiveInt(env, 'KELVANOR_PDF_TIMEOUT_MS', 20_000),
    queueLimit: workers * 8,
    perMember: 2,
  };
}

interface Job {
  owner: Owner;
  /** Makes the renderer's request once a worker is free for it (the layout is done in turn). */
  prepare: () => Promise<Buffer>;
  resolve: (pdf: Buffer) => void;
  reject: (error: Error) => void;
  deadline: number;
  timer?: NodeJS.Timeout;
}

/** One warm renderer process speaking the length-prefixed protocol on its stdio. */
class Worker {
  readonly process: ChildProcessWithoutNullStreams;
  job: Job | null = null;
  private buffer: Buffer = Buffer.alloc(0);
  dead = false;

  constructor(
    binary: string,
    private readonly onDone: (worker: Worker) => void,
    private readonly onFinish: (job: Job) => void,
    private readonly onExit: (worker: Worker) => void,
  ) {
    // No inherited secrets: the renderer needs its fonts and nothing else.
    this.process = spawn(binary, ['--serve'], {
      stdio: ['pipe', 'pipe', 'pipe'],
      env: {PATH: process.env.PATH ?? '/usr/bin:/bin', LANG: 'C.UTF-8', HOME: '/nonexistent'},
    });
    this.process.stdout.on('data', (chunk: Buffer) => this.receive(chunk));
    this.process.stderr.resume();
    this.process.stdin.on('error', () => {});
    this.process.on('error', () => this.exit());
    this.process.on('exit', () => this.exit());
    // Idle workers must not keep the server (or a test run) alive.
    this.process.unref();
    for (const stream of [this.process.stdin, this.process.stdout, this.process.stderr]) {
      (stream as unknown as {unref?: () => void}).unref?.();
    }
  }

  run(job: Job, request: Buffer): void {
    const header = Buffer.alloc(4);
    header.writeUInt32BE(request.length);
    this.process.stdin.write(Buffer.concat([header, request]));
  }

  kill(): void {
    this.process.kill('SIGKILL');
  }

  private receive(chunk: Buffer): void {
    this.buffer = this.buffer.length ? Buffer.concat([this.buffer, chunk]) : chunk;
    while (this.buffer.length >= 5) {
      const length = this.buffer.readUInt32BE(1);
      if (this.buffer.length < 5 + length) return;
      const status = this.buffer[0];
      const body = this.buffer.subarray(5, 5 + length);
      this.buffer = this.buffer.subarray(5 + length);
      const job = this.job;
      this.job = null;
      if (!job) continue;
      clearTimeout(job.timer);
      this.onFinish(job);
      if (status === 0) job.resolve(Buffer.from(body));
      else if (status === 1) job.reject(new PdfLayoutError(body.toString('utf8')));
      else job.reject(new PdfWorkerError(body.toString('utf8')));
      this.onDone(this);
    }
  }

  private exit(): void {
    if (this.dead) return;
    this.dead = true;
    const job = this.job;
    this.job = null;
    if (job) {
      clearTimeout(job.timer);
      this.onFinish(job);
      job.reject(new PdfWorkerError('The PDF worker stopped during the job.'));
    }
    this.onExit(this);
  }
}

/**
 * A small pool of warm renderer processes that every company shares. Jobs wait
 * in fair turns (companies, then their members; a member renders at most
 * `perMember` at once) and each company's queue is bounded on its own; a job
 * past its deadline is refused as busy, and its worker is killed and replaced,
 * so only that request fails. Emits "start" (owner) when a job gets a worker and "finish"
 * (owner) when it leaves it.
 */
export class RenderPool extends EventEmitter {
  private readonly workers = new Set<Worker>();
  private readonly idle: Worker[] = [];
  private readonly queue: FairScheduler<Job>;
  private closed = false;

  constructor(private readonly settings: PoolSettings) {
    super();
    this.queue = new FairScheduler({perMember: settings.perMember, waitingPerCompany: settings.queueLimit});
  }

  get available(): boolean {
    return existsSync(this.settings.binary);
  }

  /** How many renderer processes the pool keeps. */
  get size(): number {
    return this.settings.workers;
  }

  start(): void {
    while (this.workers.size < this.settings.workers) this.spawnWorker();
  }

  /** Worker process ids, for tests that stop a worker on purpose. */
  busyPids(): number[] {
    return [...this.workers].filter((w) => w.job && w.process.pid).map((w) => w.process.pid!);
  }

  /** Renders a layout document, or the request bytes `prepare` makes when the job's turn comes. */
  render(layout: unknown, owner: Owner = {companyId: '', memberId: ''}): Promise<Buffer> {
    const prepare = typeof layout === 'function' ? (layout as () => Promise<Buffer>) : () => Promise.resolve(Buffer.from(JSON.stringify(layout)));
    if (this.closed) return Promise.reject(new PdfWorkerError('The PDF service has stopped.'));
    return new Promise<Buffer>((resolve, reject) => {
      const job: Job = {owner, prepare, resolve, reject, deadline: Date.now() + this.settings.timeoutMs};
      if (!this.queue.push(owner, job)) {
        reject(new PdfBusyError('queue full'));
        return;
      }
      job.timer = setTimeout(() => this.expire(job), this.settings.timeoutMs);
      this.dispatch();
    });
  }

  async close(): Promise<void> {
    this.closed = true;
    for (const job of this.queue.drain()) {
      clearTimeout(job.timer);
      job.reject(new PdfWorkerError('The PDF service has stopped.'));
    }
    const exits = [...this.workers].map((worker) => new Promise<void>((done) => (worker.dead ? done() : worker.process.once('exit', () => done()))));
    for (const worker of this.workers) worker.process.stdin.end();
    const timer = setTimeout(() => this.workers.forEach((w) => w.kill()), 2000);
    await Promise.all(exits);
    clearTimeout(timer);
  }

  private spawnWorker(): void {
    const worker = new Worker(
      this.settings.binary,
      (done) => {
        this.idle.push(done);
        this.dispatch();
      },
      (job) => this.finish(job),
      (gone) => {
        this.workers.delete(gone);
        const at = this.idle.indexOf(gone);
        if (at >= 0) this.idle.splice(at, 1);
        if (!this.closed) setTimeout(() => this.replace(), gone.process.pid ? 0 : 1000).unref();
      },
    );
    this.workers.add(worker);
    this.idle.push(worker);
  }

  private replace(): void {
    if (this.closed || this.workers.size >= this.settings.workers) return;
    this.spawnWorker();
    this.dispatch();
  }

  private dispatch(): void {
    while (this.queue.size && this.idle.length) {
      // The worker that finished last has the warmest text cache.
      const worker = this.idle.pop()!;
      if (worker.dead) continue;
      const next = this.queue.next();
      if (!next) {
        this.idle.push(worker);
        return;
      }
      const job = next.job;
      worker.job = job;
      this.emit('start', job.owner);
      job.prepare().then(
        (request) => {
          if (worker.job === job && !worker.dead) worker.run(job, request);
        },
        (error: unknown) => {
          if (worker.job !== job) return;
          worker.job = null;
          clearTimeout(job.timer);
          this.finish(job);
          job.reject(error instanceof Error ? error : new Error(String(error)));
          if (!worker.dead) this.idle.push(worker);
          this.dispatch();
        },
      );
    }
  }

  private finish(job: Job): void {
    this.queue.finished(job.owner);
    this.emit('finish', job.owner);
  }

  private expire(job: Job): void {
    this.queue.remove(job);
    for (const worker of this.workers)
      if (worker.job === job) {
        worker.job = null;
        this.finish(job);
        worker.kill();
      }
    job.reject(new PdfBusyError('deadline'));
  }
}
