// "Print PDF" from the certificates list in the desktop shell under Xvfb: the shell's save
// dialog (answered by the test build) takes the file, and what lands on disk is, byte for
// byte, the PDF the server sent.
import {existsSync, readFileSync, rmSync, writeFileSync} from 'node:fs';
import {join} from 'node:path';
import {afterAll, beforeAll, expect, inject, it} from 'vitest';
import {createAccount} from '../../server/src/auth/authTestKit.ts';
import {createPool, type Sql} from '../../server/src/db/pool.ts';
import {buildTestShell, pageScenario, runShell, type TestShell} from './shellScenario.ts';

let sql: Sql;
let shell: TestShell;

beforeAll(async () => {
  sql = createPool(inject('databaseUrl'), 2);
  shell = await buildTestShell('shell-pdf-e2e', 'uk.co.kelvanor.pdftest.desktop', {apiUrl: inject('apiUrl'), zeroUrl: inject('zeroUrl')});
}, 900_000);

afterAll(async () => {
  await sql?.end({timeout: 5});
  if (shell) rmSync(shell.work, {recursive: true, force: true, maxRetries: 5, retryDelay: 200});
});

it("saves the PDF of a list row through the shell's save dialog, byte for byte as the server sent it", async () => {
  expect(existsSync(shell.binary)).toBe(true);
  const admin = await createAccount(sql);
  const c = admin.companyId;
  await sql`UPDATE "company_profile" SET "schemeName" = 'NICEIC', "registrationNumber" = 'REG-123', "tradingTitle" = 'Shell Co' WHERE "id" = ${c}`;
  const reportId = `shellpdf-${c.slice(0, 8)}`;
  await sql`INSERT INTO "client" ("id", "ownerId", "name") VALUES (${`${reportId}-client`}, ${admin.id}, 'Shell Client')`;
  await sql`INSERT INTO "eicr_reports" ("id", "creatorId", "assigneeId", "clientId", "companyId", "createdAt", "siteAddress", "serial_number", "part1_details")
    VALUES (${reportId}, ${admin.id}, ${admin.id}, ${`${reportId}-client`}, ${c}, now(), '5 Shell Road, Leeds', '26351-SH',
      ${sql.json({installationDetails: {address: '5 Shell Road, Leeds'}})})`;

  const report = join(shell.work, 'report.json');
  const script = join(shell.work, 'scenario.js');
  const chosen = join(shell.work, 'chosen.pdf');
  // A copy of the PDF service's answer is kept, to compare with the file the shell wrote.
  writeFileSync(
    script,
    pageScenario(
      admin,
      report,
      `
      const served = fetch;
      window.fetch = async (input, init) => {
        const answer = await served(input, init);
        if (String(input instanceof Request ? input.url : input).endsWith('/api/convert-to-pdf')) {
          const bytes = new Uint8Array(await answer.clone().arrayBuffer());
          let binary = '';
          for (const b of bytes) binary += String.fromCharCode(b);
          results.served = btoa(binary);
        }
        return answer;
      };
      await goAndStay('/certificates');
      const row = await until('the report row', () => onPath('/certificates') && document.querySelector('[data-row-id=${JSON.stringify(reportId)}]'));
      openMenu(row.querySelector('button[aria-label="Open menu"]'));
      (await until('the Print PDF entry', () => byText('[role="menuitem"]', 'Print PDF'))).click();
      results.toast = await savedToast();`,
    ),
    {mode: 0o600},
  );
  await runShell(shell, script, chosen);

  const seen = JSON.parse(readFileSync(report, 'utf8')) as {served?: string; toast?: string; error?: string};
  if (seen.error) throw new Error(`the scenario stopped: ${seen.error}`);
  expect(seen.toast).toContain('PDF saved.');
  const saved = readFileSync(chosen);
  expect(saved.subarray(0, 5).toString('latin1')).toBe('%PDF-');
  expect(saved.equals(Buffer.from(seen.served ?? '', 'base64'))).toBe(true);
}, 300_000);
