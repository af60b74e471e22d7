// The EICR editor's "More Actions" in Debian's Chromium against the real stack (PostgreSQL,
// the API server and zero-cache, with the production web app): every item on an unlocked and
// a locked EICR, a certificate e-mail sent from the editor, and its smart label.
import path from 'node:path';
import type {Browser, Page} from 'playwright-core';
import {beforeAll, describe, expect, inject, it} from 'vitest';
import {createAccount, type TestAccount} from '../../server/src/auth/authTestKit.ts';
import type {Sql} from '../../server/src/db/pool.ts';
import {newLabelId} from '../../server/src/routes/smartLabels.ts';
import {goInApp, signInOnStack} from '../certificates/stackPage.ts';
import {artifactsDir} from '../support/browser.ts';
import {useStackSession} from '../support/stackSession.ts';
import {lockReadyEicrParts} from './lockReadyEicr.ts';

let browser: Browser;
let sql: Sql;
const api = () => inject('apiUrl');
const SITE = '9 Foundry Row, Hull';
const CLIENT_EMAIL = 'lettings@foundry.test';
const shots = artifactsDir('editor');

useStackSession((session) => ({browser, sql} = session));

let admin: TestAccount;
const ids = {unlocked: '', locked: '', lockReady: ''};

beforeAll(async () => {
  admin = await createAccount(sql);
  const c = admin.companyId;
  const id = (name: string) => `${name}-${c.slice(0, 8)}`;
  await sql`UPDATE "company_profile" SET "schemeName" = 'NICEIC', "registrationNumber" = 'REG-123', "tradingTitle" = 'Foundry Sparks' WHERE "id" = ${c}`;
  await sql`INSERT INTO "client" ("id", "ownerId", "name", "email") VALUES (${id('client')}, ${admin.id}, 'Foundry Lettings', ${CLIENT_EMAIL})`;
  // An unsatisfactory EICR with a C2 and a C3, once unlocked and once locked.
  for (const [key, locked] of [
    ['unlocked', false],
    ['locked', true],
  ] as const) {
    const rid = id(key);
    ids[key] = rid;
    await sql`INSERT INTO "eicr_reports" ("id", "creatorId", "assigneeId", "clientId", "companyId", "createdAt", "siteAddress", "serial_number",
                "certificateRevision", "lockReferenceNumber", "completedAt", "part1_details", "part3_details")
              VALUES (${rid}, ${admin.id}, ${admin.id}, ${id('client')}, ${c}, '2026-03-02T10:00:00.000Z', ${SITE}, ${`26071-${key.slice(0, 2).toUpperCase()}`},
                'AM4', ${locked ? 'EICR-20260302-MORE0001' : null}, ${locked ? '2026-03-02T12:00:00.000Z' : null},
                ${sql.json({installationDetails: {address: SITE}})}, ${sql.json({overallAssessment: 'Unsatisfactory'})})`;
    await sql`INSERT INTO "report_observations" ("id", "reportId", "observationText", "code", "linkedItemRef", "itemNo", "order") VALUES
      (${`${rid}-o1`}, ${rid}, 'No RCD on sockets', 'C2', 'manual', '1', '1'),
      (${`${rid}-o2`}, ${rid}, 'Labels missing', 'C3', 'manual', '2', '2')`;
  }
  // An unlocked EICR with every detail that locking asks for: the e-mail locks it first.
  ids.lockReady = id('lockready');
  await sql`INSERT INTO "eicr_reports" ${sql({
    id: ids.lockReady,
    creatorId: admin.id,
    assigneeId: admin.id,
    clientId: id('client'),
    companyId: c,
    createdAt: '2026-03-03T10:00:00.000Z',
    siteAddress: SITE,
    serial_number: '26072-LR',
    certificateRevision: 'AM4',
    part1_details: sql.json({installationDetails: {address: SITE, addressLine1: '9 Foundry Row', city: 'Hull'}}),
    ...Object.fromEntries(Object.entries(lockReadyEicrParts('SAM SPARKS', 'Sam Sparks')).map(([key, value]) => [key, sql.json(value)])),
  } as never)}`;
});

async function openEditor(reportId: string): Promise<Page> {
  const page = await signInOnStack(browser, api(), admin);
  await goInApp(page, `/eicr/${reportId}/step/1`);
  await page.getByRole('button', {name: 'More Actions'}).waitFor({timeout: 60_000});
  return page;
}

/** The open menu's items in order, a disabled one marked with "!". */
async function menuItems(page: Page): Promise<string[]> {
  await page.getByRole('button', {name: 'More Actions'}).click();
  const items = page.getByRole('menuitem');
  await items.first().waitFor();
  return items.evaluateAll((nodes) => nodes.map((n) => `${n.getAttribute('aria-disabled') === 'true' ? '!' : ''}${n.textContent?.trim() ?? ''}`));
}

