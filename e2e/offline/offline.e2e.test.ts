// The offline-saving modules in Chromium against the real stack, with a fault
// proxy between the page and zero-cache to take the network away on cue.
import {mkdtemp, readFile} from 'node:fs/promises';
import {tmpdir} from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import type {Browser, BrowserContext, Page} from 'playwright-core';
import {build, preview, type PreviewServer} from 'vite';
import {afterAll, beforeAll, describe, expect, inject, it} from 'vitest';
import {createPool, type Sql} from '../../server/src/db/pool.ts';
import {fixtureIds, seedFixture, tokenFor, type Member} from '../../server/test/syncFixture.ts';
import {launchChromium} from '../support/browser.ts';
import {startFaultProxy, type FaultProxy} from '../support/faultProxy.ts';
import type {HarnessMember} from './main.ts';

// eslint-disable-next-line @typescript-eslint/no-explicit-any
type Harness = Window & {harness: any};

const here = path.dirname(fileURLToPath(import.meta.url));
const configFile = path.join(here, 'vite.config.ts');
const f = fixtureIds(`off${Date.now().toString(36)}`);
const {id, A, members: m} = f;
const member = m.employee! as Member & {companyId: string; role: string};
const reportId = id('eicr-a2');

let sql: Sql;
let server: PreviewServer;
let browser: Browser;
let proxy: FaultProxy;
let pageUrl = '';
let token = '';

async function openHarness(context: BrowserContext): Promise<Page> {
  const page = await context.newPage();
  await page.goto(pageUrl);
  await page.waitForSelector('body[data-ready="true"]', {state: 'attached'});
  const who: HarnessMember = {id: member.id, name: member.name, companyId: member.companyId, role: member.role};
  await page.evaluate(([url, auth, person]) => (window as unknown as Harness).harness.start(url, auth, person), [proxy.url, token, who] as const);
  return page;
}

const connection = (page: Page) => page.evaluate(() => (window as unknown as Harness).harness.connection() as string);

