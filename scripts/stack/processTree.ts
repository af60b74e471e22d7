import {readdirSync, readFileSync} from 'node:fs';

/**
 * Every process a service starts inherits its environment, including one
 * marker variable, even when it puts itself in a process group of its own or
 * outlives its parent and is handed to init (zero-cache's workers do both).
 * The marker is how the launcher finds and ends all of them.
 */
export const SERVICE_MARK_VARIABLE = 'KELVANOR_SERVICE_MARK';

/** The processes whose environment carries `mark`. */
export function markedProcesses(mark: string): number[] {
  const needle = Buffer.from(`${SERVICE_MARK_VARIABLE}=${mark}\0`);
  const found: number[] = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry) || Number(entry) === process.pid) continue;
    try {
      if (readFileSync(`/proc/${entry}/environ`).includes(needle)) found.push(Number(entry));
    } catch {
      // gone, or not ours to read
    }
  }
  return found;
}

function alive(pid: number): boolean {
  try {
    // A zombie has left its environment behind but not its process slot.
    return !/^\d+ \(.*\) Z/.test(readFileSync(`/proc/${pid}/stat`, 'utf8'));
  } catch {
    return false;
  }
}

/** Kills every marked process and its process group; answers those still alive after `waitMs`. */
export async function endMarked(mark: string, waitMs = 3_000): Promise<number[]> {
  const deadline = Date.now() + waitMs;
  let left = markedProcesses(mark).filter(alive);
  while (left.length && Date.now() < deadline) {
    for (const pid of left) {
      for (const target of [-pid, pid]) {
        try {
          process.kill(target, 'SIGKILL');
        } catch {
          // not a group leader, or already gone
        }
      }
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
    left = markedProcesses(mark).filter(alive);
  }
  return left;
}
