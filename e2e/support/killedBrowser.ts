// A browser killed outright a set time after the last key press, relaunched
// on the same profile, and the keys the relaunch lacks counted. Chromium runs
// on a persistent profile with the app served from disk and the API and sync
// cut while typing, so a typed word exists only on the device when every
// process of the browser is SIGKILLed: no unload, no flush. Shared by the
// browser test and the benchmark that repeats it at several delays.
import {execFileSync} from 'node:child_process';
import {mkdtemp, rm} from 'node:fs/promises';
import {tmpdir} from 'node:os';
import path from 'node:path';
import type {BrowserContext, Page} from 'playwright-core';
import type {Sql} from '../../server/src/db/pool.ts';
import {launchChromiumProfile} from './browser.ts';
import type {OfflineApp} from './offlineApp.ts';

export const KILL_FIELD = '[id="part3_details-generalCondition"]';

const id = (prefix: string, n: number) => `${prefix}${String(n).padStart(6, '0')}`;

/** An EICR of `boards` x `circuits` assigned to the member, with an empty general condition to type into. */
export async function insertKillReport(sql: Sql, email: string, reportId: string, boards: number, circuits: number): Promise<void> {
  const [member] = await sql<{id: string; companyId: string}[]>`SELECT "id", "companyId" FROM "user" WHERE "email" = ${email}`;
  if (!member) throw new Error(`[killed browser] no member ${email}`);
  const clientId = `${reportId}-client`;
  await sql`INSERT INTO "client" ("id", "ownerId", "name") VALUES (${clientId}, ${member.id}, 'Bench Client')`;
  await sql`INSERT INTO "eicr_reports" ${sql({
    id: reportId,
    creatorId: member.id,
    assigneeId: member.id,
    clientId,
    companyId: member.companyId,
    siteAddress: '1 Benchmark Road, Leeds',
    serial_number: `KILL-${reportId}`,
    certificateRevision: 'AM4',
    createdAt: new Date().toISOString(),
    part1_details: sql.json({installationDetails: {addressLine1: '1 Benchmark Road', city: 'Leeds'}, clientDetails: {name: 'Bench Client'}}),
    part3_details: sql.json({generalCondition: ''}),
  } as never)}`;
  const boardRows = [],
    circuitRows = [];
  for (let b = 0; b < boards; b++) {
    const boardId = id(`${reportId}b`, b);
    boardRows.push({id: boardId, reportId, designation: `DB-${b + 1}`, order: b + 1, phaseConfiguration: '1'});
    for (let c = 0; c < circuits; c++) {
      circuitRows.push({id: id(`${reportId}b${b}c`, c), boardId, circuitNumber: String(c + 1), description: `Circuit ${c + 1}`, order: c + 1});
    }
  }
  if (boardRows.length) await sql`INSERT INTO "distribution_boards" ${sql(boardRows)}`;
  for (let i = 0; i < circuitRows.length; i += 500) await sql`INSERT INTO "report_circuits" ${sql(circuitRows.slice(i, i + 500))}`;
  const tests = circuitRows.map((c) => ({id: c.id, circuitId: c.id, polarityOk: true}));
  for (let i = 0; i < tests.length; i += 500) await sql`INSERT INTO "report_circuit_tests" ${sql(tests.slice(i, i + 500))}`;
}

export interface KillRun {
  /** The word typed after the text the field held. */
  word: string;
  /** What the field shows after the relaunch. */
  shown: string;
  /** The keys of the word the relaunch lacks. */
  lost: number;
}

/**
 * One browser profile that types into the report's field, is killed, and is
 * launched again. Signed in once online; offline from then on.
 */
export class KilledBrowser {
  private context: BrowserContext | null = null;
  private page: Page | null = null;
  private offline = false;
  private words = 0;

  private constructor(
    private readonly profile: string,
    private readonly app: OfflineApp,
    private readonly reportUrl: string,
  ) {}

