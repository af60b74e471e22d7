import {mkdtempSync, rmSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import type {TestProject} from 'vitest/node';
import {createPool} from '../../server/src/db/pool.ts';
import {seedDemo} from '../../server/src/seed/demo.ts';
import {freePort, freePortPair} from '../../scripts/stack/ports.ts';
import {startStack, type RunningStack} from '../../scripts/stack/stack.ts';

declare module 'vitest' {
  export interface ProvidedContext {
    apiUrl: string;
    zeroUrl: string;
    databaseUrl: string;
    jwtSecret: string;
    dataDir: string;
    adminEmail: string;
    adminPassword: string;
  }
}

let stack: RunningStack | undefined;
let dataDir: string | undefined;

/** The whole stack, serving the built web app, with the demo company seeded. */
export async function setup(project: TestProject): Promise<void> {
  dataDir = mkdtempSync(join(tmpdir(), 'kelvanor-e2e-'));
  stack = await startStack({
    dataDir,
    ports: {pg: await freePort(), api: await freePort(), zero: await freePortPair()},
    ephemeral: true,
  });
  const sql = createPool(stack.databaseUrl, 1);
  const seed = await seedDemo(sql, dataDir);
  await sql.end({timeout: 2});
  project.provide('apiUrl', stack.apiUrl);
  project.provide('zeroUrl', stack.zeroUrl);
  project.provide('databaseUrl', stack.databaseUrl);
  project.provide('jwtSecret', stack.jwtSecret);
  project.provide('dataDir', dataDir);
  project.provide('adminEmail', seed.email);
  project.provide('adminPassword', seed.password ?? '');
}

export async function teardown(): Promise<void> {
  await stack?.stop();
  if (dataDir && process.env.KELVANOR_KEEP_TEST_DATA !== '1') rmSync(dataDir, {recursive: true, force: true});
}
