// Stored observation photos shown through the app's authorised loader, in Debian's Chromium against
// the real stack, signed in through the sign-in page: the company's member sees its photo, and a
// member of another company whose observation names the same address gets the fallback, the
// server answering as if no such photo existed.
import type {Browser, Page} from 'playwright-core';
import {describe, expect, inject, it} from 'vitest';
import {createAccount, type TestAccount} from '../../server/src/auth/authTestKit.ts';
import type {Sql} from '../../server/src/db/pool.ts';
import {signInOnStack} from '../certificates/stackPage.ts';
import {openObservation, photoIsShown, uploadObservationPhoto} from './stackPhotos.ts';
import {useStackSession} from '../support/stackSession.ts';

let browser: Browser;
let sql: Sql;
const api = () => inject('apiUrl');

useStackSession((session) => ({browser, sql} = session));

/** An EICR of the member's company with one C2 observation holding the given photo references. */
async function reportWithPhoto(member: TestAccount, photos: string[]): Promise<{reportId: string; observationId: string}> {
  const key = member.companyId.slice(0, 8);
  const reportId = `pa-eicr-${key}`;
  const observationId = `pa-obs-${key}`;
  await sql`INSERT INTO "client" ("id", "ownerId", "name") VALUES (${`pa-client-${key}`}, ${member.id}, 'Dock Lettings')`;
  await sql`INSERT INTO "eicr_reports" ("id", "creatorId", "assigneeId", "clientId", "companyId", "createdAt", "siteAddress")
            VALUES (${reportId}, ${member.id}, ${member.id}, ${`pa-client-${key}`}, ${member.companyId}, '2026-03-05T10:00:00.000Z', '5 Dock Street, Hull')`;
  await sql`INSERT INTO "report_observations" ("id", "reportId", "observationText", "code", "linkedItemRef", "itemNo", "order", "photos")
            VALUES (${observationId}, ${reportId}, 'Cracked socket', 'C2', 'manual', '1', '1', ${sql.json(photos)})`;
  return {reportId, observationId};
}

/** The statuses the server answered the page for one address. */
function answersFor(page: Page, url: string): number[] {
  const statuses: number[] = [];
  page.on('response', (response) => {
    if (new URL(response.url()).pathname === url) statuses.push(response.status());
  });
  return statuses;
}

describe('the authorised image loader across companies in Chromium', {timeout: 300_000}, () => {
  it('shows a stored photo to its company and the fallback to another company, whose request is answered as absent', async () => {
    const a = await createAccount(sql);
    const b = await createAccount(sql);
    expect(b.companyId).not.toBe(a.companyId);
    const localPhotoId = `pa-photo-${a.companyId.slice(0, 8)}`;
    const ofA = await reportWithPhoto(a, [`local:${localPhotoId}`]);

    const pageA = await signInOnStack(browser, api(), a);
    const upload = await uploadObservationPhoto(pageA, {...ofA, localPhotoId});
    expect(upload.status).toBe(200);
    const url = upload.body.url!;
    expect(url).toMatch(/^\/api\/assets\/observation\//);
    const answersToA = answersFor(pageA, url);
    expect(await photoIsShown(await openObservation(pageA, ofA.reportId))).toBe(true);
    expect(answersToA).toContain(200);
    await pageA.context().close();

    // Company B's own observation names A's stored address, as a pasted or forged reference would.
    const ofB = await reportWithPhoto(b, [url]);
    const pageB = await signInOnStack(browser, api(), b);
    try {
      const answersToB = answersFor(pageB, url);
      const dialog = await openObservation(pageB, ofB.reportId);
      await dialog.getByText('Unreadable photo').waitFor({timeout: 30_000});
      expect(await dialog.getByRole('img', {name: 'Observation photo'}).count()).toBe(0);
      expect(answersToB.length).toBeGreaterThan(0);
      expect(answersToB.every((status) => status === 404)).toBe(true);
    } finally {
      await pageB.context().close();
    }
  });
});
