// The testing-equipment register in the real app over the whole stack:
// writes go through the journal and zero-cache to PostgreSQL.
import {randomUUID} from 'node:crypto';
import type {Browser, Page} from 'playwright-core';
import {afterAll, beforeAll, describe, expect, inject, it} from 'vitest';
import {createAccount, type TestAccount} from '../../server/src/auth/authTestKit.ts';
import {hashPassword} from '../../server/src/auth/passwords.ts';
import {createPool, type Sql} from '../../server/src/db/pool.ts';
import {launchChromium} from '../support/browser.ts';

let browser: Browser;
let sql: Sql;
let admin: TestAccount;
let member: {id: string; name: string};
const api = () => inject('apiUrl');
const poll = <T>(check: () => Promise<T>) => expect.poll(check, {timeout: 20_000});

beforeAll(async () => {
  browser = await launchChromium();
  sql = createPool(inject('databaseUrl'), 2);
  admin = await createAccount(sql);
  member = {id: randomUUID(), name: 'Rhys Tester'};
  await sql`INSERT INTO "user" ("id", "name", "email", "companyId", "role", "emailVerified")
            VALUES (${member.id}, ${member.name}, ${`rhys-${member.id.slice(0, 8)}@example.test`}, ${admin.companyId}, 'employee', true)`;
  await sql`INSERT INTO kelvanor_private.credentials (user_id, password_hash) VALUES (${member.id}, ${await hashPassword(randomUUID())})`;
});
afterAll(async () => {
  await browser?.close();
  await sql?.end({timeout: 5});
});

async function signIn(account: TestAccount): Promise<Page> {
  const page = await (await browser.newContext()).newPage();
  await page.goto(`${api()}/login`);
  await page.fill('#email', account.email);
  await page.fill('#password', account.password);
  await page.getByRole('button', {name: 'Sign in'}).click();
  await page.waitForURL(/\/dashboard$/);
  return page;
}

const instruments = () => sql<
  {id: string; ownerId: string; companyId: string; instrumentType: string; make: string | null; model: string | null; serialNumber: string | null}[]
>`
  SELECT "id", "ownerId", "companyId", "instrumentType", "make", "model", "serialNumber" FROM "testing_equipment" WHERE "companyId" = ${admin.companyId} ORDER BY "make"`;
const defaults = () => sql<{id: string; userId: string; instrumentId: string; instrumentType: string}[]>`
  SELECT "id", "userId", "instrumentId", "instrumentType" FROM "tester_equipment_defaults" WHERE "companyId" = ${admin.companyId} ORDER BY "id"`;

