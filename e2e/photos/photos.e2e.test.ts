// Photo uploads in Chromium against the real stack: the page's IndexedDB and
// localStorage, zero-cache behind a fault proxy, and the API server behind the
// page's own origin.
import {randomUUID} from 'node:crypto';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import type {Browser, BrowserContext, Page} from 'playwright-core';
import {afterAll, beforeAll, describe, expect, inject, it} from 'vitest';
import {TokenService} from '../../server/src/auth/tokens.ts';
import {createPool, type Sql} from '../../server/src/db/pool.ts';
import {fixtureIds, seedFixture, tokenFor, type Member} from '../../server/test/syncFixture.ts';
import {launchChromium} from '../support/browser.ts';
import {startHarness, type HarnessPage} from '../support/harness.ts';
import {startFaultProxy, type FaultProxy} from '../support/faultProxy.ts';
import type {HarnessMember} from './main.ts';

// eslint-disable-next-line @typescript-eslint/no-explicit-any
type Harness = Window & {harness: any};

const here = path.dirname(fileURLToPath(import.meta.url));
const configFile = path.join(here, 'vite.config.ts');
const f = fixtureIds(`pht${Date.now().toString(36)}`);
const {id, A, members: m} = f;
const member = m.employee! as Member & {companyId: string; role: string};
const REJECTED = 'Photo upload was rejected after renewing your session. Your photos remain saved; retry or contact support.';

let sql: Sql;
let harnessPage: HarnessPage;
let browser: Browser;
let proxy: FaultProxy;
let pageUrl = '';
let token = '';

/** Opens the harness signed in, and counts the attach requests the page sends. */
async function openHarness(context: BrowserContext): Promise<{page: Page; attaches: () => number}> {
  const page = await context.newPage();
  let attaches = 0;
  page.on('request', (r) => {
    if (r.method() === 'POST' && r.url().includes('/api/assets/attach-observation-photo')) attaches++;
  });
  page.on('pageerror', (e) => console.error('[PhotoHarness]', e));
  await page.goto(pageUrl);
  await page.waitForSelector('body[data-ready="true"]', {state: 'attached'});
  const who: HarnessMember = {id: member.id, name: member.name, companyId: member.companyId, role: member.role};
  await page.evaluate(([url, auth, person]) => (window as unknown as Harness).harness.start(url, auth, person), [proxy.url, token, who] as const);
  await waitUntil(async () => (await page.evaluate(() => (window as unknown as Harness).harness.connection())) === 'connected');
  return {page, attaches: () => attaches};
}

