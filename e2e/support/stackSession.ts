import type {Browser} from 'playwright-core';
import {afterAll, beforeAll, inject} from 'vitest';
import {createPool, type Sql} from '../../server/src/db/pool.ts';
import {launchChromium} from './browser.ts';

export interface StackSession {
  browser: Browser;
  sql: Sql;
}

/**
 * A browser file's Chromium and its connection to the stack's database, opened
 * before the file's tests and closed after them; `take` receives both.
 */
export function useStackSession(take: (session: StackSession) => void, launch: () => Promise<Browser> = () => launchChromium()): void {
  let browser: Browser | undefined;
  let sql: Sql | undefined;
  beforeAll(async () => {
    sql = createPool(inject('databaseUrl'), 2);
    browser = await launch();
    take({browser, sql});
  });
  afterAll(async () => {
    await browser?.close();
    await sql?.end({timeout: 5});
  });
}
