// The EICR editor's shortened flow in the desktop shell under Xvfb, all through the interface:
// "New Report" → EICR, a new client (the report is saved and the address bar becomes its own),
// Parts 1 to 4 with "Sign As...", the rest that locking needs in the required-details dialog,
// the lock, and the PDF through the shell's save dialog; then an instrument on the equipment
// register, which reaches PostgreSQL.
import {existsSync, readFileSync, rmSync, writeFileSync} from 'node:fs';
import {join} from 'node:path';
import {afterAll, beforeAll, expect, inject, it} from 'vitest';
import {createAccount} from '../../server/src/auth/authTestKit.ts';
import {createPool, type Sql} from '../../server/src/db/pool.ts';
import {buildTestShell, pageScenario, runShell, type TestShell} from '../certificates/shellScenario.ts';

let sql: Sql;
let shell: TestShell;

beforeAll(async () => {
  sql = createPool(inject('databaseUrl'), 2);
  shell = await buildTestShell('shell-editor-e2e', 'uk.co.kelvanor.editortest.desktop', {apiUrl: inject('apiUrl'), zeroUrl: inject('zeroUrl')});
}, 900_000);

afterAll(async () => {
  await sql?.end({timeout: 5});
  if (shell) rmSync(shell.work, {recursive: true, force: true, maxRetries: 5, retryDelay: 200});
});

const CLIENT = 'Shell Lettings';

