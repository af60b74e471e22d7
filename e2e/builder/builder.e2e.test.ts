// The Observation Builder in Debian's Chromium against the real stack with
// the built-in rule provider: a whole-notes run that codes five lines into
// five observations, model text shown literally, a per-note run with line
// outcomes that can be stopped part-way and keeps what it built, offline
// conversion, an offline conversion that the device could not save and that
// reaches the server once after "Retry saving", a connection failure that is retried once it is restored, a
// 503 retried once, a second window changing the notes of a running Builder,
// deleting a line with photos, and dictation from a recorded phrase.
// The app is the production build, served under the API's origin.
import {execFile} from 'node:child_process';
import {randomUUID} from 'node:crypto';
import {mkdtemp, readFile, rm, stat} from 'node:fs/promises';
import {tmpdir} from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import {promisify} from 'node:util';
import type {Browser, BrowserContext, BrowserContextOptions, Page, Route} from 'playwright-core';
import {build} from 'vite';
import {afterAll, beforeAll, describe, expect, inject, it} from 'vitest';
import {createPool, type Sql} from '../../server/src/db/pool.ts';
import {artifactsDir, launchChromium} from '../support/browser.ts';
import {cameraPhoto} from '../support/cameraPhoto.ts';
import {startFaultProxy, type FaultProxy} from '../support/faultProxy.ts';

const here = path.dirname(fileURLToPath(import.meta.url));
const webDir = path.join(here, '../../web');
const webConfig = path.join(webDir, 'vite.config.ts');
const TYPES: Record<string, string> = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.json': 'application/json',
  '.webmanifest': 'application/manifest+json',
  '.woff2': 'font/woff2',
  '.ttf': 'font/ttf',
};
const SERVER_PATHS = /^\/(api\/|health$|version\.json$)/;
const execFileAsync = promisify(execFile);
/** "go forward ten meters", 16 kHz mono PCM, from Debian's pocketsphinx-testdata. */
const SPOKEN_PHRASE = '/usr/share/pocketsphinx/test/data/goforward.raw';
const STREAM = /\/api\/clause-finder\/(am4\/)?stream-text$/;

let browser: Browser;
let sql: Sql;
let zero: FaultProxy;
let outDir = '';
let admin: {id: string; companyId: string};
const api = () => inject('apiUrl');
const shots = artifactsDir('builder');

beforeAll(async () => {
  zero = await startFaultProxy({port: Number(new URL(inject('zeroUrl')).port)});
  outDir = await mkdtemp(path.join(tmpdir(), 'kelvanor-builder-app-'));
  process.env.VITE_SYNC_SERVER_URL = zero.url;
  try {
    await build({configFile: webConfig, root: webDir, build: {outDir, emptyOutDir: true}, logLevel: 'error'});
  } finally {
    delete process.env.VITE_SYNC_SERVER_URL;
  }
  // The microphone is a recording of a known phrase: the browser has no device here.
  const speech = path.join(outDir, 'go-forward.wav');
  await execFileAsync('ffmpeg', ['-loglevel', 'error', '-f', 's16le', '-ar', '16000', '-ac', '1', '-i', SPOKEN_PHRASE, speech]);
  browser = await launchChromium([
    '--disable-features=LocalNetworkAccessChecks',
    '--use-fake-ui-for-media-stream',
    '--use-fake-device-for-media-stream',
    `--use-file-for-fake-audio-capture=${speech}%noloop`,
  ]);
  sql = createPool(inject('databaseUrl'), 2);
  const [row] = await sql`SELECT "id", "companyId" FROM "user" WHERE "email" = ${inject('adminEmail')}`;
  admin = row as unknown as {id: string; companyId: string};
}, 240_000);

afterAll(async () => {
  await browser?.close();
  await sql?.end({timeout: 5});
  await zero?.close();
  if (outDir) await rm(outDir, {recursive: true, force: true});
});

interface Session {
  context: BrowserContext;
  page: Page;
  errors: string[];
  setOffline(offline: boolean): void;
  /** Replaces the handling of the Builder's stream requests (undefined: pass them on). */
  onStream(handler: ((route: Route) => Promise<void>) | undefined): void;
  streamBodies: string[];
}

async function newSession(options: BrowserContextOptions = {}): Promise<Session> {
  const context = await browser.newContext({viewport: {width: 1440, height: 900}, ...options});
  let offline = false;
  let streamHandler: ((route: Route) => Promise<void>) | undefined;
  const streamBodies: string[] = [];
  await context.route(`${api()}/**`, async (route) => {
    const url = new URL(route.request().url());
    if (SERVER_PATHS.test(url.pathname)) {
      if (offline) return route.abort('internetdisconnected');
      if (STREAM.test(url.pathname)) {
        streamBodies.push(route.request().postData() ?? '');
        if (streamHandler) return streamHandler(route);
      }
      return route.continue();
    }
    const rel = path.normalize(decodeURIComponent(url.pathname)).replace(/^([/\\]|\.\.[/\\])+/, '');
    const file = path.join(outDir, rel);
    const isFile =
      rel !== '' &&
      (await stat(file).then(
        (s) => s.isFile(),
        () => false,
      ));
    const body = await readFile(isFile ? file : path.join(outDir, 'index.html'));
    await route.fulfill({body, contentType: TYPES[path.extname(isFile ? file : 'index.html')] ?? 'application/octet-stream'});
  });
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (error) => errors.push(error.message));
  if (process.env.KELVANOR_DEBUG_PAGE) page.on('console', (m) => process.stderr.write(`[page] ${m.type()} ${m.text()}\n`));
  return {
    context,
    page,
    errors,
    streamBodies,
    setOffline(next) {
      offline = next;
      if (next) zero.pause();
      else zero.resume();
    },
    onStream(handler) {
      streamHandler = handler;
    },
  };
}

