// Certificate e-mail and the public label page in Debian's Chromium on the real stack:
// PostgreSQL and zero-cache of the run, and an API server of this file's own that
// sends through a loopback SMTP sink, serving the production web app.
import {execFile} from 'node:child_process';
import {readFile} from 'node:fs/promises';
import {promisify} from 'node:util';
import type {Browser, Page} from 'playwright-core';
import {afterAll, beforeAll, describe, expect, inject, it} from 'vitest';
import {createAccount, type TestAccount} from '../../server/src/auth/authTestKit.ts';
import {REPO_ROOT} from '../../server/src/config/config.ts';
import {createPool, type Sql} from '../../server/src/db/pool.ts';
import {attachmentOf, type SmtpSink} from '../../server/src/mail/smtpSink.ts';
import {newLabelId} from '../../server/src/routes/smartLabels.ts';
import {AssetStore} from '../../server/src/accounts/assetStore.ts';
import {artifactsDir, launchChromium} from '../support/browser.ts';
import {startMailingApi, type MailingApi} from '../support/mailingApi.ts';
import {goInApp, signInOnStack} from '../certificates/stackPage.ts';

const run = promisify(execFile);
const SITE = '7 Mill Lane, York';

let browser: Browser;
let sql: Sql;
let sink: SmtpSink;
let api: MailingApi;
let origin: string;
let admin: TestAccount;
const ids = {client: '', locked: '', unreleased: '', released: '', draft: '', newClient: '', forNewClient: '', toRelease: ''};

beforeAll(async () => {
  sql = createPool(inject('databaseUrl'), 2);
  api = await startMailingApi(sql);
  ({origin, sink} = api);
  browser = await launchChromium();

  admin = await createAccount(sql);
  const c = admin.companyId;
  const id = (name: string) => `${name}-${c.slice(0, 8)}`;
  await sql`UPDATE "company_profile" SET "schemeName" = 'NICEIC', "registrationNumber" = 'REG-123', "tradingTitle" = 'Mill Sparks' WHERE "id" = ${c}`;
  ids.client = id('client');
  await sql`INSERT INTO "client" ("id", "ownerId", "name", "email") VALUES (${ids.client}, ${admin.id}, 'Acme Lettings', 'office@acme.test')`;
  const eicr = (rid: string, locked: boolean, released: boolean, clientId = ids.client) => sql`
    INSERT INTO "eicr_reports" ("id", "creatorId", "assigneeId", "clientId", "companyId", "createdAt", "siteAddress", "serial_number",
      "lockReferenceNumber", "completedAt", "isClientAccessUnlocked", "part1_details", "part3_details")
    VALUES (${rid}, ${admin.id}, ${admin.id}, ${clientId}, ${c}, '2026-02-01T09:00:00.000Z', ${SITE}, '26032-AB',
      ${locked ? `EICR-20260201-${rid.slice(0, 4).toUpperCase()}X` : null}, ${locked ? '2026-02-01T12:00:00.000Z' : null}, ${released},
      ${sql.json({installationDetails: {address: SITE}})}, ${sql.json({overallAssessment: 'Satisfactory'})})`;
  ids.locked = id('locked');
  ids.released = id('released');
  ids.unreleased = id('unreleased');
  await eicr(ids.locked, true, false);
  await eicr(ids.released, true, true);
  await eicr(ids.unreleased, true, false);
  ids.draft = id('draft');
  await eicr(ids.draft, false, false);
  ids.toRelease = id('torelease');
  await eicr(ids.toRelease, true, false);
  // A client with no saved address: the first recipient of a sent certificate becomes it.
  ids.newClient = id('brook');
  await sql`INSERT INTO "client" ("id", "ownerId", "name") VALUES (${ids.newClient}, ${admin.id}, 'Brook Homes')`;
  ids.forNewClient = id('brookeicr');
  await eicr(ids.forNewClient, true, false, ids.newClient);
});

afterAll(async () => {
  await browser?.close();
  await api?.close();
  await sql?.end({timeout: 5});
});