  /** Signs in online, opens the report, then cuts the API and sync. */
  static async open(app: OfflineApp, apiUrl: string, reportUrl: string, email: string, password: string): Promise<KilledBrowser> {
    const profile = await mkdtemp(path.join(process.env.TMPDIR || tmpdir(), 'kelvanor-killed-profile-'));
    const browser = new KilledBrowser(profile, app, reportUrl);
    // Sync may still be cut by a browser opened before.
    browser.setOffline(false);
    const page = await browser.launch();
    await page.goto(`${apiUrl}/login`);
    await page.fill('#email', email);
    if (await page.locator('#password').isEditable()) await page.fill('#password', password);
    await page.getByRole('button', {name: 'Sign in'}).click();
    await page.waitForURL(/\/dashboard$/, {timeout: 120_000});
    await page.goto(reportUrl);
    await page.locator(KILL_FIELD).waitFor({timeout: 120_000});
    // The device's copy of the report settles before the signal goes.
    await page.waitForTimeout(3_000);
    browser.setOffline(true);
    return browser;
  }

  private setOffline(next: boolean): void {
    this.offline = next;
    if (next) this.app.zero.pause();
    else this.app.zero.resume();
  }

  private async launch(): Promise<Page> {
    this.context = await launchChromiumProfile(this.profile, {viewport: {width: 1440, height: 900}}, ['--disable-features=LocalNetworkAccessChecks']);
    await this.app.serve(this.context, () => this.offline);
    this.page = this.context.pages()[0] ?? (await this.context.newPage());
    return this.page;
  }

  private pids(): string[] {
    try {
      return execFileSync('pgrep', ['-f', '--', `--user-data-dir=${this.profile}`], {encoding: 'utf8'})
        .trim()
        .split('\n')
        .filter(Boolean);
    } catch {
      return [];
    }
  }

  /** SIGKILLs every process of the profile's Chromium. */
  private killAll(): number {
    const pids = this.pids();
    for (const pid of pids) {
      try {
        process.kill(Number(pid), 'SIGKILL');
      } catch {
        // Already gone with its parent.
      }
    }
    return pids.length;
  }

  /**
   * Waits until no process of the profile is left. Debian's /usr/bin/chromium
   * is a wrapper script, so the browser may outlive the process Playwright
   * watches; the lock a dead Chromium leaves is cleared, as Chromium would.
   */
  private async gone(): Promise<void> {
    const end = Date.now() + 30_000;
    while (this.pids().length) {
      if (Date.now() > end) throw new Error("[killed browser] the profile's Chromium did not exit");
      await new Promise((r) => setTimeout(r, 100));
    }
    await Promise.all(['SingletonLock', 'SingletonSocket', 'SingletonCookie'].map((name) => rm(path.join(this.profile, name), {force: true})));
  }

  /**
   * Types a new word at the end of the field, kills every browser process
   * `delayMs` after the last key press, relaunches on the same profile and
   * opens the report from the device's copy. The next run builds on what the
   * relaunch shows.
   */
  async typeAndKill(delayMs: number): Promise<KillRun> {
    const page = this.page!;
    const field = page.locator(KILL_FIELD);
    await field.waitFor({timeout: 120_000});
    // The previous launch settles (the device copy loaded, the editor idle) before typing.
    await page.waitForTimeout(1_000);
    const before = await field.inputValue();
    const word = ` k${this.words++}x`;
    await field.click();
    // End alone stops at the end of the visual line once the text wraps in the textarea.
    await page.keyboard.press('Control+End');
    await page.keyboard.type(word);
    if (delayMs) await new Promise((r) => setTimeout(r, delayMs));
    if (this.killAll() === 0) throw new Error('[killed browser] no browser process to kill');
    await this.context!.close().catch(() => undefined);
    await this.gone();

    const relaunched = await this.launch();
    await relaunched.goto(this.reportUrl);
    await relaunched.locator(KILL_FIELD).waitFor({timeout: 120_000});
    const shown = await relaunched.locator(KILL_FIELD).inputValue();
    const expected = before + word;
    let kept = 0;
    while (kept < expected.length && expected[kept] === shown[kept]) kept++;
    return {word, shown, lost: kept >= before.length ? expected.length - kept : word.length};
  }

  /** The API and sync answer again, so that the relaunched page can send what it read from the device. */
  goOnline(): void {
    this.setOffline(false);
  }

  /** What the field of the current launch shows. */
  shown(): Promise<string> {
    return this.page!.locator(KILL_FIELD).inputValue();
  }

  async close(): Promise<void> {
    await this.context?.close().catch(() => undefined);
    this.killAll();
    await this.gone().catch(() => undefined);
    await rm(this.profile, {recursive: true, force: true}).catch(() => undefined);
  }
}