async function signIn(page: Page): Promise<void> {
  await page.goto(`${api()}/login`);
  await page.fill('#email', inject('adminEmail'));
  await page.fill('#password', inject('adminPassword'));
  await page.getByRole('button', {name: 'Sign in'}).click();
  await page.waitForURL(/\/dashboard$/, {timeout: 60_000});
}

/** A fresh EICR of the admin's company, opened on its observations step. */
async function openReport(page: Page): Promise<string> {
  const id = `builder-${randomUUID()}`;
  const clientId = `client-${randomUUID()}`;
  await sql`INSERT INTO "client" ("id", "ownerId", "name") VALUES (${clientId}, ${admin.id}, 'Builder Lettings')`;
  await sql`INSERT INTO "eicr_reports" ("id", "creatorId", "assigneeId", "clientId", "companyId", "createdAt", "siteAddress", "part2_details")
            VALUES (${id}, ${admin.id}, ${admin.id}, ${clientId}, ${admin.companyId}, ${new Date().toISOString()}, '1 Test Street', ${sql.json({purpose: 'Periodic inspection'})})`;
  await page.goto(`${api()}/eicr/${id}/step/2`);
  await page.getByTestId('observations-step').waitFor({timeout: 60_000});
  return id;
}

async function until<T>(read: () => Promise<T>, ok: (value: T) => boolean, what: string, ms = 30_000): Promise<T> {
  const end = Date.now() + ms;
  let last: T = await read();
  while (!ok(last)) {
    if (Date.now() > end) throw new Error(`[builder e2e] timed out waiting for ${what}; last value: ${JSON.stringify(last)?.slice(0, 2000)}`);
    await new Promise((r) => setTimeout(r, 250));
    last = await read();
  }
  return last;
}

const observationsOf = (reportId: string) =>
  sql<{id: string; code: string; linkedItemRef: string | null; observationText: string; photos: unknown}[]>`
    SELECT "id", "code", "linkedItemRef", "observationText", "photos" FROM "report_observations" WHERE "reportId" = ${reportId} ORDER BY "order"::int`;
/** The columns of a report row these tests read. */
type ReportRow = {ai_observation_draft: string | null; ai_input_history: {text: string}[] | null; part9_inspection_schedule: unknown};
const reportRow = async (id: string) => (await sql`SELECT * FROM "eicr_reports" WHERE "id" = ${id}`)[0] as ReportRow;

async function openBuilder(page: Page) {
  await page.getByRole('button', {name: 'Observations Builder'}).click();
  const dialog = page.getByRole('dialog', {name: 'Bulk Observations Builder'});
  await dialog.locator('#builder-notes').waitFor();
  return dialog;
}

/** Enters the notes in one edit (line commands at the ends of lines turn into badges the same way). */
async function typeNotes(page: Page, lines: string[]) {
  const field = page.locator('#builder-notes');
  await field.click();
  await field.fill(lines.join('\n'));
}

/** Attaches `count` camera photos at once to the first note through its photo manager, titled with the note's text. */
async function attachPhotos(page: Page, noteText: string, count: number) {
  await page.getByRole('button', {name: 'Photos for note 1 (0)'}).click();
  const manager = page.getByRole('dialog', {name: noteText});
  const files = [];
  for (let i = 1; i <= count; i++) files.push({name: `photo-${i}.jpg`, mimeType: 'image/jpeg', buffer: await cameraPhoto(page, 1600, 1200)});
  await manager.locator('input[type="file"]:not([capture])').setInputFiles(files);
  await manager.getByRole('button', {name: `View photo ${count}`}).waitFor({timeout: 60_000});
  await manager.getByText('Saving photos…').waitFor({state: 'hidden'});
  await page.keyboard.press('Escape');
}

/** The photo references of the first note of a structured draft. */
function firstNotePhotos(draft: unknown): string[] {
  return (JSON.parse(String(draft).split('\n').slice(1).join('\n')) as {photos: string[]}[])[0]!.photos;
}

/** Whether the page's local photo store holds the image of a "local:" reference. */
function hasLocalPhoto(page: Page, ref: string) {
  return page.evaluate(async (localRef) => {
    const db = await new Promise<IDBDatabase>((resolve, reject) => {
      const r = indexedDB.open('keyval-store');
      r.onsuccess = () => resolve(r.result);
      r.onerror = () => reject(r.error);
    });
    try {
      const value = await new Promise<unknown>((resolve, reject) => {
        const r = db
          .transaction('keyval')
          .objectStore('keyval')
          .get(`photo_${localRef.slice('local:'.length)}`);
        r.onsuccess = () => resolve(r.result);
        r.onerror = () => reject(r.error);
      });
      return value instanceof Blob && value.size > 0;
    } finally {
      db.close();
    }
  }, ref);
}