// Fields are found once they can take input: the shell renders in software, and a step's
// fields stay disabled until the report has loaded.
const STEPS = `
      const enabled = (id) => {
        const el = document.getElementById(id);
        return el && !el.disabled ? el : null;
      };
      // "Sign As..." goes straight to the signing form when the company has one signer. The
      // signers can still be on their way when it opens (its list then offers that one signer),
      // and a press while the last menu is closing can be lost: each state is answered as a
      // person would, and the button pressed again when no popover opened.
      const signAs = async (nth, single) => {
        let pressedAt = 0;
        await until('Sign Document', () => {
          const sign = byText('button', 'Sign Document');
          if (sign && !sign.disabled) {
            const scope = byText('button', 'Single');
            if (single && scope?.getAttribute('aria-pressed') !== 'true') return void scope?.click();
            sign.click();
            return true;
          }
          const list = document.querySelector('[role="listbox"][aria-label="Sign as"]');
          const signer = list?.querySelector('[role="option"]');
          if (signer) return void signer.click();
          if (sign || list || Date.now() - pressedAt < 1500) return false;
          pressedAt = Date.now();
          [...document.querySelectorAll('button')].filter((b) => b.textContent.trim() === 'Sign As...')[nth].click();
          return false;
        });
      };
      // The sign-in's own navigation can still take the page back to the dashboard, and a press
      // on a menu still moving in can be lost: each step of the menu is pressed again after a
      // while, as a person would, until the new report's page is open.
      await goAndStay('/dashboard');
      let pressedAt = 0;
      await until('the new EICR', () => {
        if (location.pathname === '/eicr/new/step/1') return true;
        if (Date.now() - pressedAt < 1500) return false;
        pressedAt = Date.now();
        const entry = document.querySelector('[data-report="eicr"]') ?? document.querySelector('[data-category="electrical"]');
        const trigger = document.querySelector('button[aria-label="Create new report"]');
        if (entry) entry.click();
        else if (trigger) openMenu(trigger);
        return false;
      }, 120000);
      (await until('the client picker', () => onPath('/eicr/new/step/1') && enabled('client-select'), 120000)).click();
      (await until('Create a new client', () => byText('[role="option"]', 'Create a new client'))).click();
      type(await until('the client name', () => enabled('client-editor-name')), ${JSON.stringify(CLIENT)});
      byText('button', 'Save Client').click();
      const saved = await until('the report address', () => /^\\/eicr\\/(?!new\\/)([^/]+)\\/step\\/1$/.exec(location.pathname), 90000);
      results.reportId = saved[1];

      type(await until('the installation address', () => enabled('installation-address'), 120000), '8 Shell Road');
      type(enabled('installation-city'), 'Leeds');
      type(enabled('part2_details-inspectionDates'), '01/12/2026');
      openMenu(await until('the next inspection quick set', () => {
        const button = document.querySelector('button[aria-label="Quick set next inspection"]');
        return button && !button.disabled ? button : null;
      }));
      (await until('5 Years', () => [...document.querySelectorAll('[role="menuitem"]')].find((el) => /5 Years/.test(el.textContent)))).click();
      enabled('part3_details-overallAssessment').click();
      (await until('Satisfactory', () => byText('[role="option"]', 'Satisfactory'))).click();
      await signAs(0, false);
      await until('the signed declaration', () => document.getElementById('part4_details-declaration-inspectorName')?.value);
      // Bulk signing leaves the report review to a qualified supervisor; an admin signs it on its own.
      // A signing made while the last one is still being saved is ignored, so the review waits for it.
      await until('the bulk signing saved', () =>
        [...document.querySelectorAll('[data-sonner-toast]')].some((el) => el.textContent.trim().startsWith('Signed.') || el.textContent.includes('Certificate signatures updated.')),
      );
      await signAs(1, true);
      await until('the signed review', () => document.getElementById('part4_details-review-reviewerName')?.value);

      openMenu(byText('button', 'More Actions'));
      (await until('the Lock Report entry', () => byText('[role="menuitem"]', 'Lock Report'))).click();
      const dialog = await until('the lock dialog', () => document.querySelector('[data-slot="complete-before-locking"]'));
      results.listed = [...dialog.querySelectorAll('[data-required-detail]')].map((el) => el.getAttribute('data-required-detail'));
      const expand = async (detail) => {
        const item = await until(detail, () => dialog.querySelector('[data-required-detail="' + detail + '"]'));
        const header = item.firstElementChild;
        if (header.getAttribute('aria-expanded') !== 'true') header.click();
        await until(detail + ' open', () => header.getAttribute('aria-expanded') === 'true');
        return item;
      };
      const tick = async (detail, label) => {
        const item = await expand(detail);
        const name = await until(label, () => [...item.querySelectorAll('label')].find((l) => l.textContent.trim() === label));
        document.getElementById(name.htmlFor).click();
        await until(label + ' ticked', () => document.getElementById(name.htmlFor).getAttribute('aria-checked') === 'true');
      };
      await tick('system', 'TN-S');
      await tick('conductors', '1ph 2w');
      await tick('earthing', 'Distributor facility');
      await tick('bonding', 'Water pipes');
      const instruments = await expand('instruments');
      (await until('the multi-function tester picker', () => instruments.querySelector('[id$="-multiFunctionSN"]'))).click();
      type(await until('the instrument search', () => document.querySelector('input[placeholder="Search Multifunction Tester..."]')), 'MFT-1');
      (await until('Use as serial number', () => byText('[role="option"]', 'Use “MFT-1” as serial number'))).click();
      (await until('the lock button', () => {
        const button = byText('[data-slot="complete-before-locking"] button', 'Lock certificate');
        return button && !button.disabled ? button : null;
      })).click();
      results.locked = (await until('the lock chip', () => [...document.querySelectorAll('span')]
        .find((s) => /^Locked · /.test(s.textContent.trim())), 90000)).textContent.trim();
      results.fieldDisabled = document.getElementById('part3_details-generalCondition').disabled;

      openMenu(byText('button', 'More Actions'));
      (await until('the Print PDF entry', () => byText('[role="menuitem"]', 'Print PDF'))).click();
      results.toast = await savedToast();

      // The office's register of instruments, in the same window.
      await goAndStay('/settings/equipment');
      (await until('Add Instrument', () => byText('button', 'Add Instrument'))).click();
      const editor = await until('the instrument editor', () => [...document.querySelectorAll('[role="dialog"]')]
        .find((d) => d.textContent.includes('Add New Instrument')));
      const field = (label) => {
        const name = [...editor.querySelectorAll('label')].find((l) => l.textContent.trim() === label);
        return name ? document.getElementById(name.htmlFor) : null;
      };
      openMenu(await until('the instrument type', () => field('Instrument Type')));
      (await until('Multifunction Tester', () => byText('[role="option"]', 'Multifunction Tester'))).click();
      type(await until('the make', () => field('Make / Manufacturer')), 'Megger');
      type(field('Model'), 'MFT1741');
      type(field('Serial Number'), 'MFT-SHELL-7');
      byText('[role="dialog"] button', 'Add Instrument').click();
      results.equipmentToast = (await until('the added toast', () => [...document.querySelectorAll('[data-sonner-toast]')]
        .find((el) => el.textContent.includes('Instrument added.')))).textContent;`;

