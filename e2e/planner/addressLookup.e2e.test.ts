// The address lookup in Chromium against its own stack, whose API server is given a place
// search key and a stand-in place service on loopback: on a certificate whose client has
// an earlier installation, typing offers "Previous installations" and "Google addresses",
// and choosing a place fills line 1, town and postcode. The stand-in sees the key; the
// browser never does.
import {createServer, type IncomingMessage, type Server} from 'node:http';
import type {AddressInfo} from 'node:net';
import path from 'node:path';
import type {Browser} from 'playwright-core';
import {afterAll, beforeAll, describe, expect, it} from 'vitest';
import type {RunningStack} from '../../scripts/stack/stack.ts';
import {startTestStack} from '../../scripts/stack/testStack.ts';
import {createAccount, type TestAccount} from '../../server/src/auth/authTestKit.ts';
import {createPool, type Sql} from '../../server/src/db/pool.ts';
import {goInApp} from '../certificates/stackPage.ts';
import {seedStepsCompany} from '../eicr-steps/stepsFixture.ts';
import {artifactsDir, launchChromium} from '../support/browser.ts';

const KEY = 'places-test-key-3f9c';
const PLACE_ID = 'ChIJ-high-road-harrogate';

interface SeenRequest {
  method: string;
  path: string;
  key: string | undefined;
  body: string;
}
const seen: SeenRequest[] = [];

/** Answers as the place service does, for one place. */
function placeService(): Promise<Server> {
  const read = (request: IncomingMessage) =>
    new Promise<string>((resolve) => {
      let body = '';
      request.on('data', (chunk) => (body += chunk));
      request.on('end', () => resolve(body));
    });
  const server = createServer(async (request, response) => {
    const url = new URL(request.url ?? '/', 'http://127.0.0.1');
    const body = await read(request);
    seen.push({
      method: request.method ?? '',
      path: url.pathname,
      key: (request.headers['x-goog-api-key'] as string | undefined) ?? url.searchParams.get('key') ?? undefined,
      body,
    });
    response.setHeader('Content-Type', 'application/json');
    if (request.method === 'POST' && url.pathname === '/v1/places:autocomplete') {
      response.end(
        JSON.stringify({
          suggestions: [
            {
              placePrediction: {
                placeId: PLACE_ID,
                text: {text: '12 High Road, Harrogate HG1 2AB, UK'},
                structuredFormat: {mainText: {text: '12 High Road'}, secondaryText: {text: 'Harrogate HG1 2AB, UK'}},
              },
            },
          ],
        }),
      );
    } else if (request.method === 'GET' && url.pathname === `/v1/places/${PLACE_ID}`) {
      response.end(
        JSON.stringify({
          addressComponents: [
            {longText: '12', types: ['street_number']},
            {longText: 'High Road', types: ['route']},
            {longText: 'Harrogate', types: ['postal_town']},
            {longText: 'HG1 2AB', types: ['postal_code']},
          ],
        }),
      );
    } else {
      response.statusCode = 404;
      response.end('{}');
    }
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

let places: Server;
let stack: RunningStack;
let sql: Sql;
let admin: TestAccount;
let browser: Browser;

beforeAll(async () => {
  places = await placeService();
  const placesUrl = `http://127.0.0.1:${(places.address() as AddressInfo).port}`;
  stack = await startTestStack('kelvanor-places-e2e-', {
    apiEnv: {KELVANOR_PLACES_API_KEY: KEY, KELVANOR_PLACES_URL: placesUrl, KELVANOR_GEOCODING_URL: placesUrl},
  });
  sql = createPool(stack.databaseUrl, 2);
  admin = await createAccount(sql);
  await seedStepsCompany(sql, admin);
  browser = await launchChromium();
}, 240_000);
afterAll(async () => {
  await browser?.close();
  await sql?.end({timeout: 5});
  await stack?.stop();
  await new Promise((resolve) => places?.close(resolve));
});

describe('address lookup through the API server', {timeout: 300_000}, () => {
  it('offers previous installations and Google addresses, and a chosen place fills line 1, town and postcode', async () => {
    const context = await browser.newContext({viewport: {width: 1440, height: 900}});
    const page = await context.newPage();
    const keyInBrowser: string[] = [];
    page.on('request', (request) => {
      if (request.url().includes(KEY) || Object.values(request.headers()).some((v) => v.includes(KEY))) keyInBrowser.push(request.url());
    });
    try {
      await page.goto(`${stack.apiUrl}/login`);
      await page.fill('#email', admin.email);
      await page.fill('#password', admin.password);
      await page.getByRole('button', {name: 'Sign in'}).click();
      await page.waitForURL(/\/dashboard$/, {timeout: 60_000});

      // An earlier installation of the client, typed by hand.
      const newMinorWorks = async () => {
        await goInApp(page, '/minor-works/new');
        await page.locator('#client-select').click({timeout: 60_000});
        await page.getByRole('option', {name: 'Mill Lane Lettings'}).click();
        await page.waitForURL(/\/minor-works\/[A-Za-z0-9_-]{21}$/, {timeout: 60_000});
        return new URL(page.url()).pathname.split('/')[2]!;
      };
      const first = await newMinorWorks();
      await page.locator('#installation-address').fill('12 High St, Leeds');
      await expect
        .poll(async () => (await sql`SELECT "siteAddress" FROM "report_summaries" WHERE "id" = ${first}`)[0]?.siteAddress, {timeout: 60_000})
        .toBe('12 High St, Leeds');

      const second = await newMinorWorks();
      expect(second).not.toBe(first);
      const field = page.locator('#installation-address');
      await field.click();
      await field.pressSequentially('12 High', {delay: 40});
      const list = page.getByRole('listbox', {name: 'Address suggestions'});
      await list.getByText('Previous installations').waitFor({timeout: 30_000});
      await list.getByText('Google addresses').waitFor({timeout: 30_000});
      await page.screenshot({path: path.join(artifactsDir('address-lookup'), 'suggestions.png')});
      await list.getByRole('option', {name: /12 High Road/}).click();

      await expect.poll(() => field.inputValue(), {timeout: 30_000}).toBe('12 High Road');
      expect(await page.locator('#installation-city').inputValue()).toBe('Harrogate');
      expect(await page.locator('#installation-postcode').inputValue()).toBe('HG1 2AB');
      await expect
        .poll(async () => (await sql`SELECT "siteAddress" FROM "report_summaries" WHERE "id" = ${second}`)[0]?.siteAddress, {timeout: 60_000})
        .toMatch(/^12 High Road/);

      // The server reached the stand-in with the key; the browser never carried it.
      const autocomplete = seen.filter((r) => r.path === '/v1/places:autocomplete');
      expect(autocomplete.length).toBeGreaterThan(0);
      expect(autocomplete.every((r) => r.key === KEY && JSON.parse(r.body).includedRegionCodes[0] === 'GB')).toBe(true);
      expect(seen.some((r) => r.path === `/v1/places/${PLACE_ID}` && r.key === KEY)).toBe(true);
      expect(keyInBrowser).toEqual([]);
    } finally {
      await context.close();
    }
  });
});
