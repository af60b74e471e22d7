// The emergency lighting installation certificate in Debian's Chromium against
// the real stack: "/el-install/new" is stored once its client is chosen; a
// design checklist answer and an installer's bulk signature reach PostgreSQL
// with the qualified supervisor left unsigned; "Lock & Print PDF" locks it and
// saves the site's ELI file with each form's checklist in it. A certificate
// started from its saved template keeps the answers and carries no signature.
import {execFile} from 'node:child_process';
import {readFile, writeFile} from 'node:fs/promises';
import path from 'node:path';
import {promisify} from 'node:util';
import {afterAll, beforeAll, describe, expect, inject, it} from 'vitest';
import {goInApp} from '../certificates/stackPage.ts';
import {appStack, poll, type Row} from '../details/appStack.ts';
import {artifactsDir} from '../support/browser.ts';
import {buildOfflineApp, type OfflineApp} from '../support/offlineApp.ts';

const stack = appStack('el-install-certificate');
const api = () => inject('apiUrl');
const companyCertificates = async (): Promise<Row[]> =>
  await stack.sql`SELECT * FROM "el_install_reports" WHERE "companyId" = ${stack.admin.companyId} ORDER BY "createdAt"`;
const LOCKED_CARDS = '[data-slot="card"][data-disabled]';
const SIGNATORY_PARTS = ['form1_part3', 'form2_part5', 'form3_part5', 'form4_part6'];
/** Every signatory field a record holds, as "part.block.key". */
const signatoryFields = (row: Row): string[] =>
  SIGNATORY_PARTS.flatMap((part) =>
    Object.entries((row[part] ?? {}) as Record<string, Record<string, unknown>>).flatMap(([block, fields]) =>
      Object.entries(fields ?? {})
        .filter(([, value]) => value !== '' && value !== null && value !== undefined)
        .map(([key]) => `${part}.${block}.${key}`),
    ),
  );

let app: OfflineApp;
beforeAll(async () => {
  app = await buildOfflineApp(api(), inject('zeroUrl'));
}, 240_000);
afterAll(async () => {
  await app?.close();
});

