import {execFile} from 'node:child_process';
import {randomUUID} from 'node:crypto';
import {mkdtempSync, rmSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {fileURLToPath} from 'node:url';
import {afterAll, beforeAll, describe, expect, inject, it} from 'vitest';
import {createPool, type Sql} from '../db/pool.ts';

const COMMAND = fileURLToPath(new URL('./printOutbox.ts', import.meta.url));

/** Runs the outbox command as `npm run outbox` does, with only the given Kelvanor settings. */
function runOutbox(settings: Record<string, string>): Promise<{code: number; stdout: string; stderr: string}> {
  const env: NodeJS.ProcessEnv = {};
  for (const [key, value] of Object.entries(process.env)) if (!key.startsWith('KELVANOR_') && !key.startsWith('PG')) env[key] = value;
  return new Promise((resolve) => {
    execFile(process.execPath, ['--import', 'tsx', COMMAND, '20'], {env: {...env, ...settings}, timeout: 30_000}, (error, stdout, stderr) =>
      resolve({code: error ? (typeof error.code === 'number' ? error.code : 1) : 0, stdout, stderr}),
    );
  });
}

let sql: Sql;
let emptyDir: string;
const recipient = `outbox-${randomUUID().slice(0, 8)}@example.test`;

beforeAll(async () => {
  sql = createPool(inject('databaseUrl'), 1);
  emptyDir = mkdtempSync(join(tmpdir(), 'kelvanor-outbox-empty-'));
  await sql`
    INSERT INTO kelvanor_private.email_outbox (kind, recipient, subject, text, html, link)
    VALUES ('verify_email', ${recipient}, 'Verify your e-mail', 'text', '<p>html</p>', 'http://127.0.0.1:8000/verify-email?token=t1')`;
});
afterAll(async () => {
  await sql`DELETE FROM kelvanor_private.email_outbox WHERE recipient = ${recipient}`;
  await sql.end({timeout: 5});
  rmSync(emptyDir, {recursive: true, force: true});
});

describe('npm run outbox', () => {
  it.each([
    // The launcher's data folder alone: its cluster's port and generated password are found there.
    ['the data folder of the running stack', () => ({KELVANOR_DATA_DIR: inject('dataDir')})],
    ['KELVANOR_DATABASE_URL over a data folder without a stack', () => ({KELVANOR_DATA_DIR: emptyDir, KELVANOR_DATABASE_URL: inject('databaseUrl')})],
  ])('prints the queued mail with its link from %s', async (_name, settings) => {
    const result = await runOutbox(settings());
    expect(result.stderr).toBe('');
    expect(result.code).toBe(0);
    expect(result.stdout).toContain(`verify_email to ${recipient}`);
    expect(result.stdout).toContain('http://127.0.0.1:8000/verify-email?token=t1');
  });

  it('takes KELVANOR_DATABASE_URL over the data folder when both are set', async () => {
    const result = await runOutbox({KELVANOR_DATA_DIR: inject('dataDir'), KELVANOR_DATABASE_URL: 'postgres://nobody:wrong@127.0.0.1:1/none'});
    expect(result.code).toBe(1);
    expect(result.stdout).not.toContain(recipient);
    expect(result.stderr).toContain('[Outbox] could not read the outbox');
    expect(result.stderr).not.toContain('wrong');
  });
});
