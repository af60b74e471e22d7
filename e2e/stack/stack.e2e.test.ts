import {spawnSync} from 'node:child_process';
import {mkdtempSync, rmSync} from 'node:fs';
import {createServer} from 'node:net';
import {tmpdir} from 'node:os';
import {join, resolve} from 'node:path';
import {afterEach, beforeEach, describe, expect, it} from 'vitest';
import {launchChromium} from '../support/browser.ts';
import {launch, processesMentioning, stackSettings} from './launcher.ts';

const ROOT = resolve(import.meta.dirname, '../..');
// Each attempt of a test starts on a data folder of its own and stops whatever
// it launched, so a retry after a failure is a real first start.
let dataDir = '';
const launched: ReturnType<typeof launch>[] = [];
beforeEach(() => {
  dataDir = mkdtempSync(join(tmpdir(), 'kelvanor-smoke-'));
});
afterEach(async () => {
  for (const run of launched.splice(0)) {
    if (run.child.exitCode === null && run.child.signalCode === null) await stop(run);
  }
  rmSync(dataDir, {recursive: true, force: true});
});

const settings = () => stackSettings(dataDir);
const start = (env: Record<string, string>) => {
  const run = launch(env);
  launched.push(run);
  return run;
};

async function stop(run: ReturnType<typeof launch>): Promise<number | null> {
  run.child.kill('SIGINT');
  return await run.exited;
}

describe('make run', () => {
  it('starts from scratch, serves the app, keeps data across a restart and leaves nothing behind', async () => {
    const env = await settings();
    const api = `http://127.0.0.1:${env.KELVANOR_API_PORT}`;

    const first = start(env);
    const out = await first.waitFor(/press Ctrl-C to stop/);
    expect(out).toMatch(/created a PostgreSQL cluster/);
    expect(out).toMatch(new RegExp(`PostgreSQL listens on 127\\.0\\.0\\.1:${env.KELVANOR_PG_PORT} \\(log: `));
    expect(out).toMatch(new RegExp(`zero-cache listens on http://127\\.0\\.0\\.1:${env.KELVANOR_ZERO_PORT} \\(log: `));
    const password = /password: (\S+)/.exec(out)?.[1];
    expect(password).toMatch(/^\S{20}$/);

    expect(await (await fetch(`${api}/health`)).json()).toMatchObject({status: 'ok'});
    expect(await (await fetch(`${api}/version.json`)).json()).toEqual({version: '0.6.45'});
    // zero-cache answers its own health check.
    expect((await fetch(`http://127.0.0.1:${env.KELVANOR_ZERO_PORT}/`)).ok).toBe(true);

    const browser = await launchChromium();
    try {
      const page = await browser.newPage();
      // A client route gets the app, which sends a signed-out visitor to the sign-in page.
      await page.goto(`${api}/some/client/route`);
      await page.getByTestId('auth-title').filter({hasText: 'Sign in to your account'}).waitFor({timeout: 20_000});
      expect(new URL(page.url()).pathname).toBe('/login');
      expect(await page.title()).toBe('Kelvanor');
    } finally {
      await browser.close();
    }

    // A second start on the same data folder is refused before it touches anything,
    // by the launcher and, before set-up and build, by make run's script.
    const clash = start(env);
    expect(await clash.exited).toBe(1);
    const already = `Kelvanor is already running on this data folder (${dataDir}, launcher process ${first.child.pid}).`;
    expect(clash.output()).toContain(already);
    const script = spawnSync('bash', ['scripts/run.sh'], {cwd: ROOT, env: {...process.env, ...env}, encoding: 'utf8'});
    expect(script.status).toBe(1);
    expect(script.stderr).toContain(already);
    expect(script.stdout).not.toMatch(/\[setup\]|\[build\]/);
    expect((await fetch(`${api}/health`)).ok).toBe(true);

    expect(await stop(first)).toBe(0);
    expect(processesMentioning(dataDir)).toEqual([]);

    // Second start: the cluster and the seeded company are still there, and
    // the password is not printed again.
    const second = start(env);
    const again = await second.waitFor(/press Ctrl-C to stop/);
    expect(again).not.toMatch(/created a PostgreSQL cluster/);
    expect(again).not.toContain(password!);
    expect(again).toMatch(/demo admin: admin@demo\.kelvanor\.local/);
    expect(await stop(second)).toBe(0);
    expect(processesMentioning(dataDir)).toEqual([]);
  });

  it('refuses to start when a port is taken, naming the port', async () => {
    const env = await settings();
    const blocker = createServer();
    const port = Number(env.KELVANOR_API_PORT);
    await new Promise<void>((done) => blocker.listen(port, '127.0.0.1', done));
    try {
      const run = start(env);
      const code = await run.exited;
      expect(code).toBe(1);
      expect(run.output()).toContain(`Port ${port} on 127.0.0.1, needed by the API server, is already in use`);
      expect(run.output()).toContain('KELVANOR_API_PORT');
    } finally {
      blocker.close();
    }
    expect(processesMentioning(dataDir)).toEqual([]);
  });
});
