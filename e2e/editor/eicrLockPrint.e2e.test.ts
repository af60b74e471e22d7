// "Lock & Print PDF" on an EICR in Debian's Chromium against the real stack:
// the print right after the lock, before sync brings the locked row to the
// device, is the certificate the server issued, byte for byte the one the same
// report prints after a reload.
import {execFile} from 'node:child_process';
import {readFile} from 'node:fs/promises';
import {promisify} from 'node:util';
import {describe, expect, inject, it} from 'vitest';
import {goInApp, signInOnStack} from '../certificates/stackPage.ts';
import {appStack, reportRow} from '../details/appStack.ts';
import {lockReadyEicrParts} from './lockReadyEicr.ts';

const stack = appStack('eicr-lock-print');
const api = () => inject('apiUrl');
const run = promisify(execFile);

describe('an EICR locked and printed on the real stack', {timeout: 300_000}, () => {
  it('prints the contractor block the lock recorded right after the lock, and the same bytes after a reload', async () => {
    const {admin, sql} = stack;
    const id = `eicr-issued-${admin.companyId.slice(0, 8)}`;
    await sql`UPDATE "company_profile" SET "companyName" = 'Quay Electrical Ltd', "tradingTitle" = 'Quay Sparks', "schemeName" = 'NICEIC',
                "registrationNumber" = 'REG-456' WHERE "id" = ${admin.companyId}`;
    await sql`DELETE FROM "eicr_reports" WHERE "id" = ${id}`;
    // The device's copy has no contractor block: only the lock records one.
    await sql`INSERT INTO "eicr_reports" ${sql({
      id,
      creatorId: admin.id,
      assigneeId: admin.id,
      clientId: `steps-client-${admin.companyId.slice(0, 8)}`,
      companyId: admin.companyId,
      createdAt: '2026-12-02T09:00:00.000Z',
      siteAddress: '7 Quay Side',
      serial_number: '26336-ER',
      certificateRevision: 'AM4',
      part1_details: sql.json({installationDetails: {address: '7 Quay Side'}}),
      ...Object.fromEntries(Object.entries(lockReadyEicrParts('SAM SPARKS', 'Sam Sparks')).map(([key, value]) => [key, sql.json(value)])),
    } as never)}`;
    const page = await signInOnStack(stack.browser, api(), admin);
    stack.track(page);
    // Sync can hold back what the server sends, as a slow link does, so that the locked row reaches the device only after the print.
    const held: Array<() => void> = [];
    let holding = false;
    const zeroPort = new URL(inject('zeroUrl')).port;
    await page.routeWebSocket(
      (url) => url.port === zeroPort,
      (socket) => {
        const server = socket.connectToServer();
        socket.onMessage((message) => server.send(message));
        server.onMessage((message) => (holding ? held.push(() => socket.send(message)) : socket.send(message)));
      },
    );
    // From the moment the lock goes out: the lock itself first waits for the device's saves to sync.
    await page.route('**/api/reports/lock', async (route) => {
      holding = true;
      await route.continue();
    });
    await page.reload();
    await goInApp(page, `/eicr/${id}`);
    await page.getByRole('button', {name: 'More Actions'}).waitFor({timeout: 60_000});

    const download = async (item: string, confirm?: () => Promise<void>) => {
      await page.getByRole('button', {name: 'More Actions'}).click();
      const waiting = page.waitForEvent('download', {timeout: 120_000});
      await page.getByRole('menuitem', {name: item, exact: true}).click();
      await confirm?.();
      const file = await (await waiting).path();
      const bytes = await readFile(file);
      const text = (await run('pdftotext', [file, '-'])).stdout.replace(/\s+/g, ' ');
      // The contractor's box, printed beside the declaration.
      const contractor = /Part 7: Declaration.*?Inspected and tested by/.exec(text)?.[0] ?? '';
      return {bytes, text, contractor};
    };

    const issued = await download('Lock & Print PDF', () => page.getByRole('alertdialog').getByRole('button', {name: 'Lock Report'}).click());
    holding = false;
    held.splice(0).forEach((send) => send());
    const row = await reportRow(sql, id);
    expect(row.lockReferenceNumber).toMatch(/^EICR-/);
    expect(row.part1_details.contractorDetails).toMatchObject({name: 'Quay Electrical Ltd', registrationBody: 'NICEIC', registrationNo: 'REG-456'});
    expect(issued.text).toContain(String(row.lockReferenceNumber));
    // What the person receiving it checks first: who ordered it, which report it is, and the signed declaration.
    for (const shown of ['Mill Lane Lettings', '26336-ER', 'carried out the inspection and testing of the electrical installation described in this report'])
      expect(issued.text).toContain(shown);
    for (const shown of ['Quay Electrical Ltd', 'Quay Sparks', 'NICEIC']) expect(issued.contractor).toContain(shown);
    // The lock records the registration number under two names; the certificate shows it once.
    expect(issued.text.split('REG-456')).toHaveLength(2);

    // A later profile change leaves the issued certificate as it was issued, byte for byte.
    await sql`UPDATE "company_profile" SET "companyName" = 'Renamed Since Ltd', "tradingTitle" = 'Renamed Sparks', "registrationNumber" = 'REG-789'
              WHERE "id" = ${admin.companyId}`;
    // From the moment the lock goes out: the lock itself first waits for the device's saves to sync.
    await page.route('**/api/reports/lock', async (route) => {
      holding = true;
      await route.continue();
    });
    await page.reload();
    await page.getByText(String(row.lockReferenceNumber)).first().waitFor({timeout: 60_000});
    const again = await download('Print PDF');
    expect(again.contractor).toContain('Quay Electrical Ltd');
    expect(again.bytes.equals(issued.bytes)).toBe(true);
  });
});
