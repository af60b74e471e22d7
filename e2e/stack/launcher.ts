import {spawn, type ChildProcess} from 'node:child_process';
import {readdirSync, readFileSync} from 'node:fs';
import {resolve} from 'node:path';
import {freePort, freePortPair} from '../../scripts/stack/ports.ts';

const ROOT = resolve(import.meta.dirname, '../..');

/** Settings for a launcher run of its own: the data folder given, every port free. */
export async function stackSettings(dataDir: string): Promise<Record<string, string>> {
  return {
    KELVANOR_DATA_DIR: dataDir,
    KELVANOR_API_PORT: String(await freePort()),
    KELVANOR_PG_PORT: String(await freePort()),
    KELVANOR_ZERO_PORT: String(await freePortPair()),
  };
}

export interface Launch {
  child: ChildProcess;
  output(): string;
  /** Resolves with the output so far once `pattern` appears; rejects if the launcher exits first. */
  waitFor(pattern: RegExp, timeoutMs?: number): Promise<string>;
  exited: Promise<number | null>;
}

/** Starts `make run`'s launcher as a user would, without a display. */
export function launch(env: Record<string, string>): Launch {
  const childEnv: NodeJS.ProcessEnv = {...process.env, ...env};
  delete childEnv.DISPLAY;
  delete childEnv.WAYLAND_DISPLAY;
  const child = spawn(process.execPath, ['--import', 'tsx', 'scripts/run.ts'], {
    cwd: ROOT,
    env: childEnv,
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let text = '';
  const listeners = new Set<() => void>();
  const onData = (chunk: Buffer) => {
    text += chunk.toString();
    for (const listener of listeners) listener();
  };
  child.stdout!.on('data', onData);
  child.stderr!.on('data', onData);
  const exited = new Promise<number | null>((done) => child.once('exit', (code) => done(code)));
  return {
    child,
    output: () => text,
    exited,
    waitFor(pattern, timeoutMs = 180_000) {
      return new Promise((ok, fail) => {
        const timer = setTimeout(() => fail(new Error(`timed out waiting for ${pattern}:\n${text}`)), timeoutMs);
        const check = () => {
          if (pattern.test(text)) {
            clearTimeout(timer);
            listeners.delete(check);
            ok(text);
          }
        };
        listeners.add(check);
        void exited.then((code) => {
          clearTimeout(timer);
          if (!pattern.test(text)) fail(new Error(`launcher exited (${code}) before ${pattern}:\n${text}`));
        });
        check();
      });
    },
  };
}

/** Processes of this machine whose command line or environment mention `needle`. */
export function processesMentioning(needle: string): number[] {
  const found: number[] = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry) || Number(entry) === process.pid) continue;
    for (const file of ['cmdline', 'environ']) {
      try {
        if (readFileSync(`/proc/${entry}/${file}`).includes(needle)) {
          found.push(Number(entry));
          break;
        }
      } catch {
        // gone, or not ours to read
      }
    }
  }
  return found;
}