describe('EL installation certificate on the real stack', {timeout: 300_000}, () => {
  it('stores a checklist answer and the installers bulk-signed without the QS, then locks and prints as <site>-ELI-<serial>.pdf', async () => {
    const {admin, sql} = stack;
    await sql`UPDATE "company_profile" SET "schemeName" = 'NICEIC', "registrationNumber" = 'REG-123', "tradingTitle" = 'Mill Sparks' WHERE "id" = ${admin.companyId}`;
    const context = await stack.browser.newContext({viewport: {width: 1440, height: 900}, acceptDownloads: true});
    await app.serve(context, () => false);
    const page = await context.newPage();
    stack.track(page);
    await page.goto(`${api()}/login`);
    await page.fill('#email', admin.email);
    await page.fill('#password', admin.password);
    await page.getByRole('button', {name: 'Sign in'}).click();
    await page.waitForURL(/\/dashboard$/, {timeout: 60_000});
    const errors: string[] = [];
    page.on('pageerror', (error) => errors.push(error.message));

    await goInApp(page, '/el-install/new');
    await page.locator('#client-select').waitFor({timeout: 60_000});
    const tabs = page.getByRole('navigation', {name: 'Certificate forms'}).getByRole('tab');
    expect(await tabs.count()).toBe(4);
    expect(await page.locator(LOCKED_CARDS).count()).toBe(4);

    await page.locator('#client-select').click();
    await page.getByRole('option', {name: 'Mill Lane Lettings'}).click();
    await page.waitForURL(/\/el-install\/[A-Za-z0-9_-]{21}$/, {timeout: 60_000});
    const id = new URL(page.url()).pathname.split('/')[2]!;
    await page.locator('#installation-address').fill('12 High St, Leeds');
    await poll(async () => (await companyCertificates()).map((r) => [r.id, r.siteAddress]), 60_000).toEqual([[id, '12 High St, Leeds']]);
    await poll(() => page.locator(LOCKED_CARDS).count()).toBe(0);
    const serial = String((await companyCertificates())[0]!.serial_number);

    await tabs.filter({hasText: 'Design'}).click();
    await page.getByRole('combobox', {name: 'Outcome of D4b'}).click();
    await page.getByRole('option', {name: 'N/A'}).click();
    await poll(async () => (await companyCertificates())[0]!.form2_part3, 60_000).toEqual({
      items: [{id: 'D4b', clauseNo: '', description: 'b) Near stairs so each tread receives direct light', outcome: 'N/A'}],
    });

    await tabs.filter({hasText: 'Installation'}).click();
    await page.getByRole('region', {name: 'Installer — Signatory 1'}).getByRole('button', {name: 'Sign As...'}).click();
    // A company of one member goes straight to the signing form; otherwise the member is picked first.
    const signButton = page.getByRole('button', {name: 'Sign Document'});
    const signers = page.getByRole('listbox', {name: 'Sign as'});
    await signButton.or(signers).first().waitFor();
    if (await signers.isVisible()) await signers.getByRole('option').first().click();
    await signButton.click();
    await poll(async () => {
      const part = ((await companyCertificates())[0]!.form3_part5 ?? {}) as Record<string, Record<string, string> | undefined>;
      return [part.signatory1?.signerUserId, part.signatory2?.signerUserId, part.qualifiedSupervisor ?? null];
    }, 60_000).toEqual([admin.id, admin.id, null]);

    await page.getByRole('button', {name: 'Actions', exact: true}).click();
    await page.getByRole('menuitem', {name: 'Save as Template'}).click();
    await page.locator('#template-name').fill('Stairwell install');
    await page.getByRole('button', {name: 'Save Template'}).click();
    const templates = async () => await sql`SELECT "templateData" FROM "report_templates" WHERE "companyId" = ${admin.companyId} AND "reportType" = 'ELI'`;
    await poll(async () => (await templates()).length, 60_000).toBe(1);
    expect(signatoryFields((await templates())[0]!.templateData as Row)).toEqual([]);

    await page.getByRole('button', {name: 'Actions', exact: true}).click();
    await page.getByRole('menuitem', {name: 'Lock & Print PDF'}).click();
    const [download] = await Promise.all([
      page.waitForEvent('download', {timeout: 120_000}),
      page.getByRole('alertdialog').getByRole('button', {name: 'Lock Report'}).click(),
    ]);
    expect(download.suggestedFilename()).toBe(`12-High-St-Leeds-ELI-${serial}.pdf`);
    const shots = artifactsDir('el-install-certificate');
    const pdfPath = path.join(shots, 'certificate.pdf');
    await writeFile(pdfPath, await readFile(await download.path()));
    const {stdout: text} = await promisify(execFile)('pdftotext', ['-layout', pdfPath, '-']);
    for (const expected of ['Near stairs so each tread receives direct light', 'IN11', 'V16*', serial]) expect(text).toContain(expected);
    const [row] = await sql`SELECT "lockReferenceNumber" FROM "el_install_reports" WHERE "id" = ${id}`;
    expect(row!.lockReferenceNumber).toBeTruthy();
    await page.getByText(String(row!.lockReferenceNumber)).first().waitFor({timeout: 30_000});
    await page.screenshot({path: path.join(shots, 'locked.png'), fullPage: true});

    // A new certificate from the template: the same client, the design answer kept, nobody signed.
    await goInApp(page, '/dashboard');
    await page.locator('#new-eicr-button').click();
    await page.getByRole('menuitem', {name: /Start from Template/}).click();
    await page
      .getByRole('list', {name: 'Templates'})
      .getByRole('button', {name: /Stairwell install/})
      .click();
    await page.waitForURL((url) => /^\/el-install\/[A-Za-z0-9_-]{21}$/.test(url.pathname) && !url.pathname.endsWith(id), {timeout: 60_000});
    const copyId = new URL(page.url()).pathname.split('/')[2]!;
    await poll(async () => (await companyCertificates()).map((r) => r.id), 60_000).toEqual([id, copyId]);
    const fromTemplate = (await companyCertificates())[1]!;
    expect([fromTemplate.clientId, fromTemplate.lockReferenceNumber, fromTemplate.form2_part3]).toEqual([
      (await companyCertificates())[0]!.clientId,
      null,
      {items: [{id: 'D4b', clauseNo: '', description: 'b) Near stairs so each tread receives direct light', outcome: 'N/A'}]},
    ]);
    expect(signatoryFields(fromTemplate)).toEqual([]);
    await page.locator('#installation-address').fill('3 Mill Yard, Leeds');
    await poll(() => page.locator(LOCKED_CARDS).count(), 60_000).toBe(0);
    await tabs.filter({hasText: 'Installation'}).click();
    const chips = page.getByRole('region', {name: /^Installer — Signatory/}).locator('[data-slot="signature-chip"]');
    await poll(async () => await chips.allTextContents()).toEqual(['Pending', 'Pending']);
    await tabs.filter({hasText: 'Design'}).click();
    await poll(() => page.getByRole('combobox', {name: 'Outcome of D4b'}).textContent()).toBe('N/A');
    await poll(async () => (await companyCertificates())[1]!.siteAddress, 60_000).toBe('3 Mill Yard, Leeds');
    await page.screenshot({path: path.join(shots, 'from-template.png'), fullPage: true});
    expect(errors).toEqual([]);
  });
});
