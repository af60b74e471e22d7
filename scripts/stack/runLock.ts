// One launcher per data folder. The launcher keeps its process id in the data
// folder while it runs, so a second start on the same folder is told exactly
// that, before it rebuilds anything or touches a port. `scripts/run.sh` reads
// the same file before set-up and build.
import {mkdirSync, openSync, readFileSync, rmSync, writeSync, closeSync} from 'node:fs';
import {join} from 'node:path';

export const RUN_LOCK_FILE = 'launcher.pid';

export class AlreadyRunningError extends Error {
  constructor(dataDir: string, pid: number) {
    super(
      `Kelvanor is already running on this data folder (${dataDir}, launcher process ${pid}). ` +
        'Stop it with Ctrl-C in its terminal, or set KELVANOR_DATA_DIR to start another one.',
    );
    this.name = 'AlreadyRunningError';
  }
}

/** Whether a process of this id runs and is a Kelvanor launcher (a reused id is not). */
export function isLauncher(pid: number): boolean {
  if (!Number.isInteger(pid) || pid <= 0) return false;
  try {
    return readFileSync(`/proc/${pid}/cmdline`, 'utf8')
      .split('\0')
      .some((arg) => arg.endsWith('scripts/run.ts'));
  } catch {
    return false;
  }
}

function runningLauncher(file: string): number | null {
  try {
    const pid = Number(readFileSync(file, 'utf8').trim());
    return isLauncher(pid) ? pid : null;
  } catch {
    return null;
  }
}

/**
 * Claims the data folder for this process. A file left by a launcher that
 * died (kill -9, power loss) is taken over. Returns the release function.
 */
export function claimDataDir(dataDir: string, pid = process.pid): () => void {
  mkdirSync(dataDir, {recursive: true});
  const file = join(dataDir, RUN_LOCK_FILE);
  for (let attempt = 0; attempt < 2; attempt++) {
    try {
      const fd = openSync(file, 'wx', 0o600);
      writeSync(fd, `${pid}\n`);
      closeSync(fd);
      return () => {
        // Only our own claim is removed: a later launcher may have taken over the folder.
        try {
          if (Number(readFileSync(file, 'utf8').trim()) === pid) rmSync(file, {force: true});
        } catch {
          // already gone
        }
      };
    } catch (error) {
      if ((error as NodeJS.ErrnoException).code !== 'EEXIST') throw error;
      const other = runningLauncher(file);
      if (other !== null && other !== pid) throw new AlreadyRunningError(dataDir, other);
      rmSync(file, {force: true});
    }
  }
  throw new Error(`could not claim the data folder ${dataDir}`);
}