async function openEmailDialog(page: Page, rowId: string) {
  await goInApp(page, '/certificates');
  await page.locator(`[data-row-id="${rowId}"]`).getByRole('button', {name: 'Open menu'}).click({timeout: 60_000});
  await page.getByRole('menuitem', {name: 'Email Certificate'}).click();
  await page.getByRole('dialog', {name: 'Email certificate'}).waitFor();
}

describe('certificate e-mail in Chromium', {timeout: 300_000}, () => {
  it('sends a locked EICR from the list: Pending, then Sent, and the sink holds the PDF', async () => {
    const before = sink.messages.length;
    const page = await signInOnStack(browser, origin, admin);
    await openEmailDialog(page, ids.locked);
    const dialog = page.getByRole('dialog', {name: 'Email certificate'});
    await expect.poll(() => page.locator('#email-certificate-to').inputValue()).toBe('office@acme.test');
    await dialog.getByRole('button', {name: 'Send certificate'}).click();
    await dialog.getByRole('status').filter({hasText: 'Pending'}).waitFor({timeout: 60_000});
    await dialog.getByRole('status').filter({hasText: 'Sent'}).waitFor({timeout: 60_000});
    await expect.poll(() => dialog.textContent()).toContain('The receiving mail server accepted the email.');
    // The sealed envelope, for a look at the dispatch scene.
    await expect.poll(() => dialog.locator('.certificate-dispatch').getAttribute('data-packed')).toBe('true');
    await page.waitForTimeout(800);
    await dialog.screenshot({path: `${artifactsDir('email')}/dispatch-sent.png`});
    const sent = sink.messages.slice(before).filter((m) => m.to.includes('office@acme.test'));
    expect(sent).toHaveLength(1);
    expect(sent[0]!.raw).toMatch(/^From: Mill Sparks <certificates@kelvanor\.test>$/m);
    // MIME quotes a parameter only when it needs it; this name is a plain token.
    expect(sent[0]!.raw).toMatch(/filename="?7-Mill-Lane-York-EICR-26032-AB\.pdf"?/);
    await page.context().close();
  });

  it('shows "Couldn’t reach <address>." for a 550 and then raises the delivery-failure toast', async () => {
    const page = await signInOnStack(browser, origin, admin);
    await openEmailDialog(page, ids.locked);
    const dialog = page.getByRole('dialog', {name: 'Email certificate'});
    await page.locator('#email-certificate-to').fill('bounce@acme.test');
    await dialog.getByRole('button', {name: 'Send certificate'}).click();
    await dialog.getByText('Couldn’t reach bounce@acme.test.').waitFor({timeout: 60_000});
    await page.getByText('Email delivery failed').waitFor({timeout: 60_000});
    await dialog.getByRole('button', {name: 'Done'}).click();
    await page.getByRole('button', {name: /^\d+ unread notifications$/}).click();
    await page.getByText('Check the address before resending.').waitFor();
    await page.getByRole('menuitem', {name: 'Dismiss notification for bounce@acme.test'}).click();
    await page.getByText('Check the address before resending.').waitFor({state: 'detached', timeout: 30_000});
    await page.context().close();
  });
});