/**
 * A full disk played by the page: while the flag is set, IndexedDB puts into
 * the app's own stores (the write journal and the report drafts; the sync
 * engine's replica is left alone) throw the browser's own QuotaExceededError.
 */
function fullDiskScript() {
  const put = IDBObjectStore.prototype.put;
  IDBObjectStore.prototype.put = function (this: IDBObjectStore, ...args: Parameters<IDBObjectStore['put']>) {
    const db = this.transaction.db.name;
    if ((window as {kelvanorDiskFull?: boolean}).kelvanorDiskFull && (db === 'keyval-store' || db === 'kelvanor-draft-recovery')) {
      throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
    }
    return put.apply(this, args);
  };
}

/**
 * The draft the open Builder dialog of a page holds. A running Builder shows
 * no notes, so this reads the dialog's own properties through React's fiber
 * of its element: the one way to see that a change from another window has
 * reached this page before the run's next save.
 */
async function builderDraftIn(page: Page): Promise<string | null> {
  return await page.evaluate(() => {
    const node = document.querySelector('[role="dialog"]');
    const key = node && Object.keys(node).find((k) => k.startsWith('__reactFiber$'));
    type Fiber = {memoizedProps?: Record<string, unknown> | null; return: Fiber | null};
    let fiber = key ? ((node as unknown as Record<string, Fiber>)[key] ?? null) : null;
    for (; fiber; fiber = fiber.return) {
      const props = fiber.memoizedProps;
      if (props && typeof props === 'object' && 'draftText' in props && 'onSaveDraft' in props) return props.draftText as string;
    }
    return null;
  });
}

