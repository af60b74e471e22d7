import {Worker} from 'node:worker_threads';
import type {LayoutAnswer, LayoutTask} from './layoutThread.ts';

/**
 * A few threads that lay certificates out, so that a large payload never
 * holds the API's event loop. Tasks beyond the threads wait in order; the
 * render pool in front of them already keeps the turns fair.
 */
export class LayoutThreads {
  private readonly threads: Worker[] = [];
  private readonly idle: Worker[] = [];
  private readonly waiting: {task: LayoutTask; resolve: (bytes: Buffer) => void; reject: (error: Error) => void}[] = [];
  private readonly pending = new Map<Worker, {id: number; resolve: (bytes: Buffer) => void; reject: (error: Error) => void}>();
  private nextId = 1;
  private closed = false;

  constructor(private readonly count: number) {}

  /**
   * Starts one thread ahead of the first job: loading the forms takes the
   * better part of a second, which the first print would otherwise wait for.
   */
  warm(): void {
    if (this.closed || this.threads.length) return;
    this.idle.push(this.spawn());
  }

  run(task: LayoutTask): Promise<Buffer> {
    if (this.closed) return Promise.reject(new Error('The layout threads have stopped.'));
    return new Promise((resolve, reject) => {
      this.waiting.push({task, resolve, reject});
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
    thread.on('message', (answer: LayoutAnswer) => {
      const job = this.pending.get(thread);
      this.pending.delete(thread);
      this.idle.push(thread);
      if (job && job.id === answer.id) {
        if ('bytes' in answer) job.resolve(Buffer.from(answer.bytes.buffer, answer.bytes.byteOffset, answer.bytes.byteLength));
        else job.reject(new Error(answer.error));
      }
      this.dispatch();
    });
    thread.on('error', (error) => this.lose(thread, error));
    thread.on('exit', () => this.lose(thread, new Error('A layout thread stopped.')));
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
      const {task, resolve, reject} = this.waiting.shift()!;
      const id = this.nextId++;
      this.pending.set(thread, {id, resolve, reject});
      thread.postMessage({id, task});
    }
  }
}