describe('client e-mail history in Chromium', {timeout: 300_000}, () => {
  it('saves the first recipient to the client, lists the e-mail on the client page and sends it again with the same PDF', async () => {
    const address = 'owner@brook.test';
    const page = await signInOnStack(browser, origin, admin);
    await openEmailDialog(page, ids.forNewClient);
    const dialog = page.getByRole('dialog', {name: 'Email certificate'});
    await dialog.getByText('No saved client email').waitFor();
    await page.locator('#email-certificate-to').fill(address);
    await dialog.getByRole('button', {name: 'Send certificate'}).click();
    await dialog.getByRole('status').filter({hasText: 'Sent'}).waitFor({timeout: 60_000});
    // The address reaches PostgreSQL through the write journal and the sync.
    await expect
      .poll(async () => (await sql<{email: string | null}[]>`SELECT "email" FROM "client" WHERE "id" = ${ids.newClient}`)[0]?.email, {timeout: 60_000})
      .toBe(address);
    await dialog.getByRole('button', {name: 'Done'}).click();

    await goInApp(page, '/settings/clients');
    const card = page.locator(`[data-client-id="${ids.newClient}"]`);
    await card.getByText(/^Last email: delivered · /).waitFor({timeout: 60_000});
    await card.getByRole('button', {name: 'Email history for Brook Homes'}).click();
    const drawer = page.getByRole('dialog', {name: 'Email history'});
    await drawer.getByText('Brook Homes').waitFor();
    const entries = drawer.getByTestId('email-history-entry');
    await expect.poll(() => entries.count(), {timeout: 60_000}).toBe(1);
    await entries.first().getByRole('button', {expanded: false}).click();
    await drawer.getByRole('button', {name: 'Send again'}).click();
    await expect.poll(() => drawer.locator('input[id^="resend-"][id$="-to"]').inputValue()).toBe(address);
    await drawer.getByRole('button', {name: 'Send certificate'}).click();
    await page.getByText(/^Certificate email (delivered|queued)\.$/).waitFor({timeout: 60_000});
    await expect.poll(() => entries.count(), {timeout: 60_000}).toBe(2);
    await entries.filter({hasText: 'Resent'}).waitFor();

    await expect.poll(() => sink.messages.filter((m) => m.to.includes(address)).length, {timeout: 60_000}).toBe(2);
    const [first, again] = sink.messages.filter((m) => m.to.includes(address));
    expect(attachmentOf(again!.raw).equals(attachmentOf(first!.raw))).toBe(true);

    // A link to the client page can name the client whose history to open.
    await drawer.getByRole('button', {name: 'Close'}).click();
    await drawer.waitFor({state: 'detached'});
    await goInApp(page, '/certificates');
    await goInApp(page, `/settings/clients?emailClient=${encodeURIComponent(ids.newClient)}`);
    await expect.poll(() => entries.count(), {timeout: 60_000}).toBe(2);
    expect(new URL(page.url()).search).toBe('');
    await page.context().close();
  });
});

describe('public label page in Chromium, signed out', {timeout: 300_000}, () => {
  it('downloads a released EICR, shows "Not Released" for one that is not, and "Invalid Label" for an unknown id', async () => {
    const released = newLabelId();
    const unreleased = newLabelId();
    for (const [labelId, reportId] of [
      [released, ids.released],
      [unreleased, ids.unreleased],
    ] as const) {
      await sql`INSERT INTO "smart_labels" ("id", "companyId", "reportId", "reportType", "createdAt", "pairedAt")
                VALUES (${labelId}, ${admin.companyId}, ${reportId}, 'EICR', '2026-02-02T09:00:00.000Z', '2026-02-02T09:00:00.000Z')`;
      await sql`INSERT INTO "smart_label_links" ("id", "labelId", "reportId", "reportType", "linkedAt")
                VALUES (${`link-${labelId}`}, ${labelId}, ${reportId}, 'EICR', '2026-02-02T09:00:00.000Z')`;
    }
    // The company's own logo, which the signed-out page may show only beside the released certificate.
    const logo = await readFile(`${REPO_ROOT}/web/public/icons/icon-96x96.png`);
    const logoUrl = await new AssetStore(inject('dataDir')).write(admin.companyId, 'logo-verify.png', logo);
    await sql`UPDATE "company_profile" SET "logoUrl" = ${logoUrl} WHERE "id" = ${admin.companyId}`;
    const context = await browser.newContext({acceptDownloads: true});
    const page = await context.newPage();
    await page.goto(`${origin}/verify/${released}`);
    await page.getByText('Compliance History').waitFor({timeout: 60_000});
    await page.getByText('Certification Valid').waitFor();
    const shown = await page.getByAltText('Contractor Logo').evaluate(async (image: HTMLImageElement) => {
      const loaded = await image.decode().then(
        () => true,
        () => false,
      );
      return {loaded, width: image.naturalWidth};
    });
    expect(shown).toEqual({loaded: true, width: 96});
    await page.screenshot({path: `${artifactsDir('labels')}/verify-released.png`});
    await page.getByText('Satisfactory', {exact: true}).waitFor();
    const [download] = await Promise.all([page.waitForEvent('download', {timeout: 60_000}), page.getByRole('button', {name: 'Print PDF'}).click()]);
    expect(download.suggestedFilename()).toBe('7-Mill-Lane-York-EICR-26032-AB.pdf');
    const file = await download.path();
    expect((await readFile(file)).subarray(0, 5).toString('latin1')).toBe('%PDF-');
    const {stdout} = await run('pdftotext', [file, '-']);
    expect(stdout.replace(/\s+/g, ' ')).toContain(SITE);

    await page.goto(`${origin}/verify/${unreleased}`);
    await page.getByText('Not Released').waitFor({timeout: 60_000});
    await page.getByText('Contact contractor for access').waitFor();
    expect(await page.getByRole('button', {name: 'Print PDF'}).count()).toBe(0);
    expect(await page.getByAltText('Contractor Logo').count()).toBe(0);
    await sql`UPDATE "company_profile" SET "logoUrl" = NULL WHERE "id" = ${admin.companyId}`;

    await page.goto(`${origin}/verify/${newLabelId()}`);
    await page.getByText('Invalid Label').waitFor({timeout: 60_000});
    await page.getByText('This QR code is not recognized by our system.').waitFor();
    await context.close();
  });
});