describe('the Observation Builder in Chromium against the stack', {timeout: 300_000}, () => {
  it('codes five lines into five observations, linked ones on their items under the same ids, and clears the draft', async () => {
    const {page, errors} = await newSession();
    await signIn(page);
    const reportId = await openReport(page);
    const dialog = await openBuilder(page);
    const notes = [
      'kitchen socket cracked',
      'No main bonding to gas',
      'Sockets without RCD protection',
      'No RCD test notice at DB',
      'Nice tidy installation overall',
    ];
    await typeNotes(page, notes);
    await dialog.getByTestId('builder-line-count').getByText('5 observations').waitFor();
    await until(
      () => reportRow(reportId),
      (r) => r.ai_observation_draft === notes.join('\n'),
      'the typed draft on the server',
    );
    await dialog.getByRole('button', {name: 'Process Observations'}).click();
    await dialog.getByRole('heading', {name: 'Ready for your review'}).waitFor();
    await dialog.getByText('5 observations ready').waitFor();
    await page.screenshot({path: path.join(shots, 'five-ready.png')});

    const rows = await until(
      () => observationsOf(reportId),
      (r) => r.length === 5,
      'five observations in PostgreSQL',
    );
    expect(rows.map((r) => r.code).sort()).toEqual(['C2', 'C2', 'C3', 'C3', 'N/A']);
    const report = await until(
      () => reportRow(reportId),
      (r) => r.ai_observation_draft === null && (r.ai_input_history ?? []).length === 1,
      'the cleared draft and one history entry',
    );
    expect(report.ai_input_history?.[0]?.text).toBe(notes.join('\n'));
    const schedule = JSON.stringify(report.part9_inspection_schedule);
    const linked = rows.filter((r) => r.linkedItemRef !== 'manual');
    expect(linked).toHaveLength(4);
    for (const row of linked) expect(schedule).toContain(`"id":"${row.id}"`);
    expect(rows.find((r) => r.code === 'N/A')?.linkedItemRef).toBe('manual');
    expect(errors).toEqual([]);
    await page.context().close();
  });

  it('shows HTML in a note literally, never as markup', async () => {
    const {page, errors} = await newSession();
    await signIn(page);
    await openReport(page);
    const dialog = await openBuilder(page);
    const html = '<img src=x onerror="window.__builderXss=1"> socket cracked in kitchen';
    await typeNotes(page, [html]);
    await dialog.getByRole('button', {name: 'Process Observations'}).click();
    await dialog.getByRole('heading', {name: 'Ready for your review'}).waitFor();
    await expect(dialog.getByTestId('builder-card').innerText()).resolves.toContain('<img src=x onerror=');
    await dialog.getByRole('button', {name: 'Review observation'}).click();
    await page.locator('[data-observation-id]').first().getByText('<img src=x', {exact: false}).waitFor();
    expect(await page.evaluate(() => (window as unknown as {__builderXss?: number}).__builderXss)).toBeUndefined();
    expect(await page.locator('img[src="x"]').count()).toBe(0);
    expect(errors).toEqual([]);
    await page.context().close();
  });

  it('sends one request per note with its outcome, and "Stop generation" keeps what was built', async () => {
    const session = await newSession();
    const {page, errors} = session;
    await signIn(page);
    const reportId = await openReport(page);
    const dialog = await openBuilder(page);
    await typeNotes(page, ['Cracked kitchen socket /c1 /pic', 'Loft light flickers /fi', 'Garage socket no RCD /c2']);
    await dialog.getByRole('button', {name: 'Remove C1 override from note 1'}).waitFor();
    await dialog.getByRole('button', {name: 'Photos for note 1 (0)'}).waitFor();
    await until(
      () => reportRow(reportId),
      (r) => String(r.ai_observation_draft ?? '').startsWith('Kelvanor:builder-photos:v1\n'),
      'the structured draft',
    );

    // The second note's answer waits until the run is stopped.
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    let seen = 0;
    session.onStream(async (route) => {
      seen++;
      if (seen >= 2) await held;
      await route.continue().catch(() => undefined);
    });
    await dialog.getByRole('button', {name: 'Process Observations'}).click();
    await dialog.getByText('1 observation built').waitFor();
    await until(
      async () => seen,
      (n) => n >= 2,
      'the second per-note request',
    );
    await page.keyboard.press('Escape');
    await page.getByRole('alertdialog', {name: 'Stop generating observations?'}).getByRole('button', {name: 'Stop generation'}).click();
    release();

    const rows = await until(
      () => observationsOf(reportId),
      (r) => r.length === 1,
      'the one built observation',
    );
    expect(rows[0]).toMatchObject({code: 'C1', observationText: expect.stringContaining('Cracked kitchen socket')});
    expect(JSON.parse(session.streamBodies[0]!)).toEqual({text: 'Cracked kitchen socket'});
    const report = await until(
      () => reportRow(reportId),
      (r) => !String(r.ai_observation_draft ?? '').includes('Cracked kitchen socket'),
      'the draft without the built note',
    );
    expect(report.ai_observation_draft).toContain('Loft light flickers');
    expect(report.ai_observation_draft).toContain('Garage socket no RCD');
    await page.screenshot({path: path.join(shots, 'stopped.png')});
    expect(errors).toEqual([]);
    await page.context().close();
  });

  it('attaches a photo to a note in its photo manager, and the built observation reaches the server with it', async () => {
    const {page, errors} = await newSession();
    await signIn(page);
    const reportId = await openReport(page);
    const dialog = await openBuilder(page);
    await typeNotes(page, ['Cracked kitchen socket /c2 /pic']);
    await dialog.getByRole('button', {name: 'Remove C2 override from note 1'}).waitFor();
    await attachPhotos(page, 'Cracked kitchen socket', 1);
    await dialog.getByRole('button', {name: 'Photos for note 1 (1)'}).waitFor();
    await until(
      () => reportRow(reportId),
      (r) => String(r.ai_observation_draft ?? '').includes('local:'),
      'the draft naming the photo on the server',
    );

    await dialog.getByRole('button', {name: 'Process Observations'}).click();
    await dialog.getByText('1 observation ready').waitFor();
    const [row] = await until(
      () => observationsOf(reportId),
      (r) => r.length === 1 && JSON.stringify(r[0]!.photos).includes('/api/assets/observation/'),
      'the observation with its uploaded photo',
      90_000,
    );
    expect(row).toMatchObject({code: 'C2', observationText: expect.stringContaining('Cracked kitchen socket')});
    expect(row!.photos).toHaveLength(1);
    const [stored] =
      await sql`SELECT count(*)::int AS n FROM kelvanor_private.photo_uploads WHERE company_id = ${admin.companyId} AND url = ${(row!.photos as string[])[0]!}`;
    expect(stored!.n).toBe(1);
    expect(errors).toEqual([]);
    await page.context().close();
  });

  it('converts notes offline into manual observations with their outcomes', async () => {
    const session = await newSession();
    const {page, errors} = session;
    await signIn(page);
    const reportId = await openReport(page);
    session.setOffline(true);
    await page.context().setOffline(true);
    const dialog = await openBuilder(page);
    await typeNotes(page, ['Bathroom fan isolator missing /c3', 'Check loft junction box']);
    await dialog.getByRole('tab', {name: 'Yes'}).click();
    await dialog.getByRole('button', {name: 'Convert observations'}).click();
    await page.getByText('2 manual observations added.').waitFor();
    await expect(page.locator('[data-observation-id]').count()).resolves.toBe(2);
    await page.context().setOffline(false);
    session.setOffline(false);
    const rows = await until(
      () => observationsOf(reportId),
      (r) => r.length === 2,
      'the converted observations on the server',
      60_000,
    );
    expect(rows.map((r) => [r.code, r.linkedItemRef, r.observationText])).toEqual([
      ['C3', 'manual', 'Bathroom fan isolator missing'],
      ['N/A', 'manual', 'Check loft junction box'],
    ]);
    await until(
      () => reportRow(reportId),
      (r) => r.ai_observation_draft === null,
      'the cleared draft',
    );
    expect(errors).toEqual([]);
    await page.context().close();
  });

  it('an offline conversion that this device could not save is kept once, through the retry, on the page and in PostgreSQL', async () => {
    const session = await newSession();
    const {page, errors} = session;
    await page.context().addInitScript(fullDiskScript);
    await signIn(page);
    const reportId = await openReport(page);
    session.setOffline(true);
    await page.context().setOffline(true);
    const dialog = await openBuilder(page);
    const notes = ['Bathroom fan isolator missing /c3', 'Check loft junction box'];
    await typeNotes(page, notes);
    await dialog.getByRole('button', {name: 'Remove C3 override from note 1'}).waitFor();
    await dialog.getByRole('tab', {name: 'Yes'}).click();

    // The disk is full when the conversion is saved: it is reported, and saving pauses.
    await page.evaluate(() => ((window as {kelvanorDiskFull?: boolean}).kelvanorDiskFull = true));
    await dialog.getByRole('button', {name: 'Convert observations'}).click();
    await dialog.getByText('The observations could not be saved. Your notes are kept; please retry.').waitFor({timeout: 30_000});
    await page.evaluate(() => ((window as {kelvanorDiskFull?: boolean}).kelvanorDiskFull = false));
    await page.screenshot({path: path.join(shots, 'conversion-not-saved.png')});
    await page.keyboard.press('Escape');
    await dialog.waitFor({state: 'hidden'});
    const cards = page.locator('[data-observation-id]');
    const before = await cards.evaluateAll((nodes) => nodes.map((n) => n.getAttribute('data-observation-id')));
    expect(before).toHaveLength(2);

    // Online again, the inspector retries the save: the same two observations reach the server, once.
    await page.context().setOffline(false);
    session.setOffline(false);
    const pill = page.getByRole('button', {name: 'Local saving needs attention. Tap for details.'});
    await pill.click();
    await page.getByRole('button', {name: 'Retry saving'}).click();
    await pill.waitFor({state: 'detached', timeout: 30_000});
    await page.keyboard.press('Escape');
    const report = await until(
      () => reportRow(reportId),
      (r) => r.ai_observation_draft === null && (r.ai_input_history ?? []).length === 1,
      'the cleared draft and one history entry',
      60_000,
    );
    expect(report.ai_input_history?.[0]?.text).toBe('Bathroom fan isolator missing\nCheck loft junction box');
    const rows = await until(
      () => observationsOf(reportId),
      (r) => r.length >= 2,
      'the converted observations on the server',
      60_000,
    );
    expect(rows.map((r) => [r.id, r.code, r.linkedItemRef, r.observationText])).toEqual([
      [before[0], 'C3', 'manual', 'Bathroom fan isolator missing'],
      [before[1], 'N/A', 'manual', 'Check loft junction box'],
    ]);
    await expect(cards.evaluateAll((nodes) => nodes.map((n) => n.getAttribute('data-observation-id')))).resolves.toEqual(before);
    expect(errors).toEqual([]);
    await page.context().close();
  });

  it('offers a retry after a connection failure and says when the connection is back', async () => {
    const session = await newSession();
    const {page, errors} = session;
    await signIn(page);
    const reportId = await openReport(page);
    const dialog = await openBuilder(page);
    await typeNotes(page, ['kitchen socket cracked', 'No circuit chart in the consumer unit']);
    session.onStream((route) => route.abort('connectionreset'));
    await dialog.getByRole('button', {name: 'Process Observations'}).click();
    await dialog.getByRole('heading', {name: 'Generation interrupted'}).waitFor();
    session.onStream(undefined);
    await dialog.getByText('Connection restored. Your saved notes are ready to retry.').waitFor({timeout: 60_000});
    await dialog.getByRole('button', {name: 'Retry observations'}).click();
    await dialog.getByText('2 observations ready').waitFor();
    await until(
      () => observationsOf(reportId),
      (r) => r.length === 2,
      'two observations after the retry',
    );
    expect(errors).toEqual([]);
    await page.context().close();
  });

  it('stops a run when a second window changes the draft, and keeps every note of both windows', async () => {
    const session = await newSession();
    const {page, context, errors} = session;
    await signIn(page);
    const reportId = await openReport(page);
    const dialog = await openBuilder(page);
    await typeNotes(page, ['Cracked kitchen socket /c2', 'Loft light flickers']);
    await until(
      () => reportRow(reportId),
      (r) => String(r.ai_observation_draft ?? '').includes('Loft light flickers'),
      'the structured draft',
    );

    const second = await context.newPage();
    second.on('pageerror', (error) => errors.push(error.message));
    await second.goto(`${api()}/eicr/${reportId}/step/2`);
    await second.getByTestId('observations-step').waitFor({timeout: 60_000});
    const otherDialog = await openBuilder(second);
    const otherField = otherDialog.locator('#builder-notes');
    await expect.poll(() => otherField.inputValue(), {timeout: 60_000}).toBe('Cracked kitchen socket\nLoft light flickers');

    // The first note's answer waits until the second window has changed the notes.
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    let seen = 0;
    session.onStream(async (route) => {
      seen++;
      await held;
      await route.continue().catch(() => undefined);
    });
    await dialog.getByRole('button', {name: 'Process Observations'}).click();
    await until(
      async () => seen,
      (n) => n >= 1,
      'the first per-note request',
    );
    await otherField.click();
    await second.keyboard.press('Control+End');
    await second.keyboard.press('Enter');
    await second.keyboard.type('Garage socket no RCD');
    const changed = await until(
      () => reportRow(reportId),
      (r) => String(r.ai_observation_draft ?? '').includes('Garage socket no RCD'),
      "the second window's notes",
    );
    await until(
      () => builderDraftIn(page),
      (d) => d === changed.ai_observation_draft,
      'the changed draft in the first window',
      60_000,
    );
    release();
    session.onStream(undefined);

    await dialog.getByText('The Builder draft changed. Review the latest notes.').waitFor({timeout: 60_000});
    expect(await observationsOf(reportId)).toEqual([]);
    expect((await reportRow(reportId)).ai_observation_draft).toBe(changed.ai_observation_draft);
    await dialog.getByRole('button', {name: 'Back to notes'}).click();
    const field = dialog.locator('#builder-notes');
    await expect.poll(() => field.inputValue()).toBe('Cracked kitchen socket\nLoft light flickers\nGarage socket no RCD');
    await dialog.getByRole('button', {name: 'Remove C2 override from note 1'}).waitFor();

    // While the first window's Builder is open, a later change from the second one shows in it.
    await otherField.click();
    await second.keyboard.press('Control+End');
    await second.keyboard.press('Enter');
    await second.keyboard.type('Bathroom fan isolator missing');
    await expect
      .poll(() => field.inputValue(), {timeout: 60_000})
      .toBe('Cracked kitchen socket\nLoft light flickers\nGarage socket no RCD\nBathroom fan isolator missing');
    await page.screenshot({path: path.join(shots, 'second-window.png')});
    expect(errors).toEqual([]);
    await context.close();
  });

  it('asks before deleting a line that holds two photos, keeps them on "Keep note", and frees both images on "Delete photos"', async () => {
    const {page, errors} = await newSession();
    await signIn(page);
    const reportId = await openReport(page);
    const dialog = await openBuilder(page);
    await typeNotes(page, ['Scorched socket in bedroom 2 /pic', 'Loft light flickers']);
    await attachPhotos(page, 'Scorched socket in bedroom 2', 2);
    await dialog.getByRole('button', {name: 'Photos for note 1 (2)'}).waitFor();
    const stored = await until(
      () => reportRow(reportId),
      (r) => (String(r.ai_observation_draft ?? '').match(/"local:/g) ?? []).length === 2,
      'the draft naming both photos',
    );
    const refs = firstNotePhotos(stored.ai_observation_draft);
    expect(refs).toHaveLength(2);
    for (const ref of refs) expect(await hasLocalPhoto(page, ref)).toBe(true);

    const field = dialog.locator('#builder-notes');
    const deleteFirstLine = async () => {
      await field.focus();
      await field.evaluate((el: HTMLTextAreaElement) => el.setSelectionRange(0, el.value.indexOf('\n') + 1));
      await page.keyboard.press('Delete');
    };
    const ask = page.getByRole('alertdialog', {name: 'Delete the attached photos?'});
    await deleteFirstLine();
    await ask.getByText('This edit will also delete 2 attached photos.').waitFor();
    await ask.getByRole('button', {name: 'Keep note'}).click();
    await expect.poll(() => field.inputValue()).toBe('Scorched socket in bedroom 2\nLoft light flickers');
    await dialog.getByRole('button', {name: 'Photos for note 1 (2)'}).waitFor();
    for (const ref of refs) expect(await hasLocalPhoto(page, ref)).toBe(true);

    await deleteFirstLine();
    await ask.getByRole('button', {name: 'Delete photos'}).click();
    await expect.poll(() => field.inputValue()).toBe('Loft light flickers');
    await until(
      () => reportRow(reportId),
      (r) => r.ai_observation_draft === 'Loft light flickers',
      'the draft without the deleted line',
    );
    await expect.poll(async () => Promise.all(refs.map((ref) => hasLocalPhoto(page, ref))), {timeout: 30_000}).toEqual([false, false]);
    expect(errors).toEqual([]);
    await page.context().close();
  });

  it('after a 503 from the service, "Retry observations" builds the observations once', async () => {
    const session = await newSession();
    const {page, errors} = session;
    await signIn(page);
    const reportId = await openReport(page);
    const dialog = await openBuilder(page);
    const notes = ['kitchen socket cracked', 'No circuit chart in the consumer unit'];
    await typeNotes(page, notes);
    await until(
      () => reportRow(reportId),
      (r) => r.ai_observation_draft === notes.join('\n'),
      'the typed draft on the server',
    );
    session.onStream((route) =>
      route.fulfill({status: 503, contentType: 'application/json', body: JSON.stringify({detail: 'Observation Builder is temporarily unavailable.'})}),
    );
    await dialog.getByRole('button', {name: 'Process Observations'}).click();
    await dialog.getByRole('heading', {name: 'Generation interrupted'}).waitFor({timeout: 60_000});
    await dialog.getByText('Observation Builder is temporarily unavailable. Your notes are saved. Please try again.').waitFor();
    expect(await observationsOf(reportId)).toEqual([]);
    expect((await reportRow(reportId)).ai_observation_draft).toBe(notes.join('\n'));

    session.onStream(undefined);
    await dialog.getByRole('button', {name: 'Retry observations'}).click();
    await dialog.getByText('2 observations ready').waitFor({timeout: 60_000});
    const report = await until(
      () => reportRow(reportId),
      (r) => r.ai_observation_draft === null && (r.ai_input_history ?? []).length === 1,
      'the cleared draft and one history entry',
    );
    expect(report.ai_input_history?.[0]?.text).toBe(notes.join('\n'));
    const rows = await until(
      () => observationsOf(reportId),
      (r) => r.length >= 2,
      'the retried observations',
    );
    expect(rows.map((r) => r.code).sort()).toEqual(['C2', 'C3']);
    expect(new Set(rows.map((r) => r.id)).size).toBe(2);
    expect(session.streamBodies).toHaveLength(2);
    expect(errors).toEqual([]);
    await page.context().close();
  });

  it('dictation appends the transcribed recording as a line after the typed notes, and a blank transcription says so', async () => {
    const {page, errors} = await newSession();
    await signIn(page);
    const reportId = await openReport(page);
    const dialog = await openBuilder(page);
    await typeNotes(page, ['socket cracked']);
    const field = dialog.locator('#builder-notes');

    // The phrase lasts under three seconds (then the device is silent); the inspector then presses stop.
    const record = async () => {
      await dialog.getByRole('button', {name: 'Start Dictation'}).click();
      await dialog.getByRole('button', {name: 'Stop Dictation'}).waitFor({timeout: 30_000});
      await page.waitForTimeout(5_000);
      await dialog.getByRole('button', {name: 'Stop Dictation'}).click();
    };
    await record();
    await expect.poll(() => field.inputValue(), {timeout: 90_000}).toMatch(/^socket cracked\n.*forward.*\n$/);
    const dictated = await field.inputValue();
    await until(
      () => reportRow(reportId),
      (r) => r.ai_observation_draft === dictated,
      'the dictated notes on the server',
    );

    // The second answer takes a moment, so the wait over the microphone can be seen.
    await page.route('**/api/clause-finder/transcribe', async (route) => {
      await new Promise((resolve) => setTimeout(resolve, 1_500));
      await route.fulfill({contentType: 'application/json', body: JSON.stringify({text: '  '})});
    });
    const layer = () =>
      dialog.locator('.observation-builder-microphone-layer').evaluate((el) => {
        const spinner = getComputedStyle(el.querySelector('.observation-builder-microphone-spinner')!);
        return {
          active: el.getAttribute('data-active'),
          opacity: getComputedStyle(el).opacity,
          spinner: `${spinner.animationName} ${spinner.animationPlayState}`,
        };
      });
    expect(await layer()).toEqual({active: 'false', opacity: '0', spinner: 'observation-builder-spin paused'});
    await record();
    await dialog.getByRole('button', {name: 'Transcribing dictation'}).waitFor();
    await expect.poll(layer).toEqual({active: 'true', opacity: '1', spinner: 'observation-builder-spin running'});
    await dialog.getByText('No speech was detected. Please try recording again.').waitFor({timeout: 60_000});
    expect((await layer()).active).toBe('false');
    expect(await field.inputValue()).toBe(dictated);
    expect(errors).toEqual([]);
    await page.context().close();
  });

  it("shows a note's photos in the viewer with previous and next, and a marked-up photo replaces the one it was drawn on", async () => {
    const {page, errors} = await newSession();
    await signIn(page);
    const reportId = await openReport(page);
    const dialog = await openBuilder(page);
    await typeNotes(page, ['Exposed live parts at the cooker switch /pic']);
    await attachPhotos(page, 'Exposed live parts at the cooker switch', 2);
    const stored = await until(
      () => reportRow(reportId),
      (r) => (String(r.ai_observation_draft ?? '').match(/"local:/g) ?? []).length === 2,
      'the draft naming both photos',
    );
    const [first, second] = firstNotePhotos(stored.ai_observation_draft);

    await dialog.getByRole('button', {name: 'Photos for note 1 (2)'}).click();
    const manager = page.getByRole('dialog', {name: 'Exposed live parts at the cooker switch'});
    await manager.getByRole('button', {name: 'View photo 1'}).click();
    const viewer = page.getByTestId('photo-viewer');
    await viewer.getByText('1 of 2').waitFor();
    await viewer.getByRole('button', {name: 'Next photo'}).click();
    await viewer.getByText('2 of 2').waitFor();
    await viewer.getByRole('button', {name: 'Mark up'}).click();
    const canvas = viewer.getByLabel('Draw on photo');
    await page.waitForFunction(() => !document.querySelector('[aria-label="Draw on photo"]')?.classList.contains('invisible'));
    await viewer.getByRole('button', {name: 'Pen'}).click();
    const box = (await canvas.boundingBox())!;
    await page.mouse.move(box.x + 40, box.y + 40);
    await page.mouse.down();
    await page.mouse.move(box.x + 120, box.y + 90, {steps: 5});
    await page.mouse.up();
    await viewer.getByRole('button', {name: 'Save photo'}).click();
    await viewer.waitFor({state: 'hidden', timeout: 30_000});

    const marked = await until(
      () => reportRow(reportId),
      (r) => !String(r.ai_observation_draft ?? '').includes(second!),
      'the draft naming the marked photo',
    );
    const photos = firstNotePhotos(marked.ai_observation_draft);
    expect(photos).toHaveLength(2);
    expect(photos[0]).toBe(first);
    expect(photos[1]).toMatch(new RegExp(`^local:builder_${reportId}_`));
    expect(photos[1]).not.toBe(second);
    expect(await hasLocalPhoto(page, photos[1]!)).toBe(true);
    expect(await hasLocalPhoto(page, second!)).toBe(false);
    expect(errors).toEqual([]);
    await page.context().close();
  });

  it('on a phone the notes fill the visible screen while edited, until "Done", and the built cards swipe and step with the arrow keys', async () => {
    const {page, errors} = await newSession({viewport: {width: 390, height: 844}, hasTouch: true, isMobile: true});
    await signIn(page);
    await openReport(page);
    const dialog = await openBuilder(page);
    await page.locator('#builder-notes').click();
    const done = dialog.getByRole('button', {name: 'Done'});
    await done.waitFor();
    const editing = page.locator('[data-notes-editing="true"]');
    // Pinned to the visible screen inside 8 px gutters, 16 px narrower than the phone, with only the notes and the toolbar in view.
    await expect
      .poll(() =>
        editing.evaluate((el) => {
          const box = el.getBoundingClientRect();
          const shown = (selector: string) => {
            const part = el.querySelector(selector);
            return !!part && part.getBoundingClientRect().height > 1;
          };
          return {
            top: Math.round(box.top - visualViewport!.offsetTop),
            height: Math.round(visualViewport!.height - box.height),
            width: Math.round(box.width),
            left: Math.round(box.left),
            padding: getComputedStyle(el).padding,
            header: shown('.observation-builder-header'),
            headerRead: !!el.querySelector('.observation-builder-header')?.textContent?.includes('Bulk Observations Builder'),
            toolbar: Math.round(el.querySelector('.observation-builder-focus-toolbar')!.getBoundingClientRect().height),
            instructions: shown('.observation-builder-instructions'),
            notesText: getComputedStyle(el.querySelector('#builder-notes')!).fontSize,
          };
        }),
      )
      .toEqual({
        top: 8,
        height: 16,
        width: 374,
        left: 8,
        padding: '12px',
        header: false,
        headerRead: true,
        toolbar: 44,
        instructions: false,
        notesText: '16px',
      });
    await page.screenshot({path: path.join(shots, 'phone-notes-editing.png')});
    await typeNotes(page, ['kitchen socket cracked', 'No main bonding to gas', 'Sockets without RCD protection']);
    await done.click();
    await editing.waitFor({state: 'detached'});
    await expect(done.count()).resolves.toBe(0);

    await dialog.getByRole('button', {name: 'Process Observations'}).click();
    await dialog.getByText('3 observations ready').waitFor({timeout: 60_000});
    const top = dialog.getByTestId('builder-card');
    await top.getByText('Observation 1').waitFor();
    const drag = async (dx: number, dy: number) => {
      const card = (await top.boundingBox())!;
      const x = card.x + card.width / 2;
      const y = card.y + card.height / 2;
      await page.mouse.move(x, y);
      await page.mouse.down();
      await page.mouse.move(x + dx, y + dy, {steps: 8});
      await page.mouse.up();
    };
    await drag(-150, 10);
    await top.getByText('Observation 2').waitFor();
    await drag(-20, 90);
    await top.getByText('Observation 2').waitFor();
    await drag(150, 0);
    await top.getByText('Observation 1').waitFor();
    await dialog.locator('[aria-roledescription="card stack"]').focus();
    await page.keyboard.press('ArrowLeft');
    await top.getByText('Observation 3').waitFor();
    await page.screenshot({path: path.join(shots, 'phone-cards.png')});
    expect(errors).toEqual([]);
    await page.context().close();
  });

  it('a 700 px window with a mouse is no phone: editing the notes keeps the dialog as it is', async () => {
    const {page, errors} = await newSession({viewport: {width: 700, height: 900}});
    await signIn(page);
    await openReport(page);
    const dialog = await openBuilder(page);
    await page.locator('#builder-notes').click();
    await typeNotes(page, ['kitchen socket cracked']);
    expect(await page.locator('[data-notes-editing]').count()).toBe(0);
    expect(await dialog.getByRole('button', {name: 'Done'}).count()).toBe(0);
    expect(await dialog.getByRole('button', {name: 'How to use'}).isVisible()).toBe(true);
    // Its own 42 rem width, not the whole window's.
    expect((await dialog.boundingBox())?.width).toBe(672);
    await page.screenshot({path: path.join(shots, 'desktop-notes-editing.png')});
    expect(errors).toEqual([]);
    await page.context().close();
  });
});
