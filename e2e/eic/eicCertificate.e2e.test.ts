// The EIC and COC certificate routes in Debian's Chromium against the real
// stack: a new certificate is stored once a client is chosen, under its own
// address with its board; the basic details gate the later steps; each route
// opens only its own kind of certificate.
import {execFile} from 'node:child_process';
import {readFile} from 'node:fs/promises';
import path from 'node:path';
import {promisify} from 'node:util';
import {describe, expect, inject, it} from 'vitest';
import {goInApp, signInOnStack} from '../certificates/stackPage.ts';
import {appStack, poll, type Row} from '../details/appStack.ts';
import {artifactsDir} from '../support/browser.ts';

const stack = appStack('eic-certificate');
const api = () => inject('apiUrl');
const companyCertificates = async (): Promise<Row[]> =>
  await stack.sql`SELECT * FROM "eic_reports" WHERE "companyId" = ${stack.admin.companyId} ORDER BY "createdAt"`;
const run = promisify(execFile);
const boardsOf = async (id: string): Promise<Row[]> => await stack.sql`SELECT * FROM "distribution_boards" WHERE "eicReportId" = ${id}`;

describe('EIC and COC certificates on the real stack', {timeout: 300_000}, () => {
  it('stores a new COC once its client is chosen, with its board, and keeps what is typed after', async () => {
    const page = await signInOnStack(stack.browser, api(), stack.admin);
    stack.track(page);
    const errors: string[] = [];
    page.on('pageerror', (error) => errors.push(error.message));
    await goInApp(page, '/coc/new');
    await page.locator('#client-select').waitFor({timeout: 60_000});
    await page.getByText('Scottish construction details').waitFor();
    expect(await companyCertificates()).toEqual([]);

    // The later steps wait for the basic details.
    await page.getByRole('button', {name: 'Next', exact: true}).click();
    await page.getByText('Complete basic details first').waitFor();

    await page.locator('#client-select').click();
    await page.getByRole('option', {name: 'Mill Lane Lettings'}).click();
    await page.waitForURL(/\/coc\/[A-Za-z0-9_-]{21}(#.*)?$/, {timeout: 60_000});
    const id = new URL(page.url()).pathname.split('/')[2]!;
    await page.locator('#installation-address').fill('12 Harbour Road');
    await page.locator('#part2_work_details-descriptionExtent').fill('New consumer unit and two circuits');

    await poll(async () => (await companyCertificates()).map((r) => [r.id, r.certificateType, r.part2_work_details?.descriptionExtent]), 60_000).toEqual([
      [id, 'COC', 'New consumer unit and two circuits'],
    ]);

    // The completion date reads and shows dd/MM/yyyy; half a date stays in the field, flagged,
    // and a date typed the ISO way is understood and stored as yyyy-MM-dd.
    const completed = page.locator('#part2_work_details-dateWorksCompleted');
    expect(await completed.getAttribute('placeholder')).toBe('DD/MM/YYYY');
    await completed.pressSequentially('12/1');
    await completed.press('Tab');
    await page.getByText('Enter the full date as DD/MM/YYYY.').waitFor();
    expect(await completed.inputValue()).toBe('12/1');
    await completed.evaluate((field) => field.scrollIntoView({block: 'center'}));
    await page.screenshot({path: path.join(artifactsDir('eic-certificate'), 'coc-date-works-completed-flagged.png')});
    await completed.fill('');
    await completed.pressSequentially('2026-12-19');
    expect(await completed.inputValue()).toBe('19/12/2026');
    await poll(async () => (await companyCertificates())[0]?.part2_work_details?.dateWorksCompleted, 60_000).toBe('2026-12-19');
    expect(await page.getByText('Enter the full date as DD/MM/YYYY.').count()).toBe(0);

    const [row] = await companyCertificates();
    expect(row!.part1_details?.clientDetails?.name).toBe('Mill Lane Lettings');
    expect(row!.certificateRevision).toBe('AM4');
    await poll(async () => (await boardsOf(id)).map((b) => b.designation), 60_000).toEqual(['DB-01']);

    // With the basic details in, Next moves on and the step is kept in the address.
    await poll(async () => (await companyCertificates())[0]?.siteAddress, 60_000).toContain('12 Harbour Road');
    await page.getByRole('button', {name: 'Next', exact: true}).click();
    await page.waitForURL(/#step=2$/, {timeout: 30_000});
    await page.getByText('PART 4: DECLARATION FOR THE ELECTRICAL INSTALLATION WORK').waitFor({timeout: 30_000});

    // A reload opens the same certificate at the same step.
    await page.reload();
    await page.getByText('PART 4: DECLARATION FOR THE ELECTRICAL INSTALLATION WORK').waitFor({timeout: 60_000});

    // Opening the Technical step fills the supply defaults and marks every inspected item satisfactory, once.
    await page.getByRole('button', {name: 'Next', exact: true}).click();
    await page.getByText('PART 5: SUPPLY CHARACTERISTICS AND EARTHING ARRANGEMENTS').waitFor({timeout: 30_000});
    await poll(async () => {
      const [stored] = await companyCertificates();
      const items = Object.values(stored?.part7_inspection?.items ?? {});
      return [
        stored?.part5_supply?.supplyParameters?.nominalVoltageToEarthV,
        stored?.part5_supply?.supplyParameters?.nominalFrequencyHz,
        items.length,
        new Set(items).size,
      ];
    }, 60_000).toEqual(['230', '50', 14, 1]);

    // The circuit schedule is step 4, with the certificate's board.
    await page.getByRole('button', {name: 'Next', exact: true}).click();
    await page.getByText('Part 9A&B: Schedule of Circuit Details & Test Results').waitFor({timeout: 60_000});
    expect(errors).toEqual([]);

    // The EIC route does not open a COC.
    await goInApp(page, `/eic/${id}`);
    await page.getByText('This EIC report is not available.').waitFor({timeout: 60_000});
  });

  it('locks an EIC and prints it: the reference is stored and the PDF is named for its site and serial', async () => {
    const {admin, sql} = stack;
    const id = `eic-${admin.companyId.slice(0, 8)}`;
    const site = '12, High St.';
    await sql`UPDATE "company_profile" SET "schemeName" = 'NICEIC', "registrationNumber" = 'REG-123', "tradingTitle" = 'Mill Sparks' WHERE "id" = ${admin.companyId}`;
    await sql`INSERT INTO "eic_reports" ("id", "creatorId", "assigneeId", "clientId", "companyId", "createdAt", "siteAddress", "serial_number",
                "certificateType", "certificateRevision", "part2_work_details")
              VALUES (${id}, ${admin.id}, ${admin.id}, ${`steps-client-${admin.companyId.slice(0, 8)}`}, ${admin.companyId}, '2026-12-01T09:00:00.000Z',
                ${site}, '26335-EC', 'EIC', 'AM4', ${sql.json({descriptionExtent: 'Kitchen extension circuits'})})`;
    await sql`INSERT INTO "distribution_boards" ("id", "eicReportId", "designation", "order") VALUES (${`${id}-b`}, ${id}, 'DB1', 1)`;
    await sql`INSERT INTO "report_circuits" ("id", "boardId", "description", "order") VALUES (${`${id}-c`}, ${`${id}-b`}, 'Kitchen sockets', 1)`;

    const page = await signInOnStack(stack.browser, api(), admin);
    stack.track(page);
    const printed: Row[] = [];
    page.on('request', (request) => {
      if (request.url().endsWith('/api/convert-to-pdf')) printed.push(request.postDataJSON() as Row);
    });
    await goInApp(page, `/eic/${id}`);
    await page.getByRole('button', {name: 'More Actions'}).click();
    await page.getByRole('menuitem', {name: 'Lock & Print PDF'}).click();
    const [download] = await Promise.all([
      page.waitForEvent('download', {timeout: 120_000}),
      page.getByRole('alertdialog').getByRole('button', {name: 'Lock Report'}).click(),
    ]);
    expect(download.suggestedFilename()).toBe('12-High-St-EIC-26335-EC.pdf');
    const file = await download.path();
    expect((await readFile(file)).subarray(0, 5).toString('latin1')).toBe('%PDF-');
    const text = (await run('pdftotext', [file, '-'])).stdout.replace(/\s+/g, ' ');
    const [row] = await sql`SELECT "lockReferenceNumber", "completedAt" FROM "eic_reports" WHERE "id" = ${id}`;
    expect(row!.lockReferenceNumber).toMatch(/^EIC-/);
    expect(text).toContain('Kitchen extension circuits');
    expect(text).toContain(String(row!.lockReferenceNumber));
    // The certificate went to the PDF service with its board and circuit, and the lock it was printed after.
    expect(printed).toHaveLength(1);
    expect(printed[0]).toMatchObject({type: 'EIC', eicDetails: {serialNumber: '26335-EC', lockReferenceNumber: row!.lockReferenceNumber}});
    expect(printed[0]!.schedules.map((s: Row) => [s.part11a.distributionBoardDetails.designation, s.circuitDetails.map((c: Row) => c.description)])).toEqual([
      ['DB1', ['Kitchen sockets']],
    ]);
    await page.getByText(String(row!.lockReferenceNumber)).first().waitFor({timeout: 30_000});
  });

  it('prints the contractor block from the current profile, and a locked EIC the same bytes right after the lock and after a reload', async () => {
    const {admin, sql} = stack;
    const id = `eic-issued-${admin.companyId.slice(0, 8)}`;
    await sql`DELETE FROM "eic_reports" WHERE "id" = ${id}`;
    await sql`UPDATE "company_profile" SET "companyName" = 'Old Name Ltd', "schemeName" = 'NAPIT', "registrationNumber" = 'REG-OLD' WHERE "id" = ${admin.companyId}`;
    await sql`INSERT INTO "eic_reports" ("id", "creatorId", "assigneeId", "clientId", "companyId", "createdAt", "siteAddress", "serial_number",
                "certificateType", "certificateRevision")
              VALUES (${id}, ${admin.id}, ${admin.id}, ${`steps-client-${admin.companyId.slice(0, 8)}`}, ${admin.companyId}, '2026-12-02T09:00:00.000Z',
                '7 Quay Side', '26336-EC', 'EIC', 'AM4')`;
    const page = await signInOnStack(stack.browser, api(), admin);
    stack.track(page);
    await goInApp(page, `/eic/${id}`);
    await page.getByRole('button', {name: 'More Actions'}).waitFor({timeout: 60_000});
    await page.getByRole('button', {name: 'More Actions'}).click();
    await page.getByRole('menuitem', {name: 'Print PDF', exact: true}).waitFor();
    await page.keyboard.press('Escape');

    const download = async (item: string, confirm?: () => Promise<void>) => {
      await page.getByRole('button', {name: 'More Actions'}).click();
      const waiting = page.waitForEvent('download', {timeout: 120_000});
      await page.getByRole('menuitem', {name: item, exact: true}).click();
      await confirm?.();
      const file = await (await waiting).path();
      const bytes = await readFile(file);
      const text = (await run('pdftotext', [file, '-'])).stdout.replace(/\s+/g, ' ');
      return {bytes, text};
    };
    const contractorBlock = (text: string) => ({
      name: /Part 1: .*? Contractor Name (.+?) Trading title/.exec(text)?.[1],
      body: /Part 1: .*? Contractor Name .*? Registration body (\S+)/.exec(text)?.[1],
    });

    // The profile changes elsewhere while the certificate is open: every print takes the server's current profile.
    await sql`UPDATE "company_profile" SET "companyName" = 'Quay Electrical Ltd', "schemeName" = 'NICEIC', "registrationNumber" = 'REG-456'
              WHERE "id" = ${admin.companyId}`;
    const draft = await download('Print PDF');
    expect(contractorBlock(draft.text)).toEqual({name: 'Quay Electrical Ltd', body: 'NICEIC'});

    await sql`UPDATE "company_profile" SET "companyName" = 'Quay Electrical Group' WHERE "id" = ${admin.companyId}`;
    const issued = await download('Lock & Print PDF', () => page.getByRole('alertdialog').getByRole('button', {name: 'Lock Report'}).click());
    const [row] = await sql`SELECT "lockReferenceNumber", "part1_details" FROM "eic_reports" WHERE "id" = ${id}`;
    expect(row!.lockReferenceNumber).toMatch(/^EIC-/);
    expect(row!.part1_details.contractorDetails).toMatchObject({name: 'Quay Electrical Group', registrationBody: 'NICEIC'});
    expect(issued.text).toContain(String(row!.lockReferenceNumber));
    for (const shown of ['Mill Lane Lettings', '26336-EC', 'having exercised reasonable skill and care']) expect(issued.text).toContain(shown);
    expect(contractorBlock(issued.text)).toEqual({name: 'Quay Electrical Group', body: 'NICEIC'});

    // A later profile change leaves the issued certificate as it was issued, byte for byte.
    await sql`UPDATE "company_profile" SET "companyName" = 'Renamed Since Ltd' WHERE "id" = ${admin.companyId}`;
    await page.reload();
    await page.getByText(String(row!.lockReferenceNumber)).first().waitFor({timeout: 60_000});
    const again = await download('Print PDF');
    expect(contractorBlock(again.text)).toEqual({name: 'Quay Electrical Group', body: 'NICEIC'});
    expect(again.bytes.equals(issued.bytes)).toBe(true);
  });

  it('bulk signing a COC fills the empty blocks and asks before replacing the co-ordinator it keeps', async () => {
    const {admin, sql} = stack;
    const id = `coc-${admin.companyId.slice(0, 8)}`;
    const coordinator = {name: 'CO ORDINATOR', signature: 'Co Ordinator', date: '2026-11-30'};
    await sql`UPDATE "company_profile" SET "registrationNumber" = 'SCHEME-42', "tradingTitle" = 'Mill Sparks' WHERE "id" = ${admin.companyId}`;
    await sql`INSERT INTO "eic_reports" ("id", "creatorId", "assigneeId", "clientId", "companyId", "createdAt", "siteAddress", "serial_number",
                "certificateType", "certificateRevision", "part2_work_details", "coc_part3_declaration")
              VALUES (${id}, ${admin.id}, ${admin.id}, ${`steps-client-${admin.companyId.slice(0, 8)}`}, ${admin.companyId}, '2026-12-01T09:00:00.000Z',
                '3 Quay St', '26336-CC', 'COC', 'AM4', ${sql.json({descriptionExtent: 'New consumer unit'})},
                ${sql.json({approvedCertifier: {registrationNo: 'SELECT-AC-7781'}, certificationCoordinator: coordinator})})`;
    await sql`INSERT INTO "distribution_boards" ("id", "eicReportId", "designation", "order") VALUES (${`${id}-b`}, ${id}, 'DB1', 1)`;
    const [me] = await sql<{name: string}[]>`SELECT "name" FROM "user" WHERE "id" = ${admin.id}`;

    const page = await signInOnStack(stack.browser, api(), admin);
    stack.track(page);
    await goInApp(page, `/coc/${id}#step=2`);
    await page.getByText('PART 4: DECLARATION FOR THE ELECTRICAL INSTALLATION WORK').waitFor({timeout: 60_000});
    await page.getByRole('button', {name: 'Sign As...'}).first().click();
    const option = page.getByRole('option', {name: new RegExp(me!.name)});
    if (await option.isVisible().catch(() => false)) await option.click();
    await expect(page.getByText('Signs all empty fields automatically').isVisible()).resolves.toBe(true);
    await page.getByRole('button', {name: 'Sign Document'}).click();
    const dialog = page.getByRole('alertdialog', {name: 'Replace existing signatures?'});
    await dialog.waitFor({timeout: 30_000});
    await expect(dialog.getByRole('listitem').allTextContents()).resolves.toEqual(['Certification co-ordinator']);
    await page.screenshot({path: path.join(artifactsDir('eic-certificate'), 'coc-replace-signatures.png')});
    await dialog.getByRole('button', {name: 'Keep existing'}).click();

    const stored = async () => (await sql`SELECT * FROM "eic_reports" WHERE "id" = ${id}`)[0] as Row | undefined;
    await poll(async () => (await stored())?.coc_part3_declaration?.approvedCertifier?.name, 60_000).toBe(me!.name);
    const row = (await stored())!;
    expect(row.coc_part3_declaration.certificationCoordinator).toEqual(coordinator);
    expect(row.coc_part3_declaration.approvedCertifier).toMatchObject({registrationNo: 'SELECT-AC-7781', signerUserId: admin.id});
    // An admin is no qualified supervisor: the review stays for one to sign.
    expect(row.part4b_declaration?.supervisor?.name ?? '').toBe('');
    expect(row.part4b_declaration.construction).toMatchObject({name: me!.name, organisation: 'Mill Sparks', registrationNo: 'SCHEME-42'});
  });
});
