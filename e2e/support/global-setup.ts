import type {TestProject} from 'vitest/node';
import {createPool} from '../../server/src/db/pool.ts';
import {seedDemo} from '../../server/src/seed/demo.ts';
import type {RunningStack} from '../../scripts/stack/stack.ts';
import {startTestStack} from '../../scripts/stack/testStack.ts';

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

/** The whole stack, serving the built web app, with the demo company seeded. */
export async function setup(project: TestProject): Promise<void> {
  stack = await startTestStack('kelvanor-e2e-');
  const sql = createPool(stack.databaseUrl, 1);
  const seed = await seedDemo(sql, stack.dataDir);
  await sql.end({timeout: 2});
  project.provide('apiUrl', stack.apiUrl);
  project.provide('zeroUrl', stack.zeroUrl);
  project.provide('databaseUrl', stack.databaseUrl);
  project.provide('jwtSecret', stack.jwtSecret);
  project.provide('dataDir', stack.dataDir);
  project.provide('adminEmail', seed.email);
  project.provide('adminPassword', seed.password ?? '');
}

export async function teardown(): Promise<void> {
  await stack?.stop();
}