async function waitUntil(check: () => Promise<boolean>, timeoutMs = 30_000): Promise<void> {
  const until = Date.now() + timeoutMs;
  while (!(await check())) {
    if (Date.now() > until) throw new Error('condition not reached in time');
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

/** A fresh EICR of the member, with one observation when photos are given. */
async function newReport(photos?: string[]): Promise<{reportId: string; observationId: string}> {
  const reportId = id(`eicr-${randomUUID().slice(0, 8)}`);
  const observationId = id(`obs-${randomUUID().slice(0, 8)}`);
  await sql`INSERT INTO "eicr_reports" ("id", "creatorId", "assigneeId", "clientId", "companyId", "createdAt", "siteAddress")
            VALUES (${reportId}, ${member.id}, ${member.id}, ${id('client-a')}, ${A}, ${new Date().toISOString()}, '3 Mill Lane')`;
  if (photos) {
    await sql`INSERT INTO "report_observations" ("id", "reportId", "observationText", "code", "itemNo", "order", "linkedItemRef", "photos")
              VALUES (${observationId}, ${reportId}, 'Scorched terminal', 'C2', '1', '1', 'manual', ${sql.json(photos)})`;
  }
  return {reportId, observationId};
}

const photosOf = async (observationId: string) =>
  (await sql<{photos: string[]}[]>`SELECT "photos" FROM "report_observations" WHERE "id" = ${observationId}`)[0]?.photos;
const storedUploads = async (localId: string) =>
  (await sql`SELECT 1 FROM kelvanor_private.photo_uploads WHERE company_id = ${A} AND local_id = ${localId}`).length;

async function queuePhoto(page: Page, localId: string, observationId: string, reportId: string, timestamp?: number) {
  await page.evaluate(
    async ([lid, oid, rid, at]) => {
      const {harness} = window as unknown as Harness;
      await harness.storePhoto(lid);
      await harness.photoStore.addToUploadQueue({localId: lid, observationId: oid, reportId: rid, timestamp: at ?? Date.now()});
    },
    [localId, observationId, reportId, timestamp ?? null] as const,
  );
}

/** Waits until the sync server answers the observation with the reference, as a pass would read it. */
const syncedWith = (page: Page, observationId: string, ref: string) =>
  waitUntil(async () => JSON.stringify((await page.evaluate((oid) => (window as unknown as Harness).harness.row(oid), observationId)) ?? null).includes(ref));

const pass = (page: Page, aheadMs = 0) =>
  page.evaluate((ahead) => (window as unknown as Harness).harness.pass(ahead), aheadMs) as Promise<{uploaded: number; message: string | null}>;
const localBytes = (page: Page, localId: string) =>
  page.evaluate(async (lid) => !!(await (window as unknown as Harness).harness.photoStore.getPhotoBlob(lid)), localId);

beforeAll(async () => {
  sql = createPool(inject('databaseUrl'), 2);
  await seedFixture(sql, f);
  token = await tokenFor(inject('jwtSecret'), member);
  proxy = await startFaultProxy({port: Number(new URL(inject('zeroUrl')).port)});
  // The API is reached through the page's own origin, as the web app is served by the API server.
  harnessPage = await startHarness(configFile, 'photo-harness', {proxy: {'/api': inject('apiUrl')}});
  pageUrl = harnessPage.baseUrl;
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  await harnessPage?.close();
  await proxy?.close();
  await sql?.end({timeout: 2});
});

describe('photo uploads in Chromium', () => {
  it('a photo taken offline: once online the report saves, the photo uploads once and the local bytes go', async () => {
    const context = await browser.newContext();
    try {
      const {page, attaches} = await openHarness(context);
      const {reportId} = await newReport();
      const observationId = id(`obs-${randomUUID().slice(0, 8)}`);
      const localId = randomUUID();
      proxy.pause();
      await waitUntil(async () => (await page.evaluate(() => (window as unknown as Harness).harness.connection())) !== 'connected');

      const base = {id: reportId, companyId: A, creatorId: member.id, siteAddress: '3 Mill Lane', observations: [], boards: []};
      const edited = {
        ...base,
        observations: [
          {
            id: observationId,
            reportId,
            observationText: 'Scorched terminal',
            code: 'C2',
            itemNo: '1',
            order: '1',
            linkedItemRef: 'manual',
            photos: [`local:${localId}`],
          },
        ],
      };
      const saved = await page.evaluate(
        async ([doc, baseline]) => {
          const {harness} = window as unknown as Harness;
          await harness.drafts.commitRecoveryDraft(doc, {}, baseline);
          return harness.reportSave.submitReportSave(harness.zero(), doc);
        },
        [edited, base] as const,
      );
      expect(saved).toBe('queued');
      await queuePhoto(page, localId, observationId, reportId);
      expect(await pass(page)).toMatchObject({uploaded: 0});
      expect(attaches()).toBe(0);

      proxy.resume();
      await waitUntil(async () => (await page.evaluate(() => (window as unknown as Harness).harness.connection())) === 'connected');
      await page.evaluate(() => (window as unknown as Harness).harness.journal.replayOfflineQueue((window as unknown as Harness).harness.zero()));
      await waitUntil(async () => (await photosOf(observationId)) !== undefined);

      expect(await pass(page)).toMatchObject({uploaded: 1, message: null});
      const [url] = (await photosOf(observationId))!;
      expect(url).toMatch(/^\/api\/assets\/observation\//);
      expect(await storedUploads(localId)).toBe(1);
      expect(attaches()).toBe(1);
      expect(await localBytes(page, localId)).toBe(false);
      expect(await page.evaluate(() => (window as unknown as Harness).harness.uploadedEvents())).toContainEqual({
        observationId,
        oldUrl: `local:${localId}`,
        newUrl: url,
      });
      expect(await page.evaluate(() => (window as unknown as Harness).harness.photoStore.getOwnedUploadQueue())).toEqual([]);
      expect(await pass(page)).toMatchObject({uploaded: 0});
      expect(attaches()).toBe(1);
    } finally {
      proxy.resume();
      await context.close();
    }
  });

  it('a lost attach answer is verified on the next pass and completed without sending the file again', async () => {
    const context = await browser.newContext();
    try {
      const {page, attaches} = await openHarness(context);
      const localId = randomUUID();
      const {reportId, observationId} = await newReport([`local:${localId}`]);
      await queuePhoto(page, localId, observationId, reportId);
      await syncedWith(page, observationId, `local:${localId}`);
      await page.evaluate(() => (window as unknown as Harness).harness.dropNextAttachAnswer());
      const first = await pass(page);
      expect(first.uploaded).toBe(0);
      expect(attaches()).toBe(1);
      expect(await localBytes(page, localId)).toBe(true);
      const [item] = await page.evaluate(() => (window as unknown as Harness).harness.photoStore.getOwnedUploadQueue());
      expect(item).toMatchObject({localId, verifyBeforeUpload: true});

      expect(await pass(page)).toMatchObject({uploaded: 1});
      expect(attaches()).toBe(1);
      expect(await storedUploads(localId)).toBe(1);
      expect((await photosOf(observationId))![0]).toMatch(/^\/api\/assets\/observation\//);
      expect(await localBytes(page, localId)).toBe(false);
    } finally {
      await context.close();
    }
  });

  it('an edit queued offline that still names the local photo goes out with its uploaded url', async () => {
    const context = await browser.newContext();
    try {
      const {page} = await openHarness(context);
      const localId = randomUUID();
      const ref = `local:${localId}`;
      const second = `local:${randomUUID()}`;
      const {reportId, observationId} = await newReport([ref]);
      await queuePhoto(page, localId, observationId, reportId);
      await syncedWith(page, observationId, ref);

      // Offline, the inspector adds a second photo; the journal keeps the row as the form had it.
      proxy.pause();
      await waitUntil(async () => (await page.evaluate(() => (window as unknown as Harness).harness.connection())) !== 'connected');
      const row = {id: observationId, reportId, photos: [ref]};
      await page.evaluate(
        ([data, base]) =>
          (window as unknown as Harness).harness.journal.enqueueOfflineMutations([{table: 'report_observations', operation: 'update', data, base}]),
        [{...row, photos: [ref, second]}, row] as const,
      );
      proxy.resume();
      await waitUntil(async () => (await page.evaluate(() => (window as unknown as Harness).harness.connection())) === 'connected');

      // The first photo uploads before the queued edit is replayed.
      expect(await pass(page)).toMatchObject({uploaded: 1});
      const [url] = (await photosOf(observationId))!;
      expect(url).toMatch(/^\/api\/assets\/observation\//);
      const replay = await page.evaluate(() =>
        (window as unknown as Harness).harness.journal.replayOfflineQueue((window as unknown as Harness).harness.zero()),
      );
      expect(replay).toEqual({replayed: 1, failed: 0});
      expect(await photosOf(observationId)).toEqual([url, second]);
    } finally {
      proxy.resume();
      await context.close();
    }
  });

  it('after the page died once the attempt was recorded and the bytes had left, the next run verifies first', async () => {
    const context = await browser.newContext();
    try {
      const first = await openHarness(context);
      const localId = randomUUID();
      const {reportId, observationId} = await newReport([`local:${localId}`]);
      await queuePhoto(first.page, localId, observationId, reportId);
      // What an upload had done when the page went: the attempt recorded, the form sent.
      await first.page.evaluate(
        async ([lid, oid, rid, auth]) => {
          const {harness} = window as unknown as Harness;
          await harness.photoStore.recordPhotoUploadAttempt(lid);
          const form = new FormData();
          form.append('file', (await harness.photoStore.getPhotoBlob(lid))!, `obs_${lid}.jpg`);
          for (const [k, v] of Object.entries({reportId: rid, observationId: oid, localPhotoId: lid})) form.append(k, v);
          await fetch('/api/assets/attach-observation-photo', {method: 'POST', body: form, headers: {Authorization: `Bearer ${auth}`}});
        },
        [localId, observationId, reportId, token] as const,
      );
      await first.page.close();

      const next = await openHarness(context);
      expect(await pass(next.page)).toMatchObject({uploaded: 1});
      expect(next.attaches()).toBe(0);
      expect(await storedUploads(localId)).toBe(1);
      expect(await localBytes(next.page, localId)).toBe(false);
    } finally {
      await context.close();
    }
  });

  it('an expired token is renewed once and the pass goes on; refused again, the pass ends saying so', async () => {
    const context = await browser.newContext();
    try {
      const {page} = await openHarness(context);
      const tokens = new TokenService(inject('jwtSecret'));
      const claims = {sub: member.id, name: member.name, role: member.role, companyId: member.companyId};
      const expired = await tokens.sign(claims, -60);
      const alsoExpired = await tokens.sign(claims, -30);

      const renewed = randomUUID();
      const one = await newReport([`local:${renewed}`]);
      await queuePhoto(page, renewed, one.observationId, one.reportId);
      await syncedWith(page, one.observationId, `local:${renewed}`);
      await page.evaluate(([old, fresh]) => (window as unknown as Harness).harness.setToken(old, [fresh]), [expired, token] as const);
      expect(await pass(page)).toMatchObject({uploaded: 1, message: null});

      const refused = randomUUID();
      const two = await newReport([`local:${refused}`]);
      await queuePhoto(page, refused, two.observationId, two.reportId);
      await syncedWith(page, two.observationId, `local:${refused}`);
      await page.evaluate(([old, fresh]) => (window as unknown as Harness).harness.setToken(old, [fresh]), [expired, alsoExpired] as const);
      expect(await pass(page)).toMatchObject({uploaded: 0, message: REJECTED});
      expect(await localBytes(page, refused)).toBe(true);
      expect(await storedUploads(refused)).toBe(0);
    } finally {
      await context.close();
    }
  });

  it('a photo whose observation does not list it waits, is marked for restore after 60 s, and uploads once restored', async () => {
    const context = await browser.newContext();
    try {
      const {page} = await openHarness(context);
      const localId = randomUUID();
      const {reportId, observationId} = await newReport([]);
      const doc = {
        id: reportId,
        companyId: A,
        creatorId: member.id,
        siteAddress: '3 Mill Lane',
        boards: [],
        observations: [
          {id: observationId, reportId, observationText: 'Scorched terminal', code: 'C2', itemNo: '1', order: '1', linkedItemRef: 'manual', photos: []},
        ],
      };
      await page.evaluate((d) => (window as unknown as Harness).harness.drafts.commitRecoveryDraft(d, {}, d), doc);
      await queuePhoto(page, localId, observationId, reportId);

      expect(await pass(page)).toMatchObject({uploaded: 0, message: 'Photo upload is waiting for its observation link to finish saving.'});
      const marked = await pass(page, 61_000);
      expect(marked.message).toMatch(/^Photo link needs attention\./);
      const restored = await page.evaluate(
        ([rid, oid]) => {
          const {harness} = window as unknown as Harness;
          return harness.photoDrafts.restoreSavedPhotos(harness.zero(), rid, oid, 'employee');
        },
        [reportId, observationId] as const,
      );
      expect(restored).toBe(1);
      await waitUntil(async () => ((await photosOf(observationId)) ?? []).includes(`local:${localId}`));
      await syncedWith(page, observationId, `local:${localId}`);

      expect(await pass(page)).toMatchObject({uploaded: 1});
      expect((await photosOf(observationId))![0]).toMatch(/^\/api\/assets\/observation\//);
    } finally {
      await context.close();
    }
  });

  it('an annotated copy that replaced an uploaded photo detaches the old one once it is attached', async () => {
    const context = await browser.newContext();
    try {
      const {page} = await openHarness(context);
      const original = randomUUID();
      const annotated = randomUUID();
      const {reportId, observationId} = await newReport([`local:${original}`]);
      await queuePhoto(page, original, observationId, reportId);
      await syncedWith(page, observationId, `local:${original}`);
      expect(await pass(page)).toMatchObject({uploaded: 1});
      const [oldUrl] = (await photosOf(observationId))!;
      // The editor saved the marked-up copy in place of the uploaded photo.
      await sql`UPDATE "report_observations" SET "photos" = ${sql.json([oldUrl!, `local:${annotated}`])} WHERE "id" = ${observationId}`;
      await page.evaluate(
        async ([lid, oid, rid, replaced]) => {
          const {harness} = window as unknown as Harness;
          await harness.storePhoto(lid, 200);
          await harness.photoStore.addToUploadQueue({localId: lid, observationId: oid, reportId: rid, timestamp: Date.now(), replacesPhotos: [replaced]});
        },
        [annotated, observationId, reportId, oldUrl!] as const,
      );
      await syncedWith(page, observationId, `local:${annotated}`);
      expect(await pass(page)).toMatchObject({uploaded: 1});
      const photos = (await photosOf(observationId))!;
      expect(photos).toHaveLength(1);
      expect(photos[0]).not.toBe(oldUrl);
      expect(photos[0]).toMatch(/^\/api\/assets\/observation\//);
    } finally {
      await context.close();
    }
  });

  it('a PAT appliance photo waits for its report and appliance on the server, then uploads to its own path', async () => {
    const context = await browser.newContext();
    try {
      const {page} = await openHarness(context);
      const reportId = id(`pat-${randomUUID().slice(0, 8)}`);
      const applianceId = `app-${randomUUID().slice(0, 6)}`;
      const photo = await page.evaluate(([rid, aid]) => (window as unknown as Harness).harness.attachPat(rid, aid), [reportId, applianceId] as const);
      expect(photo.thumbnail).toMatch(/^data:image\/jpeg;base64,/);
      expect(await pass(page)).toMatchObject({uploaded: 0, message: 'Appliance photo is waiting for the saved report and image to sync.'});
      await sql`INSERT INTO "pat_testing_reports" ("id", "creatorId", "assigneeId", "clientId", "companyId", "createdAt", "appliance_schedule")
                VALUES (${reportId}, ${member.id}, ${member.id}, ${id('client-a')}, ${A}, ${new Date().toISOString()}, ${sql.json([{id: applianceId}])})`;
      expect(await pass(page)).toMatchObject({uploaded: 1});
      expect(await storedUploads(photo.id)).toBe(1);
      expect(await localBytes(page, photo.id)).toBe(false);
    } finally {
      await context.close();
    }
  });

  it('a lighting fault photo uploads once, the local reference then resolves to its url, and the bytes go', async () => {
    const context = await browser.newContext();
    try {
      const {page} = await openHarness(context);
      const now = new Date().toISOString();
      const visitId = id(`visit-${randomUUID().slice(0, 8)}`);
      const faultId = id(`fault-${randomUUID().slice(0, 8)}`);
      await sql`INSERT INTO "el_logbook_reports" ("id", "logbookId", "companyId", "clientId", "creatorId", "createdAt", "assigneeId",
                  "part1_details", "system_details", "visit_details", "declaration")
                VALUES (${visitId}, ${id('lb-a1')}, ${A}, ${id('client-a')}, ${member.id}, ${now}, ${member.id},
                        ${sql.json({})}, ${sql.json({})}, ${sql.json({})}, ${sql.json({})})`;
      await sql`INSERT INTO "el_lighting_faults" ("id", "companyId", "clientId", "creatorId", "createdAt", "logbookId", "reportId", "resultId", "assetId", "details")
                VALUES (${faultId}, ${A}, ${id('client-a')}, ${member.id}, ${now}, ${id('lb-a1')}, ${visitId}, 'r1', 'a1', ${sql.json({})})`;
      const localId = randomUUID();
      await page.evaluate(
        async ([lid, fault, visit, logbook]) => {
          const {harness} = window as unknown as Harness;
          await harness.storePhoto(lid);
          await harness.photoStore.addToUploadQueue({
            localId: lid,
            observationId: fault,
            reportId: visit,
            logbookId: logbook,
            targetType: 'lighting-fault',
            timestamp: Date.now(),
          });
        },
        [localId, faultId, visitId, id('lb-a1')] as const,
      );

      expect(await pass(page)).toMatchObject({uploaded: 1, message: null});
      const [upload] = await sql<{url: string; target_type: string; target_id: string}[]>`
        SELECT url, target_type, target_id FROM kelvanor_private.photo_uploads WHERE company_id = ${A} AND local_id = ${localId}`;
      expect(upload).toMatchObject({target_type: 'lighting-fault', target_id: faultId, url: expect.stringMatching(/^\/api\/assets\/lighting\//)});
      expect(await page.evaluate((ref) => (window as unknown as Harness).harness.photoStore.resolvePhotoReplacement(ref), `local:${localId}`)).toBe(
        upload!.url,
      );
      expect(await localBytes(page, localId)).toBe(false);
      expect(await page.evaluate(() => (window as unknown as Harness).harness.photoStore.getOwnedUploadQueue())).toEqual([]);
      expect(await pass(page)).toMatchObject({uploaded: 0});
      expect(await storedUploads(localId)).toBe(1);
    } finally {
      await context.close();
    }
  });

  it('compresses a 4000 x 3000 photo with the defaults to 2000 x 1500', async () => {
    const context = await browser.newContext();
    try {
      const {page} = await openHarness(context);
      expect(await page.evaluate(() => (window as unknown as Harness).harness.compressedSize(4000, 3000))).toEqual({width: 2000, height: 1500});
    } finally {
      await context.close();
    }
  });
});
