import {mkdtempSync, readFileSync, rmSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {describe, expect, it} from 'vitest';
import {buildApp} from '../app.ts';
import {baseTestConfig} from '../../test/db.ts';
import type {Sql} from '../db/pool.ts';

const upSql = (() => Promise.resolve([{'?column?': 1}])) as unknown as Sql;

async function loggedPaths(logLevel: string): Promise<string[]> {
  const dir = mkdtempSync(join(tmpdir(), 'kelvanor-health-log-'));
  const logFile = join(dir, 'api.log');
  try {
    const app = await buildApp({config: {...baseTestConfig(), logLevel, logFile}, sql: upSql});
    for (let i = 0; i < 3; i++) expect((await app.inject({url: '/health'})).statusCode).toBe(200);
    expect((await app.inject({url: '/version.json'})).statusCode).toBe(200);
    await app.close();
    // pino writes to the file asynchronously; closing the app flushes it.
    await new Promise((resolve) => setTimeout(resolve, 100));
    return readFileSync(logFile, 'utf8')
      .split('\n')
      .filter(Boolean)
      .map((line) => JSON.parse(line).req?.path)
      .filter(Boolean);
  } finally {
    rmSync(dir, {recursive: true, force: true});
  }
}

describe('health probe logging', () => {
  it('keeps the probes out of an info log while other requests are logged', async () => {
    const paths = await loggedPaths('info');
    expect(paths).toContain('/version.json');
    expect(paths).not.toContain('/health');
  });

  it('logs the probes when debugging', async () => {
    expect((await loggedPaths('debug')).filter((path) => path === '/health')).toHaveLength(3);
  });
});
