import {mkdtempSync, rmSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {freePort, freePortPair} from './ports.ts';
import {startStack, type RunningStack} from './stack.ts';

/**
 * A throw-away stack for a test run: a fresh data folder in the temp
 * directory and free loopback ports. `stop` also removes the folder, unless
 * KELVANOR_KEEP_TEST_DATA=1 asks to keep it for a look afterwards.
 * `apiEnv` adds API server settings; the partner invitation is off unless a
 * test turns it on, so its banner does not cover the pages other suites drive.
 */
export async function startTestStack(prefix: string, options: {withZero?: boolean; apiEnv?: Record<string, string>} = {}): Promise<RunningStack> {
  // A port found free can be taken by another suite's stack before the
  // service listens on it: such a start is tried again on fresh ports.
  for (let attempt = 1; ; attempt++) {
    try {
      return await startOnFreePorts(prefix, options);
    } catch (error) {
      if (attempt >= PORT_ATTEMPTS || !PORT_TAKEN.test(String((error as Error | null)?.message))) throw error;
    }
  }
}

const PORT_ATTEMPTS = 3;
// Node's services and PostgreSQL's own words, as the failed start quotes their logs.
const PORT_TAKEN = /EADDRINUSE|Address already in use/;

async function startOnFreePorts(prefix: string, options: {withZero?: boolean; apiEnv?: Record<string, string>}): Promise<RunningStack> {
  const dataDir = mkdtempSync(join(tmpdir(), prefix));
  try {
    const ports = {pg: await freePort(), api: await freePort(), zero: await freePortPair()};
    const stack = await startStack({dataDir, ports, ephemeral: true, ...options, apiEnv: {KELVANOR_PARTNER_PROMPT: 'off', ...options.apiEnv}});
    return {
      ...stack,
      async stop() {
        await stack.stop();
        if (process.env.KELVANOR_KEEP_TEST_DATA !== '1') rmSync(dataDir, {recursive: true, force: true});
      },
    };
  } catch (error) {
    rmSync(dataDir, {recursive: true, force: true});
    throw error;
  }
}
