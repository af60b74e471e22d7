import {mkdtempSync, rmSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import type {TestProject} from 'vitest/node';
import {freePort, freePortPair} from '../../scripts/stack/ports.ts';
import {startStack, type RunningStack} from '../../scripts/stack/stack.ts';

declare module 'vitest' {
  export interface ProvidedContext {
    databaseUrl: string;
    zeroUrl: string;
    apiUrl: string;
    jwtSecret: string;
    dataDir: string;
  }
}

let stack: RunningStack | undefined;
let dataDir: string | undefined;

/**
 * One private stack for the whole integration run: a fresh PostgreSQL
 * cluster in a temporary folder, the API server (which applies the
 * migrations) and zero-cache, all on free loopback ports.
 */
export async function setup(project: TestProject): Promise<void> {
  dataDir = mkdtempSync(join(tmpdir(), 'kelvanor-pg-test-'));
  const ports = {pg: await freePort(), api: await freePort(), zero: await freePortPair()};
  const withZero = process.env.KELVANOR_TEST_WITHOUT_ZERO !== '1';
  stack = await startStack({dataDir, ports, withZero, ephemeral: true});
  project.provide('databaseUrl', stack.databaseUrl);
  project.provide('zeroUrl', stack.zeroUrl);
  project.provide('apiUrl', stack.apiUrl);
  project.provide('jwtSecret', stack.jwtSecret);
  project.provide('dataDir', dataDir);
}

export async function teardown(): Promise<void> {
  await stack?.stop();
  if (dataDir && process.env.KELVANOR_KEEP_TEST_DATA !== '1') rmSync(dataDir, {recursive: true, force: true});
}