describe('smart labels in Chromium', {timeout: 300_000}, () => {
  it('prints a sheet, and scanning an uploaded picture of it links a label to a draft EICR', async () => {
    const page = await signInOnStack(browser, origin, admin);
    await goInApp(page, '/settings/smart-labels');
    await page.getByRole('heading', {name: 'Smart Labels'}).waitFor({timeout: 60_000});
    const [download] = await Promise.all([page.waitForEvent('download', {timeout: 60_000}), page.getByRole('button', {name: 'Print PDF'}).click()]);
    expect(download.suggestedFilename()).toBe('SmartLabels-8.pdf');
    const dir = artifactsDir('email');
    const pdf = `${dir}/SmartLabels-8.pdf`;
    await download.saveAs(pdf);
    await run('pdftoppm', ['-r', '100', '-png', '-singlefile', pdf, `${dir}/SmartLabels-8`]);
    const issued = await sql<{id: string}[]>`SELECT "id" FROM "smart_labels" WHERE "companyId" = ${admin.companyId} AND "reportId" IS NULL`;
    expect(issued.length).toBeGreaterThanOrEqual(8);

    await goInApp(page, '/certificates');
    await page.locator(`[data-row-id="${ids.draft}"]`).getByRole('button', {name: 'Open menu'}).click({timeout: 60_000});
    await page.getByRole('menuitem', {name: 'Smart Label'}).click();
    await page.getByText('No Label Linked').waitFor({timeout: 60_000});
    await page.getByRole('button', {name: 'Link Smart Label'}).click();
    await page.getByRole('dialog', {name: 'Scan Smart Label'}).waitFor();
    await page.getByLabel('Upload Image').setInputFiles(`${dir}/SmartLabels-8.png`);
    await page.getByText('Smart Label linked successfully!').waitFor({timeout: 60_000});
    const [link] = await sql<{labelId: string}[]>`SELECT "labelId" FROM "smart_label_links" WHERE "reportId" = ${ids.draft}`;
    expect(issued.map((r) => r.id)).toContain(link!.labelId);
    // The history appears once the server's rows arrive through the sync.
    await page.getByText(`ID: ${link!.labelId}`).waitFor({timeout: 60_000});
    await page.getByText('1 Record').waitFor();
    await page.context().close();
  });
});