async function waitUntil(check: () => Promise<boolean>, timeoutMs = 30_000): Promise<void> {
  const until = Date.now() + timeoutMs;
  while (!(await check())) {
    if (Date.now() > until) throw new Error('condition not reached in time');
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

const siteAddress = async () => (await sql`SELECT "siteAddress" FROM "eicr_reports" WHERE "id" = ${reportId}`)[0]?.siteAddress;

function reportDocument(site: string) {
  return {id: reportId, companyId: A, creatorId: member.id, siteAddress: site, observations: [], boards: []};
}

beforeAll(async () => {
  sql = createPool(inject('databaseUrl'), 2);
  await seedFixture(sql, f);
  token = await tokenFor(inject('jwtSecret'), member);
  proxy = await startFaultProxy({port: Number(new URL(inject('zeroUrl')).port)});
  const outDir = await mkdtemp(path.join(tmpdir(), 'kelvanor-offline-harness-'));
  await build({configFile, build: {outDir}, logLevel: 'error'});
  server = await preview({configFile, build: {outDir}, preview: {host: '127.0.0.1', port: 0, strictPort: false}, logLevel: 'error'});
  const address = server.httpServer.address();
  if (!address || typeof address === 'string') throw new Error('[OfflineHarness] preview server has no port');
  pageUrl = `http://127.0.0.1:${address.port}/`;
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  await new Promise<void>((resolve) => server?.httpServer.close(() => resolve()));
  await proxy?.close();
  await sql?.end({timeout: 2});
});

describe('offline saving in Chromium', () => {
  it('keeps an edit made offline across a reload and syncs it when the network returns', async () => {
    const context = await browser.newContext();
    try {
      let page = await openHarness(context);
      await waitUntil(async () => (await connection(page)) === 'connected');
      const before = await siteAddress();
      proxy.pause();
      await waitUntil(async () => (await connection(page)) !== 'connected');

      const result = await page.evaluate(
        async ([edited, baseline]) => {
          const {drafts, reportSave, harness} = {...(window as unknown as Harness).harness, harness: (window as unknown as Harness).harness};
          await drafts.commitRecoveryDraft(edited, {}, baseline);
          return reportSave.submitReportSave(harness.zero(), edited);
        },
        [reportDocument('12 Offline Road'), reportDocument(before)] as const,
      );
      expect(result).toBe('queued');
      await page.close();

      page = await openHarness(context);
      const restored = await page.evaluate(async (rid) => {
        const h = (window as unknown as Harness).harness;
        return {draft: h.drafts.readRecoveryDraft(rid)?.payload.siteAddress, queued: (await h.journal.getOfflineQueue()).length};
      }, reportId);
      expect(restored).toEqual({draft: '12 Offline Road', queued: 1});
      expect(await siteAddress()).toBe(before);

      proxy.resume();
      await waitUntil(async () => (await connection(page)) === 'connected');
      const replay = await page.evaluate(() => {
        const h = (window as unknown as Harness).harness;
        return h.journal.replayOfflineQueue(h.zero());
      });
      expect(replay).toEqual({replayed: 1, failed: 0});
      expect(await siteAddress()).toBe('12 Offline Road');
      const baseline = await page.evaluate((rid) => (window as unknown as Harness).harness.drafts.readRecoveryDraft(rid)?.baseline?.siteAddress, reportId);
      expect(baseline).toBe('12 Offline Road');
    } finally {
      proxy.resume();
      await context.close();
    }
  });

  it('reviews a refused save, refuses the choices after an edit meanwhile, and then saves them', async () => {
    const context = await browser.newContext();
    try {
      const page = await openHarness(context);
      await waitUntil(async () => (await connection(page)) === 'connected');
      const failure = await page.evaluate(
        async ([mine, stale]) => {
          const h = (window as unknown as Harness).harness;
          await h.drafts.commitRecoveryDraft(mine, {}, stale);
          try {
            return await h.reportSave.submitReportSave(h.zero(), mine);
          } catch (error) {
            return (error as Error).message;
          }
        },
        [reportDocument('Mine'), reportDocument('A stale copy')] as const,
      );
      expect(failure).toBe('Sync conflict at siteAddress. Your saved change is retained for review.');

      const fields = await page.evaluate(async () => {
        const h = (window as unknown as Harness).harness;
        const [entry] = await h.journal.getOfflineQueue();
        const reviewed = await h.review.loadBatchReview(h.zero(), entry.batchId);
        (window as unknown as {reviewed: unknown}).reviewed = reviewed;
        return reviewed.fields;
      });
      expect(fields).toMatchObject([{path: 'siteAddress', local: 'Mine', server: '12 Offline Road'}]);

      const refused = await page.evaluate(
        async ([typed]) => {
          const h = (window as unknown as Harness).harness;
          await h.drafts.commitRecoveryDraft(typed);
          // The review loaded above, with its one conflicting field.
          const reviewed = (window as unknown as {reviewed: {fields: [{key: string}]}}).reviewed;
          try {
            await h.review.saveReviewChoices(h.zero(), reviewed, {[reviewed.fields[0].key]: 'local'});
            return 'saved';
          } catch (error) {
            return (error as Error).message;
          }
        },
        [reportDocument('Mine, typed on')] as const,
      );
      expect(refused).toBe('You edited this certificate while reviewing. Check the latest values again.');
      expect(await siteAddress()).toBe('12 Offline Road');

      const left = await page.evaluate(async () => {
        const h = (window as unknown as Harness).harness;
        const [entry] = await h.journal.getOfflineQueue();
        const reviewed = await h.review.loadBatchReview(h.zero(), entry.batchId);
        await h.review.saveReviewChoices(h.zero(), reviewed, {[reviewed.fields[0].key]: 'local'});
        return (await h.journal.getOfflineQueue()).length;
      });
      expect(left).toBe(0);
      expect(await siteAddress()).toBe('Mine');
    } finally {
      await context.close();
    }
  });

  it('moves drafts and photos to a fresh profile through a downloaded recovery copy, where they wait for review', async () => {
    const photoBytes = [255, 216, 255, 224, 1, 2, 3, 4, 5];
    const first = await browser.newContext({acceptDownloads: true});
    let text: string;
    try {
      const page = await openHarness(first);
      const downloaded = page.waitForEvent('download');
      // A failed export closes the page before any download; that failure is the one to report.
      downloaded.catch(() => undefined);
      const exported = await page.evaluate(
        async ([doc, bytes]) => {
          const h = (window as unknown as Harness).harness;
          await h.photoStore.savePhotoBlob('recovery-photo-1', new Blob([new Uint8Array(bytes)], {type: 'image/jpeg'}));
          await h.drafts.commitRecoveryDraft(doc, {isFirstSave: true});
          await h.recoveryCopy.checkLocalPhotosSaved();
          const copy = await h.recoveryCopy.buildRecoveryCopy();
          await h.recoveryCopy.saveRecoveryCopyFile(copy);
          return {assets: copy.assets.map((a: {id: string}) => a.id), omissions: copy.omissions};
        },
        [
          {...reportDocument('Typed on the first device'), observations: [{id: id('obs-rc'), reportId, photos: ['local:recovery-photo-1']}]},
          photoBytes,
        ] as const,
      );
      expect(exported).toEqual({assets: ['recovery-photo-1'], omissions: []});
      const file = await downloaded;
      expect(file.suggestedFilename()).toBe('kelvanor-recovery.json');
      text = await readFile((await file.path())!, 'utf8');
    } finally {
      await first.close();
    }

    const fresh = await browser.newContext();
    try {
      const page = await openHarness(fresh);
      const restored = await page.evaluate(
        async ([copyText, rid]) => {
          const h = (window as unknown as Harness).harness;
          const before = h.drafts.hasRecoveryDraft(rid);
          await h.recoveryCopy.importRecoveryCopy(h.recoveryCopyFormat.parseRecoveryCopy(copyText));
          const blob = await h.photoStore.getPhotoBlob('recovery-photo-1');
          await h.recoveryCopy.checkLocalPhotosSaved();
          const review = h.drafts.recoveryDraftsNeedingReview().map((d: {reportId: string; reviewRequired: boolean; payload: {siteAddress: string}}) => ({
            reportId: d.reportId,
            reviewRequired: d.reviewRequired,
            site: d.payload.siteAddress,
          }));
          return {before, review, photo: blob ? [...new Uint8Array(await blob.arrayBuffer())] : null};
        },
        [text, reportId] as const,
      );
      expect(restored).toEqual({
        before: false,
        review: [{reportId, reviewRequired: true, site: 'Typed on the first device'}],
        photo: photoBytes,
      });
    } finally {
      await fresh.close();
    }
  });

  it('keeps an edit unsaved while another window holds the draft storage, refuses to leave, and saves it once the storage is free', async () => {
    const context = await browser.newContext();
    try {
      const page = await openHarness(context);
      // A second window of the app holds an upgrade of the draft database open,
      // so every open from the first window waits behind it.
      const holder = await context.newPage();
      await holder.goto(pageUrl);
      await holder.waitForSelector('body[data-ready="true"]', {state: 'attached'});
      await holder.evaluate(
        (name) =>
          new Promise<void>((resolve, reject) => {
            const request = indexedDB.open(name, 2);
            request.onupgradeneeded = () => {
              const tx = request.transaction!;
              const store = tx.objectStore(tx.objectStoreNames[0]!);
              const spin = () => {
                store.get('hold').onsuccess = () => ((window as unknown as {release?: boolean}).release ? tx.abort() : spin());
              };
              spin();
              resolve();
            };
            request.onerror = () => undefined;
            request.onsuccess = () => reject(new Error('the upgrade was not held'));
          }),
        'kelvanor-draft-recovery',
      );

      const blocked = await page.evaluate(async (doc) => {
        const h = (window as unknown as Harness).harness;
        const error = await h.drafts.commitRecoveryDraft(doc).then(
          () => null,
          (e: Error) => e.message,
        );
        return {error, unsaved: h.drafts.hasUnsavedRecovery(), mayLeave: h.drafts.guardRecoveryNavigation()};
      }, reportDocument('Typed while storage was held'));
      expect(blocked).toEqual({error: 'Recovery storage did not open in time.', unsaved: true, mayLeave: false});

      await holder.evaluate(() => void ((window as unknown as {release?: boolean}).release = true));
      const saved = await page.evaluate(async () => {
        const h = (window as unknown as Harness).harness;
        await h.drafts.retryUnsavedDrafts();
        return {unsaved: h.drafts.hasUnsavedRecovery(), mayLeave: h.drafts.guardRecoveryNavigation()};
      });
      expect(saved).toEqual({unsaved: false, mayLeave: true});
      await holder.close();
      await page.close();

      const reopened = await openHarness(context);
      const draft = await reopened.evaluate((rid) => (window as unknown as Harness).harness.drafts.readRecoveryDraft(rid)?.payload.siteAddress, reportId);
      expect(draft).toBe('Typed while storage was held');
    } finally {
      await context.close();
    }
  });

  it('gives two tabs on one report two branches, holds their saves and loses neither edit', async () => {
    const context = await browser.newContext();
    try {
      const [one, two] = [await openHarness(context), await openHarness(context)];
      const base = reportDocument(await siteAddress());
      for (const [page, site] of [
        [one, 'Tab one'],
        [two, 'Tab two'],
      ] as const) {
        await page.evaluate(
          async ([doc, baseline]) => {
            await (window as unknown as Harness).harness.drafts.commitRecoveryDraft(doc, {}, baseline);
          },
          [reportDocument(site), base] as const,
        );
      }
      const seen = await one.evaluate(async (rid) => {
        const h = (window as unknown as Harness).harness;
        await h.drafts.refreshRecoveryRecords();
        const branches = h.drafts
          .recoveryBranches(rid)
          .map((d: {payload: {siteAddress: string}}) => d.payload.siteAddress)
          .sort();
        const save = await h.reportSave.submitReportSave(h.zero(), {id: rid});
        return {branches, current: h.drafts.readRecoveryDraft(rid), save};
      }, reportId);
      expect(seen).toEqual({branches: ['Tab one', 'Tab two'], current: null, save: 'queued'});
      expect(await siteAddress()).toBe(base.siteAddress);
    } finally {
      await context.close();
    }
  });
});
