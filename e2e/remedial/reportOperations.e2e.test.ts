// Report operations from the certificates list in Debian's Chromium against the real stack:
// a photo removed from a duplicate's observation stays on the original's.
import type {Browser, Page} from 'playwright-core';
import {describe, expect, inject, it} from 'vitest';
import {createAccount, type TestAccount} from '../../server/src/auth/authTestKit.ts';
import type {Sql} from '../../server/src/db/pool.ts';
import {goInApp, signInOnStack} from '../certificates/stackPage.ts';
import {openObservation, photoIsShown, uploadObservationPhoto} from '../photos/stackPhotos.ts';
import {useStackSession} from '../support/stackSession.ts';

let browser: Browser;
let sql: Sql;
const api = () => inject('apiUrl');
const SITE = '9 Wharf Road, Hull';

useStackSession((session) => ({browser, sql} = session));

interface Seeded {
  admin: TestAccount;
  eicr: string;
  observation: string;
  localPhoto: string;
}

/** An EICR with one C2 observation waiting for its photo (the device's local reference). */
async function seed(): Promise<Seeded> {
  const admin = await createAccount(sql);
  const c = admin.companyId;
  const id = (name: string) => `${name}-${c.slice(0, 8)}`;
  await sql`INSERT INTO "client" ("id", "ownerId", "name") VALUES (${id('client')}, ${admin.id}, 'Wharf Lettings')`;
  await sql`INSERT INTO "eicr_reports" ("id", "creatorId", "assigneeId", "clientId", "companyId", "createdAt", "siteAddress", "serial_number", "part3_details")
            VALUES (${id('eicr')}, ${admin.id}, ${admin.id}, ${id('client')}, ${c}, '2026-03-05T10:00:00.000Z', ${SITE}, '26064-OP',
              ${sql.json({overallAssessment: 'Unsatisfactory'})})`;
  await sql`INSERT INTO "report_observations" ("id", "reportId", "observationText", "code", "linkedItemRef", "itemNo", "order", "photos")
            VALUES (${id('obs')}, ${id('eicr')}, 'Scorched neutral terminal', 'C2', 'manual', '1', '1', ${sql.json([`local:${id('photo')}`])})`;
  return {admin, eicr: id('eicr'), observation: id('obs'), localPhoto: id('photo')};
}

async function duplicateFromList(page: Page, reportId: string): Promise<string> {
  await page.locator(`[data-row-id="${reportId}"]`).getByRole('button', {name: 'Open menu'}).click({timeout: 30_000});
  await page.getByRole('menuitem', {name: 'Duplicate'}).click();
  await page.waitForURL(/\/eicr\/[A-Za-z0-9_-]{21}\/step\/1$/, {timeout: 30_000});
  return new URL(page.url()).pathname.split('/')[2]!;
}

/** Uploads a small PNG for the observation's local reference, as the photo queue would. */
async function uploadPhoto(page: Page, s: Seeded): Promise<string> {
  const answer = await uploadObservationPhoto(page, {reportId: s.eicr, observationId: s.observation, localPhotoId: s.localPhoto});
  expect(answer.status).toBe(200);
  expect(answer.body.photos).toEqual([answer.body.url]);
  return answer.body.url!;
}

const photosOf = async (observationReportId: string) =>
  (await sql<{photos: unknown}[]>`SELECT "photos" FROM "report_observations" WHERE "reportId" = ${observationReportId}`).map((r) => r.photos);

describe('report operations in Chromium', {timeout: 300_000}, () => {
  it('removing the photo from a duplicate leaves it on the original, which still shows it', async () => {
    const s = await seed();
    const page = await signInOnStack(browser, api(), s.admin);
    const url = await uploadPhoto(page, s);
    await goInApp(page, '/certificates');
    const copy = await duplicateFromList(page, s.eicr);
    await expect.poll(() => photosOf(copy), {timeout: 30_000}).toEqual([[url]]);

    const dialog = await openObservation(page, copy);
    await dialog.getByRole('img', {name: 'Observation photo'}).waitFor({timeout: 30_000});
    await dialog.getByRole('button', {name: 'Remove photo'}).click();
    await page.getByRole('alertdialog', {name: 'Delete this photo?'}).getByRole('button', {name: 'Delete Photo'}).click();
    await expect.poll(() => dialog.getByRole('img', {name: 'Observation photo'}).count(), {timeout: 15_000}).toBe(0);
    await dialog.getByRole('button', {name: 'Update Observation'}).click();
    await expect.poll(() => photosOf(copy), {timeout: 30_000}).toEqual([[]]);
    expect(await photosOf(s.eicr)).toEqual([[url]]);

    const original = await openObservation(page, s.eicr);
    expect(await photoIsShown(original)).toBe(true);
    await page.context().close();
  });
});
