import {Worker} from 'node:worker_threads';
import type {LayoutAnswer, LayoutLoaded, LayoutMessage, LayoutTask} from './layoutThread.ts';
import type {Inspection} from './printPayload.ts';

type Job = {work: {task: LayoutTask} | {inspect: Uint8Array}; resolve: (answer: LayoutAnswer) => void; reject: (error: Error) => void};

/**
 * A few threads that lay certificates out, so that a large payload never
 * holds the API's event loop. Tasks beyond the threads wait in order; the
 * render pool in front of them already keeps the turns fair.
 */
export class LayoutThreads {
  private readonly threads: Worker[] = [];
  private readonly idle: Worker[] = [];
  private readonly waiting: Job[] = [];
  private readonly pending = new Map<Worker, Job & {id: number}>();
  /** Settles once a thread has loaded the forms (or has failed to start). */
  private readonly loading = new Map<Worker, Promise<void>>();
  private nextId = 1;
  private closed = false;

  constructor(private readonly count: number) {}

  /**
   * Starts one thread ahead of the first job: loading the forms takes the
   * better part of a second, which the first print would otherwise wait for.
   * Settles once a thread has loaded them, so a server can start answering
   * only then; a thread that fails to start settles it too, and the first
   * job starts another.
   */
  warm(): Promise<void> {
    if (this.closed) return Promise.resolve();
    if (!this.threads.length) this.idle.push(this.spawn());
    return this.loading.get(this.threads[0]!) ?? Promise.resolve();
  }

  /** How many threads have loaded the forms and wait for work or do it. */
  get loaded(): number {
    return this.threads.filter((thread) => !this.loading.has(thread)).length;
  }

  async run(task: LayoutTask): Promise<Buffer> {
    const answer = await this.submit({task}, false);
    if ('error' in answer) throw new Error(answer.error);
    if (!('bytes' in answer)) throw new Error('A layout thread answered a layout with something else.');
    return Buffer.from(answer.bytes.buffer, answer.bytes.byteOffset, answer.bytes.byteLength);
  }

  /**
   * Parses and checks a request's payload bytes. Checks go ahead of the layouts
   * waiting: they are short, and a request waits for its answer before it may queue.
   */
  async inspect(bytes: Uint8Array): Promise<Inspection> {
    const answer = await this.submit({inspect: bytes}, true);
    if ('error' in answer) throw new Error(answer.error);
    if (!('inspection' in answer)) throw new Error('A layout thread answered a check with something else.');
    return answer.inspection;
  }

  private submit(work: Job['work'], first: boolean): Promise<LayoutAnswer> {
    if (this.closed) return Promise.reject(new Error('The layout threads have stopped.'));
    return new Promise((resolve, reject) => {
      if (first) this.waiting.unshift({work, resolve, reject});
      else this.waiting.push({work, resolve, reject});
      this.dispatch();
    });
  }

  async close(): Promise<void> {
    this.closed = true;
    for (const job of this.waiting.splice(0)) job.reject(new Error('The layout threads have stopped.'));
    await Promise.all(this.threads.map((thread) => thread.terminate()));
  }

  private spawn(): Worker {
    // The sources are TypeScript: the thread loads them the way the server does.
    const thread = new Worker(new URL('./layoutThread.ts', import.meta.url), {execArgv: ['--import', 'tsx']});
    thread.unref();
    let settle!: () => void;
    this.loading.set(
      thread,
      new Promise<void>((resolve) => (settle = resolve)).then(() => {
        this.loading.delete(thread);
      }),
    );
    thread.on('message', (answer: LayoutAnswer | LayoutLoaded) => {
      if ('loaded' in answer) {
        settle();
        return;
      }
      const job = this.pending.get(thread);
      this.pending.delete(thread);
      this.idle.push(thread);
      if (job && job.id === answer.id) job.resolve(answer);
      this.dispatch();
    });
    thread.on('error', (error) => {
      settle();
      this.lose(thread, error);
    });
    thread.on('exit', () => {
      settle();
      this.lose(thread, new Error('A layout thread stopped.'));
    });
    this.threads.push(thread);
    return thread;
  }

  private lose(thread: Worker, error: Error): void {
    const at = this.threads.indexOf(thread);
    if (at < 0) return;
    this.threads.splice(at, 1);
    const idle = this.idle.indexOf(thread);
    if (idle >= 0) this.idle.splice(idle, 1);
    const job = this.pending.get(thread);
    this.pending.delete(thread);
    job?.reject(error);
    if (!this.closed) this.dispatch();
  }

  private dispatch(): void {
    while (this.waiting.length) {
      const thread = this.idle.pop() ?? (this.threads.length < this.count ? this.spawn() : undefined);
      if (!thread) return;
      const job = this.waiting.shift()!;
      const id = this.nextId++;
      this.pending.set(thread, {...job, id});
      thread.postMessage({id, ...job.work} satisfies LayoutMessage);
    }
  }
}
