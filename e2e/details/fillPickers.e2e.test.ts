// The Fill pickers of the EICR details step and of the test summary card in
// Debian's Chromium against the real stack: a template an admin saves from
// either lands in PostgreSQL with its field key and context, reaches another
// member of the company through sync, and fills that member's report; the
// member, an employee, is offered no Save.
import type {Page} from 'playwright-core';
import {describe, expect, inject, it} from 'vitest';
import {createAccount} from '../../server/src/auth/authTestKit.ts';
import {goInApp, signInOnStack} from '../certificates/stackPage.ts';
import {seedStepsReport} from '../eicr-steps/stepsFixture.ts';
import {appStack, poll, reportRow as rowOf} from './appStack.ts';

const stack = appStack('details-fill');
const api = () => inject('apiUrl');
const reportRow = (id: string) => rowOf(stack.sql, id);
const snippetRow = async (title: string) => (await stack.sql`SELECT * FROM "snippets" WHERE "title" = ${title}`)[0];

async function openDetails(page: Page, reportId: string): Promise<void> {
  await goInApp(page, `/eicr/${reportId}/step/1`);
  await page.locator('[id="part3_details-generalCondition"]').waitFor({timeout: 60_000});
  // The seeded report is editable once the form has it.
  await page.waitForFunction(() => !(document.getElementById('part3_details-generalCondition') as HTMLTextAreaElement | null)?.disabled, null, {
    timeout: 60_000,
  });
}

/** Step 5 of the open report, through the stepper; the test summary card is mounted once scrolled near. */
async function openTestSummary(page: Page): Promise<void> {
  await page.getByRole('button', {name: '5. Circuit Schedule'}).click();
  const text = page.locator('[id="part11b_test_summary-circuitsEquipmentVulnerable"]');
  await poll(async () => {
    await page.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
    return text.count();
  }, 60_000).toBe(1);
  await text.scrollIntoViewIfNeeded();
}

/** The Fill button of one field key (the details step has three generic ones). */
const fill = (page: Page, fieldPath: string) => page.locator(`button[data-snippet-field="${fieldPath}"]`);
const CONDITION = 'part3_details.generalCondition';
const VULNERABLE = 'part11b_test_summary.circuitsEquipmentVulnerable';

async function saveTemplate(page: Page, fieldPath: string, saveTitle: string, name: string): Promise<void> {
  await fill(page, fieldPath).click();
  await page.getByTitle(saveTitle).click();
  await page.getByPlaceholder('Template name...').fill(name);
  await page.getByPlaceholder('Template name...').press('Enter');
  await page.locator('[data-sonner-toast]', {hasText: 'Template saved!'}).waitFor({timeout: 30_000});
  await page.keyboard.press('Escape');
}

async function applyTemplate(page: Page, fieldPath: string, saveTitle: string, name: string): Promise<void> {
  await fill(page, fieldPath).click();
  const entry = page.getByRole('button', {name: new RegExp(name)});
  await entry.waitFor({timeout: 30_000});
  await expect(page.getByTitle(saveTitle).count()).resolves.toBe(0);
  await entry.click();
}

describe('Fill pickers of the details step and the test summary on the real stack', {timeout: 300_000}, () => {
  it('an admin saves a general condition and a vulnerable-equipment template; an employee of the company finds both, without Save, and applies them', async () => {
    const tag = Date.now().toString(36);
    const {sql, admin, browser} = stack;
    const report = await seedStepsReport(sql, admin, {empty: true});
    const page = await signInOnStack(browser, api(), admin);
    stack.track(page);
    const errors: string[] = [];
    page.on('pageerror', (error) => errors.push(error.message));

    // The seeded report is "Unsatisfactory" with no premises ticked: the template keeps that outcome.
    await openDetails(page, report.id);
    await page.locator('[id="part3_details-generalCondition"]').fill('Ageing wiring; several C2 items recorded.');
    const condition = `Ageing ${tag}`;
    await saveTemplate(page, CONDITION, 'Save current value as template', condition);
    await poll(() => snippetRow(condition)).toMatchObject({
      companyId: admin.companyId,
      createdBy: admin.id,
      reportType: 'EICR',
      fieldPath: 'part3_details.generalCondition',
      content: 'Ageing wiring; several C2 items recorded.',
      outcomeType: 'unsatisfactory',
    });
    expect((await snippetRow(condition))!.premiseType ?? null).toBeNull();

    await openTestSummary(page);
    await page.locator('[id="part11b_test_summary-circuitsEquipmentVulnerable"]').fill('  Smart thermostat on circuit 6  ');
    const vulnerable = `Thermostat ${tag}`;
    await saveTemplate(page, VULNERABLE, 'Save current text as template', vulnerable);
    await poll(() => snippetRow(vulnerable)).toMatchObject({
      companyId: admin.companyId,
      reportType: 'EICR',
      fieldPath: 'part11b_test_summary.circuitsEquipmentVulnerable',
      content: 'Smart thermostat on circuit 6',
      premiseType: 'dwelling',
    });
    expect(errors).toEqual([]);
    await page.context().close();

    const member = await createAccount(sql);
    await sql`UPDATE "user" SET "companyId" = ${admin.companyId}, "role" = 'employee' WHERE "id" = ${member.id}`;
    const other = await seedStepsReport(sql, admin, {empty: true});
    const memberPage = await signInOnStack(browser, api(), member);
    stack.track(memberPage);
    memberPage.on('pageerror', (error) => errors.push(error.message));

    await openDetails(memberPage, other.id);
    await applyTemplate(memberPage, CONDITION, 'Save current value as template', condition);
    await poll(async () => (await reportRow(other.id)).part3_details?.generalCondition).toBe('Ageing wiring; several C2 items recorded.');

    await openTestSummary(memberPage);
    await applyTemplate(memberPage, VULNERABLE, 'Save current text as template', vulnerable);
    await poll(async () => (await reportRow(other.id)).part11b_test_summary?.circuitsEquipmentVulnerable).toBe('Smart thermostat on circuit 6');
    expect((await reportRow(other.id)).part3_details?.overallAssessment).toBe('Unsatisfactory');
    expect(errors).toEqual([]);
    await memberPage.context().close();
  });
});
