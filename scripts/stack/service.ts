import {spawn, type ChildProcess, type SpawnOptions} from 'node:child_process';
import {createWriteStream, mkdirSync, type WriteStream} from 'node:fs';
import {randomUUID} from 'node:crypto';
import {dirname} from 'node:path';
import {endMarked, SERVICE_MARK_VARIABLE} from './processTree.ts';

const RECENT_CHARS = 4000;

/** A child process of the stack, with its output appended to a log file. */
export class Service {
  readonly name: string;
  readonly logFile: string;
  private readonly child: ChildProcess;
  private readonly log: WriteStream;
  private exitCode: number | null = null;
  private exitSignal: NodeJS.Signals | null = null;
  /** The end of the service's output, for an error about it that can say why. */
  private recent = '';
  private readonly mark = randomUUID();
  readonly exited: Promise<void>;
  /** When the service's output pipes have closed (workers it left may hold them open). */
  readonly outputEnded: Promise<void>;

  constructor(name: string, command: string, args: string[], logFile: string, options: SpawnOptions) {
    this.name = name;
    this.logFile = logFile;
    mkdirSync(dirname(logFile), {recursive: true});
    this.log = createWriteStream(logFile, {flags: 'a'});
    this.log.write(`\n--- ${new Date().toISOString()} starting ${name}\n`);
    // Own process group, so that stopping the service also stops its workers
    // and a Ctrl-C on the terminal reaches only the launcher, which stops
    // everything in order.
    const env = {...(options.env ?? process.env), [SERVICE_MARK_VARIABLE]: this.mark};
    this.child = spawn(command, args, {...options, env, stdio: ['ignore', 'pipe', 'pipe'], detached: true});
    this.child.stdout?.pipe(this.log, {end: false});
    this.child.stderr?.pipe(this.log, {end: false});
    const keep = (chunk: Buffer) => {
      this.recent = (this.recent + chunk.toString()).slice(-RECENT_CHARS);
    };
    this.child.stdout?.on('data', keep);
    this.child.stderr?.on('data', keep);
    this.outputEnded = new Promise((resolve) => this.child.once('close', () => resolve()));
    this.exited = new Promise((resolve) => {
      this.child.once('exit', (code, signal) => {
        this.exitCode = code;
        this.exitSignal = signal;
        resolve();
      });
      this.child.once('error', (error) => {
        this.log.write(`[launcher] could not start ${name}: ${error.message}\n`);
        this.exitCode = -1;
        resolve();
      });
    });
  }

  get pid(): number | undefined {
    return this.child.pid;
  }

  get running(): boolean {
    return this.exitCode === null && this.exitSignal === null;
  }

  /** The last `count` lines the service printed, each indented, or '' when it printed nothing. */
  lastLines(count = 12): string {
    return this.recentLines(count)
      .map((line) => `    ${line}`)
      .join('\n');
  }

  /** The last `count` non-empty lines the service printed (at most the last few thousand characters). */
  recentLines(count: number): string[] {
    const lines = this.recent
      .split('\n')
      .filter((line) => line.trim() !== '')
      .slice(-count);
    // A connection string in the output must not put its password on the terminal.
    return lines.map((line) => line.replace(/(\/\/[^:/@\s]+:)[^@\s]*@/g, '$1***@'));
  }

  /** How the process ended: its exit status, or the signal that ended it (both null while it runs). */
  get ending(): {code: number | null; signal: NodeJS.Signals | null} {
    return {code: this.exitCode, signal: this.exitSignal};
  }

  describeExit(): string {
    if (this.exitSignal) return `was stopped by ${this.exitSignal}`;
    return `exited with status ${this.exitCode}`;
  }

  /** SIGTERM to the whole group, then SIGKILL if it has not gone after `graceMs`. */
  async stop(graceMs = 10_000, signal: NodeJS.Signals = 'SIGTERM'): Promise<void> {
    if (this.running && this.child.pid) {
      signalGroup(this.child.pid, signal);
      const timer = setTimeout(() => this.child.pid && signalGroup(this.child.pid, 'SIGKILL'), graceMs);
      await this.exited;
      clearTimeout(timer);
    }
    // Workers that outlived their parent still belong to the group, or carry
    // the service's mark when they made groups of their own.
    if (this.child.pid) signalGroup(this.child.pid, 'SIGKILL');
    const left = await endMarked(this.mark);
    if (left.length) this.log.write(`[launcher] processes ${left.join(', ')} of ${this.name} would not end\n`);
    // Output still buffered in the pipes (a killed service's last words) must not reach a closed log.
    this.child.stdout?.unpipe(this.log);
    this.child.stderr?.unpipe(this.log);
    if (!this.log.closed && !this.log.writableEnded) await new Promise<void>((resolve) => this.log.end(resolve));
  }

  /** Every process of this service still alive, its workers included. */
  leftovers(): Promise<number[]> {
    return endMarked(this.mark, 0);
  }
}

function signalGroup(pid: number, signal: NodeJS.Signals): void {
  try {
    process.kill(-pid, signal);
  } catch {
    // Already gone.
  }
}

export async function sleep(ms: number): Promise<void> {
  await new Promise((resolve) => setTimeout(resolve, ms));
}

/**
 * Polls `check` until it answers true, the service dies or the time is up.
 * The error names the service and its log, which is where the cause is.
 */
export async function waitFor(service: Service, what: string, check: () => Promise<boolean>, timeoutMs: number): Promise<void> {
  const deadline = Date.now() + timeoutMs;
  // The last lines it printed usually say why; the log has the rest.
  const why = () => {
    const lines = service.lastLines();
    return lines ? `; see ${service.logFile}, which ends:\n${lines}` : `; see ${service.logFile}`;
  };
  while (Date.now() < deadline) {
    if (!service.running) {
      // What it printed last may still be in the pipes; workers it left can hold them open.
      await Promise.race([service.outputEnded, sleep(1000)]);
      throw new Error(`${service.name} ${service.describeExit()} before ${what}${why()}`);
    }
    if (await check().catch(() => false)) return;
    await sleep(200);
  }
  throw new Error(`${service.name} did not become ready (${what}) within ${timeoutMs / 1000} s${why()}`);
}

export async function httpOk(url: string): Promise<boolean> {
  const res = await fetch(url, {signal: AbortSignal.timeout(2000)});
  return res.ok;
}