describe('the EICR editor\'s "More Actions" in Chromium', {timeout: 300_000}, () => {
  it.each([
    [
      'unlocked',
      [
        'Lock Report',
        'Smart Label',
        'Save as Template',
        'Remedial Works',
        'Danger Notices',
        'Mark satisfactory',
        'Print Circuit Label',
        'Print PDF',
        'Lock & Print PDF',
        'Email Certificate',
      ],
    ],
    [
      'locked',
      [
        'Smart Label',
        'Unlock Report',
        'Save as Template',
        'Remedial Works',
        'Danger Notices',
        'Mark satisfactory',
        'Print Circuit Label',
        'Print PDF',
        'Email Certificate',
      ],
    ],
  ] as const)('offers every item on the %s EICR, each enabled online', async (key, expected) => {
    const page = await openEditor(ids[key]);
    // The observations arrive through the sync; the follow-up items wait for them.
    await expect.poll(() => menuItems(page).finally(() => page.keyboard.press('Escape')), {timeout: 60_000}).toEqual(expected);
    await menuItems(page);
    await page.screenshot({path: path.join(shots, `more-actions-${key}.png`)});
    // The follow-up items open their dialogs.
    for (const [item, dialog] of [
      ['Remedial Works', 'Remedial Works'],
      ['Mark satisfactory', /satisfactory/i],
    ] as const) {
      await page.keyboard.press('Escape');
      await page.getByRole('button', {name: 'More Actions'}).click();
      await page.getByRole('menuitem', {name: item}).click();
      await page.getByRole('dialog', {name: dialog}).waitFor({timeout: 30_000});
      await page.keyboard.press('Escape');
      await page.getByRole('dialog').waitFor({state: 'detached'});
    }
    await page.context().close();
  });

  it('e-mails an unlocked EICR from the editor: the lock comes first, then the e-mail reaches the outbox', async () => {
    const page = await openEditor(ids.lockReady);
    await page.getByRole('button', {name: 'More Actions'}).click();
    await page.getByRole('menuitem', {name: 'Email Certificate'}).click();
    await page.getByRole('dialog', {name: 'Lock certificate before emailing?'}).getByRole('button', {name: 'Lock & continue'}).click();
    const dialog = page.getByRole('dialog', {name: 'Email certificate'});
    await dialog.waitFor({timeout: 60_000});
    await expect.poll(() => page.locator('#email-certificate-to').inputValue()).toBe(CLIENT_EMAIL);
    const [row] = await sql<{lockReferenceNumber: string | null}[]>`SELECT "lockReferenceNumber" FROM "eicr_reports" WHERE "id" = ${ids.lockReady}`;
    expect(row?.lockReferenceNumber).toMatch(/^EICR-/);
    await dialog.getByRole('button', {name: 'Send certificate'}).click();
    await dialog.getByRole('status').waitFor({timeout: 60_000});
    await expect
      .poll(
        async () =>
          sql<{kind: string; subject: string}[]>`
            SELECT o.kind, o.subject FROM kelvanor_private.email_outbox o
            JOIN kelvanor_private.email_recipients r ON r.id = o.recipient_id
            JOIN kelvanor_private.email_attempts a ON a.id = r.attempt_id
            WHERE o.recipient = ${CLIENT_EMAIL} AND a.report_id = ${ids.lockReady}`,
        {timeout: 60_000},
      )
      .toEqual([expect.objectContaining({subject: 'EICR certificate from Test Member at Foundry Sparks for Foundry Lettings'})]);
    await page.screenshot({path: path.join(shots, 'more-actions-email.png')});
    await page.context().close();
  });

  it("opens the locked EICR's smart label from the editor and releases the certificate through it", async () => {
    const labelId = newLabelId();
    await sql`INSERT INTO "smart_labels" ("id", "companyId", "reportId", "reportType", "createdAt", "pairedAt")
              VALUES (${labelId}, ${admin.companyId}, ${ids.locked}, 'EICR', '2026-03-04T09:00:00.000Z', '2026-03-04T09:00:00.000Z')`;
    await sql`INSERT INTO "smart_label_links" ("id", "labelId", "reportId", "reportType", "linkedAt")
              VALUES (${`link-${labelId}`}, ${labelId}, ${ids.locked}, 'EICR', '2026-03-04T09:00:00.000Z')`;
    const page = await openEditor(ids.locked);
    await page.getByRole('button', {name: 'More Actions'}).click();
    await page.getByRole('menuitem', {name: 'Smart Label'}).click();
    const manager = page.getByRole('dialog', {name: 'Smart Label Manager'});
    await manager.getByText(`ID: ${labelId}`).waitFor({timeout: 60_000});
    await manager.getByText('Not Released').waitFor();
    await manager.getByRole('switch', {name: 'Toggle client access'}).click();
    await page.getByText('Client access unlocked').waitFor({timeout: 30_000});
    await expect
      .poll(
        async () =>
          (await sql<{released: boolean | null}[]>`SELECT "isClientAccessUnlocked" AS released FROM "eicr_reports" WHERE "id" = ${ids.locked}`)[0]?.released,
        {
          timeout: 60_000,
        },
      )
      .toBe(true);
    await page.context().close();
  });
});
