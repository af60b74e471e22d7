import {mkdtempSync, readFileSync, rmSync} from 'node:fs';
import {createServer} from 'node:net';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {afterAll, describe, expect, it} from 'vitest';
import {launch, processesMentioning, stackSettings} from './launcher.ts';

const dataDir = mkdtempSync(join(tmpdir(), 'kelvanor-supervise-'));
afterAll(() => rmSync(dataDir, {recursive: true, force: true}));

/** How many start and stop cycles to run; every one must leave nothing behind. */
const CYCLES = Number(process.env.KELVANOR_LAUNCHER_CYCLES ?? 20);

const settings = () => stackSettings(dataDir);

/** The main process of a service of this stack: its command line names `script`. */
function mainProcess(script: string): number {
  const pids = processesMentioning(dataDir).filter((pid) => {
    try {
      const cmdline = readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      const parent = Number(readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1]!.split(' ')[1]);
      // The service's own process, not a worker it forked.
      return cmdline.includes(script) && !readFileSync(`/proc/${parent}/cmdline`, 'utf8').includes(script);
    } catch {
      return false;
    }
  });
  expect(pids).toHaveLength(1);
  return pids[0]!;
}

async function portFree(port: number): Promise<boolean> {
  const server = createServer();
  return new Promise((done) => {
    server.once('error', () => done(false));
    server.listen(port, '127.0.0.1', () => server.close(() => done(true)));
  });
}

async function untilOk(url: string, timeoutMs = 60_000): Promise<void> {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    if (
      await fetch(url, {signal: AbortSignal.timeout(2000)}).then(
        (r) => r.ok,
        () => false,
      )
    )
      return;
    await new Promise((resolve) => setTimeout(resolve, 250));
  }
  throw new Error(`${url} did not answer`);
}

async function nothingLeft(env: Record<string, string>): Promise<void> {
  expect(processesMentioning(dataDir)).toEqual([]);
  const zero = Number(env.KELVANOR_ZERO_PORT);
  for (const port of [env.KELVANOR_API_PORT, env.KELVANOR_PG_PORT, zero, zero + 1].map(Number)) {
    expect([port, await portFree(port)]).toEqual([port, true]);
  }
}

describe('the launcher keeps the stack up', () => {
  it('restarts the API server and zero-cache after kill -9, keeping the others, and stops every process', async () => {
    const env = await settings();
    const api = `http://127.0.0.1:${env.KELVANOR_API_PORT}`;
    const zeroUrl = `http://127.0.0.1:${env.KELVANOR_ZERO_PORT}/`;
    const run = launch(env);
    try {
      await run.waitFor(/press Ctrl-C to stop/);

      const pg = mainProcess('postgres');
      process.kill(mainProcess('server/src/main.ts'), 'SIGKILL');
      await run.waitFor(/API server was stopped by SIGKILL; the other services keep running/);
      await run.waitFor(/API server restarted/);
      await untilOk(`${api}/health`);

      process.kill(mainProcess('zero/src/cli.js'), 'SIGKILL');
      await run.waitFor(/zero-cache was stopped by SIGKILL; the other services keep running/);
      await run.waitFor(/zero-cache restarted/);
      await untilOk(zeroUrl);
      expect(mainProcess('postgres')).toBe(pg);
      expect((await fetch(`${api}/health`)).ok).toBe(true);
    } finally {
      run.child.kill('SIGINT');
    }
    expect(await run.exited).toBe(0);
    await nothingLeft(env);
  });

  it(
    `leaves no process and every port free after ${CYCLES} start and stop cycles`,
    async () => {
      const env = await settings();
      for (let i = 0; i < CYCLES; i++) {
        const run = launch(env);
        await run.waitFor(/press Ctrl-C to stop/);
        run.child.kill('SIGINT');
        expect(await run.exited).toBe(0);
        await nothingLeft(env);
      }
    },
    60_000 + CYCLES * 90_000,
  );
});