it('creates, fills, locks and prints an EICR through the interface of the desktop shell', async () => {
  expect(existsSync(shell.binary)).toBe(true);
  const admin = await createAccount(sql);
  await sql`UPDATE "company_profile" SET "schemeName" = 'NICEIC', "registrationNumber" = 'REG-123', "tradingTitle" = 'Shell Co' WHERE "id" = ${admin.companyId}`;

  const report = join(shell.work, 'report.json');
  const script = join(shell.work, 'scenario.js');
  const chosen = join(shell.work, 'chosen.pdf');
  writeFileSync(script, pageScenario(admin, report, STEPS), {mode: 0o600});
  // The shell renders in software under Xvfb; beside the other suites its first
  // open of the editor can take minutes.
  await runShell(shell, script, chosen, 540_000);

  const seen = JSON.parse(readFileSync(report, 'utf8')) as {
    reportId?: string;
    listed?: string[];
    locked?: string;
    fieldDisabled?: boolean;
    toast?: string;
    equipmentToast?: string;
    error?: string;
  };
  if (seen.error) throw new Error(`the scenario stopped: ${seen.error}`);
  // What Parts 1 to 4 took in the editor, the dialog did not ask for again.
  expect(seen.listed).toEqual(['system', 'conductors', 'earthing', 'bonding', 'instruments']);
  const [row] = await sql`SELECT r.*, c."name" AS "clientName" FROM "eicr_reports" r JOIN "client" c ON c."id" = r."clientId" WHERE r."id" = ${seen.reportId!}`;
  expect(row).toMatchObject({
    companyId: admin.companyId,
    clientName: CLIENT,
    siteAddress: '8 Shell Road, Leeds',
    dateOfReport: '2026-12-01',
    nextInspectionDate: '2031-12-01',
  });
  expect(row!.lockReferenceNumber).toMatch(/^EICR-\d{8}-[0-9A-Z]{8}$/);
  expect(row!.part3_details.overallAssessment).toBe('Satisfactory');
  expect(row!.part4_details.declaration.inspectorName).not.toBe('');
  expect(row!.part7_supply_earthing.systemTypeAndEarthing.tns).toBe(true);
  expect(row!.part11b_test_summary.testInstruments.multiFunctionSN).toBe('MFT-1');
  expect(seen).toMatchObject({locked: `Locked · ${row!.lockReferenceNumber}`, fieldDisabled: true});
  expect(seen.toast).toContain('PDF saved.');
  expect(readFileSync(chosen).subarray(0, 5).toString('latin1')).toBe('%PDF-');

  // The instrument added on the register page reached PostgreSQL through the shell's sync.
  expect(seen.equipmentToast).toContain('Instrument added.');
  await expect
    .poll(
      async () => [
        ...(await sql`
    SELECT "ownerId", "instrumentType", "make", "model", "serialNumber" FROM "testing_equipment" WHERE "companyId" = ${admin.companyId}`),
      ],
      {timeout: 30_000},
    )
    .toEqual([{ownerId: admin.id, instrumentType: 'Multifunction Tester', make: 'Megger', model: 'MFT1741', serialNumber: 'MFT-SHELL-7'}]);
}, 600_000);
