import {randomUUID} from 'node:crypto';
import {join} from 'node:path';
import type {Browser, Page} from 'playwright-core';
import {afterAll, beforeAll, describe, expect, inject, it} from 'vitest';
import {createPool, type Sql} from '../../server/src/db/pool.ts';
import {createAccount, type TestAccount} from '../../server/src/auth/authTestKit.ts';
import {hashPassword} from '../../server/src/auth/passwords.ts';
import {artifactsDir, launchChromium} from '../support/browser.ts';

let browser: Browser;
let sql: Sql;
let admin: TestAccount;
const api = () => inject('apiUrl');

beforeAll(async () => {
  browser = await launchChromium();
  sql = createPool(inject('databaseUrl'), 2);
  admin = await createAccount(sql);
});
afterAll(async () => {
  await browser?.close();
  await sql?.end({timeout: 5});
});

async function mailLink(recipient: string, kind: string): Promise<string> {
  for (let i = 0; i < 50; i++) {
    const [row] = await sql<{link: string}[]>`
      SELECT link FROM kelvanor_private.email_outbox WHERE lower(recipient) = ${recipient.toLowerCase()} AND kind = ${kind}
      ORDER BY id DESC LIMIT 1`;
    if (row) return row.link;
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
  throw new Error(`no ${kind} mail to ${recipient}`);
}

async function signIn(email: string, password: string, page?: Page, landing = /\/dashboard$/): Promise<Page> {
  const target = page ?? (await (await browser.newContext()).newPage());
  await target.goto(`${api()}/login`);
  await target.fill('#email', email);
  await target.fill('#password', password);
  await target.getByRole('button', {name: 'Sign in'}).click();
  await target.waitForURL(landing, {timeout: 20_000});
  return target;
}

/** A member added in User Management still has the guided training report ahead of them. */
async function expectOnboarding(page: Page): Promise<void> {
  await page.waitForURL(/\/onboarding$/, {timeout: 20_000});
  await page.getByRole('heading', {name: 'Build your first EICR with us.'}).waitFor({timeout: 20_000});
}

async function addMember(name: string): Promise<{id: string; email: string; password: string}> {
  const id = randomUUID();
  const email = `member-${id.slice(0, 8)}@example.test`;
  const password = `pw-${id}`;
  await sql`INSERT INTO "user" ("id", "name", "email", "companyId", "role", "emailVerified") VALUES (${id}, ${name}, ${email}, ${admin.companyId}, 'employee', true)`;
  await sql`INSERT INTO kelvanor_private.credentials (user_id, password_hash) VALUES (${id}, ${await hashPassword(password)})`;
  return {id, email, password};
}

/**
 * A page whose session was ended elsewhere finds out at its next call to the
 * server, and signs out after the session-end grace; the reload makes that
 * call happen now.
 */
async function expectSignedOut(page: Page): Promise<void> {
  await page.reload();
  await page.waitForURL(/\/login$/, {timeout: 90_000});
}

describe('team management in the browser', () => {
  it('a member created without a mail server verifies through the link the dialog gives and signs in', async () => {
    const page = await signIn(admin.email, admin.password);
    await page.goto(`${api()}/users`);
    await page.getByRole('heading', {name: 'User Management'}).waitFor();
    await page.getByRole('button', {name: 'Add New User'}).click();
    const email = `created-${randomUUID().slice(0, 8)}@example.test`;
    await page.fill('#new-user-name', 'Cleo Created');
    await page.fill('#new-user-email', email);
    await page.fill('#new-user-password', 'created-password');
    await page.getByRole('button', {name: 'Create User'}).click();
    // The stack has no mail server: the dialog says the mail is queued and hands over its link.
    const dialog = page.getByRole('dialog');
    await dialog.getByText('the verification email is queued in the outbox').waitFor();
    const link = await dialog.getByLabel('Verification link for Cleo Created').inputValue();
    expect(link).toBe(await mailLink(email, 'verify_email'));
    await page.screenshot({path: join(artifactsDir('accounts'), 'team-created-without-mail.png')});
    await dialog.getByRole('button', {name: 'Done'}).click();
    await page.getByRole('link', {name: 'Cleo Created', exact: true}).waitFor({timeout: 20_000});

    const member = await (await browser.newContext()).newPage();
    await member.goto(link);
    await member.getByText('Email Verified!').waitFor({timeout: 20_000});
    await expectOnboarding(member);
    await member.context().close();
    // And with the password the admin set, from a fresh device.
    const again = await signIn(email, 'created-password', undefined, /\/onboarding$/);
    await expectOnboarding(again);
    await again.context().close();
  });

  it("a suspension ends the member's session and refuses sign-in", async () => {
    const member = await addMember('Sid Suspended');
    const memberPage = await signIn(member.email, member.password);
    const page = await signIn(admin.email, admin.password);
    await page.goto(`${api()}/users/${member.id}`);
    await page.getByText('Account access').waitFor({timeout: 20_000});
    await page.getByRole('button', {name: 'Suspend access'}).click();
    await page.getByRole('alertdialog').getByRole('button', {name: 'Suspend access'}).click();
    await page.getByText('Access suspended', {exact: true}).waitFor({timeout: 20_000});

    await expectSignedOut(memberPage);
    await memberPage.fill('#email', member.email);
    await memberPage.fill('#password', member.password);
    await memberPage.getByRole('button', {name: 'Sign in'}).click();
    await memberPage.getByText('Your account has been suspended. Contact your company administrator.').waitFor();
  });

  it('deleting a member moves their reports to the admin', async () => {
    const member = await addMember('Dee Departing');
    const clientId = randomUUID();
    const reportId = randomUUID();
    await sql`INSERT INTO "client" ("id", "ownerId", "name") VALUES (${clientId}, ${member.id}, 'Client of Dee')`;
    await sql`INSERT INTO "eicr_reports" ("id", "creatorId", "assigneeId", "clientId", "companyId", "createdAt")
              VALUES (${reportId}, ${member.id}, ${member.id}, ${clientId}, ${admin.companyId}, ${new Date().toISOString()})`;
    const page = await signIn(admin.email, admin.password);
    await page.goto(`${api()}/users/${member.id}`);
    await page.getByRole('heading', {name: 'Dee Departing'}).waitFor({timeout: 20_000});
    await page.getByRole('button', {name: 'More user actions'}).click();
    await page.getByRole('menuitem', {name: 'Delete user'}).click();
    const dialog = page.getByRole('alertdialog');
    await dialog.getByText('Will transfer to Test Member').waitFor();
    await dialog.getByText('EICR reports').waitFor();
    await page.getByLabel('Full name to confirm deletion').fill('dee departing');
    await dialog.getByRole('button', {name: 'Delete User'}).click();
    await page.waitForURL(/\/users$/, {timeout: 20_000});
    const [report] = await sql`SELECT "creatorId", "assigneeId" FROM "eicr_reports" WHERE "id" = ${reportId}`;
    expect(report).toEqual({creatorId: admin.id, assigneeId: null});
    const [client] = await sql`SELECT "ownerId" FROM "client" WHERE "id" = ${clientId}`;
    expect(client!.ownerId).toBe(admin.id);
  });
});

describe('own account in the browser', () => {
  it("revoking another device's session ends it there", async () => {
    const member = await addMember('Remy Revoker');
    const elsewhere = await signIn(member.email, member.password);
    const here = await signIn(member.email, member.password);
    await here.goto(`${api()}/settings/account`);
    await here.getByRole('button', {name: 'In use'}).waitFor({timeout: 20_000});
    const [live] = await sql`SELECT count(*)::int AS n FROM kelvanor_private.sessions WHERE user_id = ${member.id} AND revoked_at IS NULL`;
    expect(live!.n).toBe(2);
    // Every other device of this member, which is the one signed in elsewhere.
    const revoke = here.getByRole('button', {name: 'Revoke', exact: true});
    await revoke.first().waitFor();
    while ((await revoke.count()) > 0) {
      const before = await revoke.count();
      await revoke.first().click();
      await expect.poll(() => revoke.count(), {timeout: 20_000}).toBeLessThan(before);
    }
    await here.getByRole('button', {name: 'In use'}).waitFor();
    await expectSignedOut(elsewhere);
  });

  it('an e-mail change takes effect through the mailed link, and the new address signs in', async () => {
    const member = await addMember('Ema Mover');
    const page = await signIn(member.email, member.password);
    await page.goto(`${api()}/settings/account`);
    await expect.poll(() => page.getByTestId('current-email').textContent(), {timeout: 20_000}).toBe(member.email);
    const moved = `moved-${randomUUID().slice(0, 8)}@example.test`;
    await page.fill('#new-email', moved);
    await page.fill('#email-change-password', member.password);
    await page.getByRole('button', {name: 'Request Email Change'}).click();
    await page.getByText('Verification Sent').waitFor();
    await page.goto(await mailLink(moved, 'email_change'));
    await page.getByText('Email Changed Successfully!').waitFor({timeout: 20_000});
    const fresh = await signIn(moved, member.password);
    await fresh.goto(`${api()}/settings/account`);
    await expect.poll(() => fresh.getByTestId('current-email').textContent(), {timeout: 20_000}).toBe(moved);
  });

  it('a company that requires MFA leads a member without it to the set-up at sign-in', async () => {
    const account = await createAccount(sql, {companyRequiresMfa: true});
    const page = await (await browser.newContext()).newPage();
    await page.goto(`${api()}/login`);
    await page.fill('#email', account.email);
    await page.fill('#password', account.password);
    await page.getByRole('button', {name: 'Sign in'}).click();
    await page.getByRole('img', {name: /QR/i}).waitFor({timeout: 20_000});
  });
});
