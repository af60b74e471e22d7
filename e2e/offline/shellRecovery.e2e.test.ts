// "Download recovery copy" in the desktop shell under Xvfb, once local saving has failed: the
// shell's save dialog (answered by the test build) takes the file, and what lands at the chosen
// path is a recovery copy of the signed-in account; a dialog the user cancels says so and
// writes nothing.
import {existsSync, readFileSync, rmSync, writeFileSync} from 'node:fs';
import {join} from 'node:path';
import {afterAll, beforeAll, expect, inject, it} from 'vitest';
import {createAccount} from '../../server/src/auth/authTestKit.ts';
import {createPool, type Sql} from '../../server/src/db/pool.ts';
import {parseRecoveryCopy} from '../../web/offline/rules/recoveryCopyFormat.ts';
import {buildTestShell, pageScenario, runShell, type TestShell} from '../certificates/shellScenario.ts';

let sql: Sql;
let shell: TestShell;

beforeAll(async () => {
  sql = createPool(inject('databaseUrl'), 2);
  shell = await buildTestShell('shell-recovery-e2e', 'uk.co.kelvanor.recoverytest.desktop', {apiUrl: inject('apiUrl'), zeroUrl: inject('zeroUrl')});
}, 900_000);

afterAll(async () => {
  await sql?.end({timeout: 5});
  if (shell) rmSync(shell.work, {recursive: true, force: true, maxRetries: 5, retryDelay: 200});
});

const REPORT_ID = 'shell-recovery-report';
const SITE = '7 Recovery Row, York';

// A damaged record appears in the draft store beside the member's unsaved draft, as a failing
// disk leaves one, and another window announces a saved draft: the app rereads its drafts,
// cannot read that record and pauses saving. Then the user opens the storage panel from its
// pill and asks for the recovery copy, which must carry the unsaved draft.
const damageStorageAndDownload = (owner: {userId: string; companyId: string}) => `
      // The address is the dashboard's before the app has loaded its sync layer and opened the
      // draft store; the signed-in layout renders only once the member's drafts are read.
      await until('the signed-in layout', () => document.querySelector('main[data-app-refresh-surface]'), 120000);
      await new Promise((resolve, reject) => {
        const request = indexedDB.open('kelvanor-draft-recovery', 1);
        request.onerror = () => reject(request.error);
        // Never create the store in the app's place: a database without its tables stops the run here.
        request.onupgradeneeded = () => request.transaction.abort();
        request.onsuccess = () => {
          const db = request.result;
          const tx = db.transaction('drafts', 'readwrite');
          const owner = ${JSON.stringify(owner)};
          tx.objectStore('drafts').put({
            key: JSON.stringify([owner.userId, owner.companyId, ${JSON.stringify(REPORT_ID)}, 'window-1']), version: 1, owner,
            reportId: ${JSON.stringify(REPORT_ID)}, revision: 'revision-1', editedAt: Date.now(), lineage: 'lineage-1',
            payload: {id: ${JSON.stringify(REPORT_ID)}, companyId: owner.companyId, siteAddress: ${JSON.stringify(SITE)}},
            baseline: null, metadata: {}, pending: true, reviewRequired: false,
          });
          tx.objectStore('drafts').put({key: 'damaged-record', version: 1, payload: 'unreadable'});
          tx.oncomplete = () => { db.close(); resolve(); };
          tx.onerror = () => reject(tx.error);
        };
      });
      results.damaged = true;
      const otherWindow = new BroadcastChannel('kelvanor-draft-recovery');
      otherWindow.postMessage('saved');
      await until('the storage pill',
        () => document.querySelector('button[aria-label="Local saving needs attention. Tap for details."]'), 120000);
      // On a loaded machine the software-rendered shell can replace the pill just as it is
      // pressed, and that press is lost; press again after a while, as a person would.
      let pressedAt = 0;
      const download = await until('the recovery panel', () => {
        const button = byText('[data-storage-recovery-controls] button', 'Download recovery copy');
        if (button) return button;
        const pill = document.querySelector('button[aria-label="Local saving needs attention. Tap for details."]');
        if (pill && Date.now() - pressedAt > 10000) {
          pill.click();
          pressedAt = Date.now();
        }
        return null;
      }, 120000);
      results.panel = download.closest('[data-storage-recovery-controls]').querySelector('p').textContent.trim();
      download.click();
      results.status = (await until('the download answer', () => [...document.querySelectorAll('[data-storage-recovery-controls] [role="status"]')]
        .find((el) => el.textContent.trim()), 120000)).textContent.trim();`;

interface Seen {
  damaged?: boolean;
  panel?: string;
  status?: string;
  error?: string;
}

async function runRecovery(member: {id: string; companyId: string; email: string; password: string}, run: string, extraArgs: string[] = []) {
  const report = join(shell.work, `${run}.json`);
  const script = join(shell.work, `${run}.js`);
  const chosen = join(shell.work, `${run}-recovery.json`);
  writeFileSync(script, pageScenario(member, report, damageStorageAndDownload({userId: member.id, companyId: member.companyId})), {mode: 0o600});
  await runShell(shell, script, chosen, 300_000, extraArgs);
  const seen = JSON.parse(readFileSync(report, 'utf8')) as Seen;
  if (seen.error) throw new Error(`the scenario stopped: ${seen.error}`);
  expect(seen.damaged).toBe(true);
  // The panel speaks of the unreadable record, not of some other trouble.
  expect(seen.panel).toMatch(/^Saved storage needs recovery\./);
  return {seen, chosen};
}

it('writes the recovery copy to the path the save dialog chose, and a cancelled dialog writes nothing', async () => {
  expect(existsSync(shell.binary)).toBe(true);
  const member = await createAccount(sql);
  const owner = {userId: member.id, companyId: member.companyId};

  const saved = await runRecovery(member, 'saved');
  expect(saved.seen.status).toMatch(/^Recovery download started/);
  const copy = parseRecoveryCopy(readFileSync(saved.chosen, 'utf8'), owner);
  expect(copy).toMatchObject({format: 'kelvanor-storage-recovery-v1', owner});
  expect(copy.drafts).toEqual([expect.objectContaining({reportId: REPORT_ID, pending: true, payload: expect.objectContaining({siteAddress: SITE})})]);

  const cancelled = await runRecovery(member, 'cancelled', ['--test-save-cancel']);
  expect(cancelled.seen.status).toBe('Recovery download was cancelled.');
  expect(existsSync(cancelled.chosen)).toBe(false);
}, 720_000);
