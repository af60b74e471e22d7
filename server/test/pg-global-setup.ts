import type {TestProject} from 'vitest/node';
import type {RunningStack} from '../../scripts/stack/stack.ts';
import {startTestStack} from '../../scripts/stack/testStack.ts';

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

/**
 * One private stack for the whole integration run: a fresh PostgreSQL
 * cluster in a temporary folder, the API server (which applies the
 * migrations) and zero-cache, all on free loopback ports.
 */
export async function setup(project: TestProject): Promise<void> {
  stack = await startTestStack('kelvanor-pg-test-', {withZero: process.env.KELVANOR_TEST_WITHOUT_ZERO !== '1'});
  project.provide('databaseUrl', stack.databaseUrl);
  project.provide('zeroUrl', stack.zeroUrl);
  project.provide('apiUrl', stack.apiUrl);
  project.provide('jwtSecret', stack.jwtSecret);
  project.provide('dataDir', stack.dataDir);
}

export async function teardown(): Promise<void> {
  await stack?.stop();
}
