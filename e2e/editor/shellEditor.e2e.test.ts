// The EICR editor's shortened flow in the desktop shell under Xvfb: open a report whose details
// are complete, change a field, lock it, and print its PDF through the shell's save dialog.
import {existsSync, readFileSync, rmSync, writeFileSync} from 'node:fs';
import {join} from 'node:path';
import {afterAll, beforeAll, expect, inject, it} from 'vitest';
import {createAccount} from '../../server/src/auth/authTestKit.ts';
import {createPool, type Sql} from '../../server/src/db/pool.ts';
import {buildTestShell, pageScenario, runShell, type TestShell} from '../certificates/shellScenario.ts';
import {lockReadyEicrParts} from './lockReadyEicr.ts';

let sql: Sql;
let shell: TestShell;

beforeAll(async () => {
  sql = createPool(inject('databaseUrl'), 2);
  shell = await buildTestShell('shell-editor-e2e', 'uk.co.kelvanor.editortest.desktop', {apiUrl: inject('apiUrl'), zeroUrl: inject('zeroUrl')});
}, 900_000);

afterAll(async () => {
  await sql?.end({timeout: 5});
  if (shell) rmSync(shell.work, {recursive: true, force: true});
});

const CONDITION = 'Rewired in 2015; in fair order.';

it('edits, locks and prints an EICR in the desktop shell', async () => {
  expect(existsSync(shell.binary)).toBe(true);
  const admin = await createAccount(sql);
  const c = admin.companyId;
  await sql`UPDATE "company_profile" SET "schemeName" = 'NICEIC', "registrationNumber" = 'REG-123', "tradingTitle" = 'Shell Co' WHERE "id" = ${c}`;
  const reportId = `shelleicr-${c.slice(0, 8)}`;
  const parts = lockReadyEicrParts('SAM SPARKS', 'Sam Sparks');
  await sql`INSERT INTO "client" ("id", "ownerId", "name") VALUES (${`${reportId}-client`}, ${admin.id}, 'Shell Client')`;
  await sql`INSERT INTO "eicr_reports" ${sql({
    id: reportId, creatorId: admin.id, assigneeId: admin.id, clientId: `${reportId}-client`, companyId: c, createdAt: new Date().toISOString(),
    siteAddress: '8 Shell Road, Leeds', serial_number: '26351-SE', certificateRevision: 'AM4',
    part1_details: sql.json({installationDetails: {address: '8 Shell Road, Leeds', addressLine1: '8 Shell Road', city: 'Leeds'}}),
    ...Object.fromEntries(Object.entries(parts).map(([key, value]) => [key, sql.json(value)])),
  } as never)}`;

  const report = join(shell.work, 'report.json');
  const script = join(shell.work, 'scenario.js');
  const chosen = join(shell.work, 'chosen.pdf');
  writeFileSync(script, pageScenario(admin, report, `
      await goAndStay('/eicr/${reportId}/step/1');
      const condition = await until('the Details step', () => {
        if (!onPath('/eicr/${reportId}/step/1')) return null;
        const field = document.getElementById('part3_details-generalCondition');
        return field && !field.disabled && document.getElementById('installation-address')?.value === '8 Shell Road' ? field : null;
      }, 240000);
      type(condition, ${JSON.stringify(CONDITION)});
      await new Promise((r) => setTimeout(r, 1500));
      openMenu(byText('button', 'More Actions'));
      (await until('the Lock Report entry', () => byText('[role="menuitem"]', 'Lock Report'))).click();
      (await until('the lock confirmation', () => byText('[role="alertdialog"] button', 'Lock Report'))).click();
      results.locked = (await until('the lock chip', () => [...document.querySelectorAll('span')]
        .find((s) => /^Locked · /.test(s.textContent.trim())), 90000)).textContent.trim();
      results.fieldDisabled = document.getElementById('part3_details-generalCondition').disabled;
      openMenu(byText('button', 'More Actions'));
      (await until('the Print PDF entry', () => byText('[role="menuitem"]', 'Print PDF'))).click();
      results.toast = await savedToast();`), {mode: 0o600});
  // The shell renders in software under Xvfb; beside the other suites its first
  // open of the editor can take minutes.
  await runShell(shell, script, chosen, 540_000);

  const seen = JSON.parse(readFileSync(report, 'utf8')) as {locked?: string; fieldDisabled?: boolean; toast?: string; error?: string};
  if (seen.error) throw new Error(`the scenario stopped: ${seen.error}`);
  const [row] = await sql`SELECT "lockReferenceNumber", "part3_details" FROM "eicr_reports" WHERE "id" = ${reportId}`;
  expect(row!.lockReferenceNumber).toMatch(/^EICR-\d{8}-[0-9A-Z]{8}$/);
  // The edit reached the server before the lock.
  expect(row!.part3_details.generalCondition).toBe(CONDITION);
  expect(seen).toMatchObject({locked: `Locked · ${row!.lockReferenceNumber}`, fieldDisabled: true});
  expect(seen.toast).toContain('PDF saved.');
  expect(readFileSync(chosen).subarray(0, 5).toString('latin1')).toBe('%PDF-');
}, 600_000);