describe('testing equipment register', () => {
  it('adds, edits, assigns and deletes an instrument, and the tester card sets a default', async () => {
    const page = await signIn(admin);
    await page.goto(`${api()}/settings/equipment`);
    await page.getByRole('heading', {name: 'Testing Equipment'}).waitFor();
    await page.getByText('No Test Equipment Added').waitFor({timeout: 20_000});

    // Add.
    await page.getByRole('button', {name: 'Add Instrument'}).click();
    const dialog = page.getByRole('dialog', {name: 'Add New Instrument'});
    await dialog.getByLabel('Instrument Type').click();
    await page.getByRole('option', {name: 'Multifunction Tester'}).click();
    await dialog.getByLabel('Make / Manufacturer').fill('Megger');
    await dialog.getByLabel('Model').fill('MFT1741');
    await dialog.getByLabel('Serial Number').fill('MFT-0042');
    await dialog.getByRole('button', {name: 'Add Instrument'}).click();
    await page.getByText('Instrument added.').waitFor();
    await poll(async () => (await instruments()).length).toBe(1);
    const [added] = await instruments();
    expect(added).toMatchObject({
      ownerId: admin.id,
      companyId: admin.companyId,
      instrumentType: 'Multifunction Tester',
      make: 'Megger',
      model: 'MFT1741',
      serialNumber: 'MFT-0042',
    });
    expect(added!.id).toMatch(/^[A-Za-z0-9_-]{21}$/);
    await page.getByText('Used by: Unassigned').waitFor({timeout: 20_000});

    // Edit, and assign two testers.
    await page.getByRole('button', {name: 'Edit'}).click();
    const edit = page.getByRole('dialog', {name: 'Edit Instrument'});
    await edit.getByLabel('Model').fill('MFT1741+');
    await edit.getByLabel('Used by').click();
    await page.getByRole('option', {name: 'Test Member'}).click();
    await page.getByRole('option', {name: member.name}).click();
    await page.keyboard.press('Escape');
    // The chosen names, in the company list's order.
    await edit.getByText(/^(Test Member, Rhys Tester|Rhys Tester, Test Member)$/).waitFor();
    await edit.getByRole('button', {name: 'Save Changes'}).click();
    await page.getByText('Instrument updated.').waitFor();
    await poll(async () => (await instruments())[0]?.model).toBe('MFT1741+');
    const slot = (userId: string) => `${encodeURIComponent(userId)}:${encodeURIComponent('Multifunction Tester')}`;
    await poll(async () => (await defaults()).map((d) => [d.id, d.instrumentId]).sort()).toEqual(
      [
        [slot(admin.id), added!.id],
        [slot(member.id), added!.id],
      ].sort(),
    );
    await page.getByText(/Used by: (Test Member, Rhys Tester|Rhys Tester, Test Member)/).waitFor({timeout: 20_000});

    // The tester card on the member's page: remove the default and save.
    await page.goto(`${api()}/users/${member.id}`);
    const card = page.locator('[data-slot="tester-equipment-defaults"]');
    await card.getByText('Megger MFT1741+').waitFor({timeout: 20_000});
    await card.getByRole('button', {name: 'Remove default Multifunction Tester'}).click();
    await card.getByRole('button', {name: 'Save equipment'}).click();
    await page.getByText('Default test equipment saved.').waitFor();
    await poll(async () => (await defaults()).map((d) => d.userId)).toEqual([admin.id]);
    // ...and add it back from the list.
    await card.getByRole('button', {name: 'Add equipment'}).click();
    await page.getByRole('option', {name: /Megger MFT1741\+/}).click();
    await card.getByRole('button', {name: 'Save equipment'}).click();
    await poll(async () => (await defaults()).map((d) => d.userId).sort()).toEqual([admin.id, member.id].sort());

    // Delete: dismissed, then accepted; the defaults go with the instrument.
    await page.goto(`${api()}/settings/equipment`);
    await page.getByRole('button', {name: 'Delete'}).waitFor({timeout: 20_000});
    page.once('dialog', (d) => void d.dismiss());
    await page.getByRole('button', {name: 'Delete'}).click();
    await page.waitForTimeout(500);
    expect(await instruments()).toHaveLength(1);
    page.once('dialog', (d) => {
      expect(d.message()).toBe('Are you sure you want to delete this instrument? This cannot be undone.');
      void d.accept();
    });
    await page.getByRole('button', {name: 'Delete'}).click();
    await page.getByText('Instrument removed.').waitFor();
    await poll(async () => (await instruments()).length).toBe(0);
    await poll(async () => (await defaults()).length).toBe(0);
    await page.getByText('No Test Equipment Added').waitFor();
  });

  it('refuses to assign a tester to an instrument without a serial number, and still saves its details', async () => {
    const id = `noserial${randomUUID().slice(0, 8)}`;
    await sql`INSERT INTO "testing_equipment" ("id", "ownerId", "companyId", "instrumentType", "make", "model")
              VALUES (${id}, ${admin.id}, ${admin.companyId}, 'RCD Tester', 'Fluke', '1664')`;
    const page = await signIn(admin);
    await page.goto(`${api()}/settings/equipment`);
    const card = page.locator(`[data-instrument-id="${id}"]`);
    await card.getByText('Fluke - 1664').waitFor({timeout: 20_000});
    await card.getByRole('button', {name: 'Edit'}).click();
    const edit = page.getByRole('dialog', {name: 'Edit Instrument'});
    await edit.getByLabel('Used by').click();
    await page.getByRole('option', {name: member.name}).click();
    await page.keyboard.press('Escape');
    await edit.getByRole('button', {name: 'Save Changes'}).click();
    await page.getByText('Add a serial number before assigning this instrument.').waitFor();
    expect(await edit.isVisible()).toBe(true);
    await edit.getByLabel('Serial Number').fill('RCD-7');
    await edit.getByRole('button', {name: 'Save Changes'}).click();
    await page.getByText('Instrument updated.').waitFor();
    await poll(async () => (await defaults()).filter((d) => d.instrumentId === id).map((d) => d.userId)).toEqual([member.id]);
  });
});
