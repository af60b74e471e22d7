import type {Service} from './service.ts';
import {sleep} from './service.ts';
import type {RunningStack} from './stack.ts';

/** A service that fails this often within the window is given up on. */
export const RESTART_LIMIT = 5;
export const RESTART_WINDOW_MS = 60_000;
const FIRST_DELAY_MS = 1_000;

export interface SupervisionHooks {
  say(line: string): void;
  stopping(): boolean;
  /** A service cannot be kept up: the launcher stops everything with this message. */
  giveUp(message: string): void;
}

/**
 * Keeps the stack's services up: when the API server or zero-cache exits
 * without being asked to, the launcher says so, leaves the others running
 * and starts it again after 1, 2, 4, 8 s; the fifth failure within a minute
 * (or the exit of a service that cannot restart alone, PostgreSQL) ends the
 * run with a clear message.
 */
export function superviseStack(stack: RunningStack, hooks: SupervisionHooks): void {
  const failures = new Map<string, number[]>();

  const failed = (name: string): number => {
    const now = Date.now();
    const recent = [...(failures.get(name) ?? []).filter((t) => now - t < RESTART_WINDOW_MS), now];
    failures.set(name, recent);
    return recent.length;
  };

  const recover = async (service: Service): Promise<void> => {
    let last = service;
    for (;;) {
      if (hooks.stopping()) return;
      const count = failed(last.name);
      if (count >= RESTART_LIMIT) {
        hooks.giveUp(`${last.name} failed ${count} times within a minute; giving up. See ${last.logFile}`);
        return;
      }
      const delay = FIRST_DELAY_MS * 2 ** (count - 1);
      hooks.say(`${last.name} ${last.describeExit()}; the other services keep running. Restarting it in ${delay / 1000} s (log: ${last.logFile})`);
      await sleep(delay);
      if (hooks.stopping()) return;
      try {
        const fresh = await stack.restart(last.name);
        hooks.say(`${last.name} restarted`);
        watch(fresh);
        return;
      } catch (error) {
        hooks.say(`${last.name} did not come back: ${error instanceof Error ? error.message : String(error)}`);
        last = stack.services.find((s) => s.name === last.name) ?? last;
      }
    }
  };

  const watch = (service: Service) => {
    void service.exited.then(() => {
      if (hooks.stopping()) return;
      if (!stack.restartable.has(service.name)) {
        hooks.giveUp(`${service.name} ${service.describeExit()}; see ${service.logFile}`);
        return;
      }
      void recover(service);
    });
  };

  for (const service of stack.services) watch(service);
}