describe('releasing a certificate through its smart label in Chromium', {timeout: 300_000}, () => {
  it("the manager's switch releases a locked EICR, and the signed-out label page then offers its PDF", async () => {
    const labelId = newLabelId();
    await sql`INSERT INTO "smart_labels" ("id", "companyId", "reportId", "reportType", "createdAt", "pairedAt")
              VALUES (${labelId}, ${admin.companyId}, ${ids.toRelease}, 'EICR', '2026-02-03T09:00:00.000Z', '2026-02-03T09:00:00.000Z')`;
    await sql`INSERT INTO "smart_label_links" ("id", "labelId", "reportId", "reportType", "linkedAt")
              VALUES (${`link-${labelId}`}, ${labelId}, ${ids.toRelease}, 'EICR', '2026-02-03T09:00:00.000Z')`;
    const page = await signInOnStack(browser, origin, admin);
    await goInApp(page, '/certificates');
    await page.locator(`[data-row-id="${ids.toRelease}"]`).getByRole('button', {name: 'Open menu'}).click({timeout: 60_000});
    await page.getByRole('menuitem', {name: 'Smart Label'}).click();
    const manager = page.getByRole('dialog', {name: 'Smart Label Manager'});
    await manager.getByText('Not Released').waitFor({timeout: 60_000});
    await manager.getByRole('switch', {name: 'Toggle client access'}).click();
    await page.getByText('Client access unlocked').waitFor({timeout: 30_000});
    await expect
      .poll(
        async () =>
          (
            await sql<{released: boolean | null}[]>`
      SELECT "isClientAccessUnlocked" AS released FROM "eicr_reports" WHERE "id" = ${ids.toRelease}`
          )[0]?.released,
        {timeout: 60_000},
      )
      .toBe(true);
    await manager.getByText('Released', {exact: true}).waitFor();
    await page.context().close();

    const visitor = await browser.newContext();
    const publicPage = await visitor.newPage();
    await publicPage.goto(`${origin}/verify/${labelId}`);
    await publicPage.getByRole('button', {name: 'Print PDF'}).waitFor({timeout: 60_000});
    await visitor.close();
  });
});

describe('re-inspection reminder in Chromium', {timeout: 300_000}, () => {
  it("lists a locked EICR due in 10 days under the header's notices and e-mails its client a reminder without attachment", async () => {
    const site = '12 Quay Street, Hull';
    const due = new Date(Date.now() + 10 * 86_400_000).toISOString().slice(0, 10);
    const reportId = `due-${admin.companyId.slice(0, 8)}`;
    await sql`
      INSERT INTO "eicr_reports" ("id", "creatorId", "assigneeId", "clientId", "companyId", "createdAt", "siteAddress", "serial_number",
        "lockReferenceNumber", "completedAt", "nextInspectionDate", "part1_details")
      VALUES (${reportId}, ${admin.id}, ${admin.id}, ${ids.client}, ${admin.companyId}, '2026-02-04T09:00:00.000Z', ${site}, '26035-CD',
        'EICR-20260204-DUEX', '2026-02-04T12:00:00.000Z', ${due}, ${sql.json({installationDetails: {address: site}})})
      ON CONFLICT ("id") DO NOTHING`;
    const page = await signInOnStack(browser, origin, admin);
    await page.getByRole('button', {name: /^[1-9]\d* unread notifications$/}).click({timeout: 60_000});
    await page.getByText('Upcoming Re-inspections').waitFor();
    await page.getByRole('menuitem', {name: `Email reminder for ${site}`}).click();
    const dialog = page.getByRole('dialog', {name: 'Email re-inspection reminder'});
    await expect.poll(() => page.locator('#reinspection-reminder-to').inputValue(), {timeout: 60_000}).toBe('office@acme.test');
    await dialog.getByText(/^Due in 10 days · /).waitFor();
    await dialog.getByRole('button', {name: 'Send reminder'}).click();
    await page.getByText(/^Re-inspection reminder (delivered|queued)\.$/).waitFor({timeout: 60_000});
    await dialog.waitFor({state: 'detached'});
    await expect.poll(() => sink.messages.filter((m) => m.raw.includes('Quay Street')).length, {timeout: 60_000}).toBe(1);
    const [reminder] = sink.messages.filter((m) => m.raw.includes('Quay Street'));
    expect(reminder!.to).toEqual(['office@acme.test']);
    expect(reminder!.raw).not.toContain('application/pdf');
    await page.context().close();
  });
});
