// What the details browser tests on the real stack share: a pool on the stack's
// PostgreSQL, a fresh admin whose company has the steps fixture's client,
// Chromium, and a screenshot of the test's page when it fails (the page's
// browser context is closed after every test).
import type {Browser, Page} from 'playwright-core';
import path from 'node:path';
import {afterAll, afterEach, beforeAll, expect, inject} from 'vitest';
import {createAccount, type TestAccount} from '../../server/src/auth/authTestKit.ts';
import {createPool, type Sql} from '../../server/src/db/pool.ts';
import {seedStepsCompany} from '../eicr-steps/stepsFixture.ts';
import {artifactsDir, launchChromium} from '../support/browser.ts';

export interface AppStack {
  browser: Browser;
  sql: Sql;
  admin: TestAccount;
  /** The page whose failure is shot and whose context is closed after the test. */
  track(page: Page): void;
}

/** Registers the file's hooks; the fields are set once its beforeAll has run. */
export function appStack(artefacts: string): AppStack {
  let current: Page | undefined;
  const stack = {track: (page: Page) => void (current = page)} as AppStack;
  const shots = artifactsDir(artefacts);
  beforeAll(async () => {
    stack.sql = createPool(inject('databaseUrl'), 2);
    stack.admin = await createAccount(stack.sql);
    await seedStepsCompany(stack.sql, stack.admin);
    stack.browser = await launchChromium(['--disable-features=LocalNetworkAccessChecks']);
  }, 240_000);
  afterEach(async (context) => {
    if (context.task.result?.state === 'fail' && current && !current.isClosed()) {
      const name = `${context.task.name.slice(0, 40).replace(/[^A-Za-z0-9]+/g, '-')}.png`;
      await current.screenshot({path: path.join(shots, name), fullPage: true}).catch(() => undefined);
    }
    await current
      ?.context()
      .close()
      .catch(() => undefined);
    current = undefined;
  });
  afterAll(async () => {
    await stack.browser?.close();
    await stack.sql?.end({timeout: 5});
  });
  return stack;
}

/** Polls with room for a loaded machine: saves and sync round trips take seconds there. */
export const poll = <T>(read: () => Promise<T> | T, timeout = 30_000) => expect.poll(read, {timeout, interval: 250});

// eslint-disable-next-line @typescript-eslint/no-explicit-any
export type Row = Record<string, any>;

export const reportRow = async (sql: Sql, id: string): Promise<Row> => (await sql`SELECT * FROM "eicr_reports" WHERE "id" = ${id}`)[0] as Row;
