import {randomUUID} from 'node:crypto';
import type {FastifyInstance} from 'fastify';
import {afterAll, beforeAll, describe, expect, inject, it} from 'vitest';
import {createPool, type Sql} from '../db/pool.ts';
import {authTestConfig, createAccount, testApp, type TestAccount} from '../auth/authTestKit.ts';
import {hashPassword} from '../auth/passwords.ts';
import {push} from '../../test/syncFixture.ts';
import {PROFILE_ADMIN_ONLY, UPLOAD_EXPIRED} from './assets.ts';
import {IMAGE_TOO_LARGE} from '../accounts/assetStore.ts';

const PNG = Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), Buffer.alloc(64, 1)]);
const JPEG = Buffer.concat([Buffer.from([0xff, 0xd8, 0xff, 0xe0]), Buffer.alloc(64, 2)]);

let sql: Sql;
let app: FastifyInstance;
let admin: TestAccount;
let adminToken: string;
let employeeToken: string;
let employeeId: string;
let foreignToken: string;

async function signIn(email: string, password: string): Promise<string> {
  const response = await app.inject({method: 'POST', url: '/api/login', payload: {username: email, password}});
  return response.json<{access_token: string}>().access_token;
}

const bearer = (token: string) => ({authorization: `Bearer ${token}`});

beforeAll(async () => {
  sql = createPool(inject('databaseUrl'), 4);
  app = await testApp(sql, authTestConfig(), false);
  admin = await createAccount(sql);
  adminToken = await signIn(admin.email, admin.password);
  employeeId = randomUUID();
  const email = `emp-${employeeId.slice(0, 8)}@example.test`;
  await sql`INSERT INTO "user" ("id", "name", "email", "companyId", "role", "emailVerified") VALUES (${employeeId}, 'Em', ${email}, ${admin.companyId}, 'employee', true)`;
  await sql`INSERT INTO kelvanor_private.credentials (user_id, password_hash) VALUES (${employeeId}, ${await hashPassword('employee-pw')})`;
  employeeToken = await signIn(email, 'employee-pw');
  const other = await createAccount(sql);
  foreignToken = await signIn(other.email, other.password);
});
afterAll(async () => {
  await app.close();
  await sql.end({timeout: 5});
});

async function uploadAddress(contentType = 'image/png') {
  const response = await app.inject({
    method: 'POST',
    url: '/api/assets/generate-upload-url',
    headers: bearer(adminToken),
    payload: {filename: 'logo.png', content_type: contentType},
  });
  expect(response.statusCode, response.body).toBe(200);
  const {upload_url, object_key} = response.json<{upload_url: string; object_key: string}>();
  return {path: new URL(upload_url).pathname, objectKey: object_key};
}

const put = (path: string, body: Buffer, contentType = 'image/png') =>
  app.inject({method: 'PUT', url: path, headers: {'content-type': contentType}, payload: body});

describe('company logo', () => {
  it('uploads through a single-use address, records the row, and serves it to the company only', async () => {
    const {path, objectKey} = await uploadAddress();
    const early = await app.inject({method: 'POST', url: '/api/assets/confirm-upload', headers: bearer(adminToken), payload: {filename: objectKey}});
    expect(early.statusCode).toBe(409);
    expect((await put(path, PNG)).statusCode).toBe(200);
    expect((await put(path, PNG)).json()).toEqual({detail: UPLOAD_EXPIRED});
    const confirmed = await app.inject({method: 'POST', url: '/api/assets/confirm-upload', headers: bearer(adminToken), payload: {filename: objectKey}});
    const {logoUrl} = confirmed.json<{logoUrl: string}>();
    expect(logoUrl).toBe(`/api/assets/${admin.companyId}/${objectKey}`);
    const [row] = await sql`SELECT "logoUrl" FROM "company_profile" WHERE "id" = ${admin.companyId}`;
    expect(row!.logoUrl).toBe(logoUrl);
    expect((await app.inject({method: 'GET', url: '/api/assets/refresh-logo-url', headers: bearer(employeeToken)})).json()).toEqual({logoUrl});

    const served = await app.inject({method: 'GET', url: logoUrl, headers: bearer(employeeToken)});
    expect([served.statusCode, served.headers['content-type']]).toEqual([200, 'image/png']);
    expect(served.rawPayload.equals(PNG)).toBe(true);
    expect((await app.inject({method: 'GET', url: logoUrl})).statusCode).toBe(401);
    expect((await app.inject({method: 'GET', url: logoUrl, headers: bearer(foreignToken)})).statusCode).toBe(404);
    const foreignConfirm = await app.inject({method: 'POST', url: '/api/assets/confirm-upload', headers: bearer(foreignToken), payload: {filename: objectKey}});
    expect(foreignConfirm.statusCode).toBe(404);
  });

  it.each([
    ['a type other than declared', JPEG, 'image/jpeg', 415],
    ['bytes that are not the declared image', Buffer.from('<svg onload=alert(1)>'), 'image/png', 415],
    ['more than 5 MiB', Buffer.concat([PNG, Buffer.alloc(5 * 1024 * 1024)]), 'image/png', 413],
  ])('refuses %s', async (_label, body, contentType, status) => {
    const {path} = await uploadAddress();
    expect((await put(path, body, contentType)).statusCode).toBe(status);
  });

  it('refuses an expired address, a GIF, and a non-admin', async () => {
    const {path, objectKey} = await uploadAddress();
    await sql`UPDATE kelvanor_private.asset_uploads SET expires_at = now() - interval '1 second' WHERE object_key = ${objectKey}`;
    expect((await put(path, PNG)).statusCode).toBe(410);
    const gif = await app.inject({
      method: 'POST',
      url: '/api/assets/generate-upload-url',
      headers: bearer(adminToken),
      payload: {filename: 'a.gif', content_type: 'image/gif'},
    });
    expect(gif.statusCode).toBe(415);
    const employee = await app.inject({
      method: 'POST',
      url: '/api/assets/generate-upload-url',
      headers: bearer(employeeToken),
      payload: {filename: 'a.png', content_type: 'image/png'},
    });
    expect([employee.statusCode, employee.json()]).toEqual([403, {detail: PROFILE_ADMIN_ONLY}]);
  });
});

function signatureForm(bytes: Buffer, type = 'image/png') {
  const boundary = `----kelvanor${randomUUID()}`;
  const head = Buffer.from(`--${boundary}\r\nContent-Disposition: form-data; name="file"; filename="signature.png"\r\nContent-Type: ${type}\r\n\r\n`);
  return {payload: Buffer.concat([head, bytes, Buffer.from(`\r\n--${boundary}--\r\n`)]), contentType: `multipart/form-data; boundary=${boundary}`};
}

describe('member signature', () => {
  it('stores a PNG, refuses other images, and removes it idempotently', async () => {
    const jpeg = signatureForm(JPEG, 'image/png');
    const refused = await app.inject({
      method: 'POST',
      url: '/api/assets/upload-signature',
      headers: {...bearer(employeeToken), 'content-type': jpeg.contentType},
      payload: jpeg.payload,
    });
    expect(refused.statusCode).toBe(415);
    const form = signatureForm(PNG);
    const uploaded = await app.inject({
      method: 'POST',
      url: '/api/assets/upload-signature',
      headers: {...bearer(employeeToken), 'content-type': form.contentType},
      payload: form.payload,
    });
    expect(uploaded.statusCode, uploaded.body).toBe(200);
    const {signatureUrl} = uploaded.json<{signatureUrl: string}>();
    const [row] = await sql`SELECT "signatureUrl" FROM "user" WHERE "id" = ${employeeId}`;
    expect(row!.signatureUrl).toBe(signatureUrl);
    expect((await app.inject({method: 'GET', url: signatureUrl, headers: bearer(adminToken)})).statusCode).toBe(200);
    for (let i = 0; i < 2; i++) {
      expect((await app.inject({method: 'DELETE', url: '/api/assets/delete-signature', headers: bearer(employeeToken)})).statusCode).toBe(200);
    }
    expect((await app.inject({method: 'GET', url: signatureUrl, headers: bearer(adminToken)})).statusCode).toBe(404);
  });
});

/** Only the header of each image: the size check must not need more. */
function pngOf(width: number, height: number): Buffer {
  const ihdr = Buffer.alloc(25);
  ihdr.writeUInt32BE(13, 0);
  ihdr.write('IHDR', 4, 'latin1');
  ihdr.writeUInt32BE(width, 8);
  ihdr.writeUInt32BE(height, 12);
  ihdr.set([8, 6, 0, 0, 0], 16);
  return Buffer.concat([PNG.subarray(0, 8), ihdr, Buffer.alloc(32)]);
}
function jpegOf(width: number, height: number): Buffer {
  const sof = Buffer.from([0xff, 0xc0, 0, 17, 8, 0, 0, 0, 0, 3]);
  sof.writeUInt16BE(height, 5);
  sof.writeUInt16BE(width, 7);
  return Buffer.concat([Buffer.from([0xff, 0xd8, 0xff, 0xe0, 0, 4, 0, 0]), sof, Buffer.alloc(32)]);
}
function webpOf(width: number, height: number): Buffer {
  const b = Buffer.alloc(40);
  b.write('RIFF', 0, 'latin1');
  b.write('WEBPVP8X', 8, 'latin1');
  b.writeUIntLE(width - 1, 24, 3);
  b.writeUIntLE(height - 1, 27, 3);
  return b;
}

describe('image pixel size on upload', () => {
  it('refuses a logo or signature above 4000 × 4000 pixels by its header, with 422', async () => {
    const cases: [string, Buffer, string, number][] = [
      ['16,000 square PNG', pngOf(16_000, 16_000), 'image/png', 422],
      ['PNG one pixel too wide', pngOf(4001, 10), 'image/png', 422],
      ['PNG at the limit', pngOf(4000, 4000), 'image/png', 200],
      ['JPEG too tall', jpegOf(100, 5000), 'image/jpeg', 422],
      ['JPEG that fits', jpegOf(1200, 400), 'image/jpeg', 200],
      ['WebP too large', webpOf(8000, 8000), 'image/webp', 422],
      ['WebP that fits', webpOf(800, 300), 'image/webp', 200],
    ];
    for (const [name, bytes, type, status] of cases) {
      const {path} = await uploadAddress(type);
      const logo = await put(path, bytes, type);
      expect([name, logo.statusCode], logo.body).toEqual([name, status]);
      if (status === 422) expect(logo.json()).toEqual({detail: IMAGE_TOO_LARGE});
      if (type !== 'image/png') continue;
      const form = signatureForm(bytes);
      const signature = await app.inject({
        method: 'POST',
        url: '/api/assets/upload-signature',
        headers: {...bearer(employeeToken), 'content-type': form.contentType},
        payload: form.payload,
      });
      expect([name, signature.statusCode], signature.body).toEqual([name, status]);
      if (status === 422) expect(signature.json()).toEqual({detail: IMAGE_TOO_LARGE});
    }
  });
});

describe('image references through sync', () => {
  it("refuses a written signature address and any logo that is not the company's own asset", async () => {
    const refusedSignature = await push(app, employeeToken, 'user.update', {id: employeeId, name: 'Em', signatureUrl: 'https://evil.example/x.png'});
    expect(refusedSignature).toEqual({ok: false, message: 'The signatureUrl field must be changed through the account API.'});
    for (const logoUrl of ['http://169.254.169.254/latest', `/api/assets/other-company/logo.png`, '/api/assets/../etc/passwd']) {
      const outcome = await push(app, adminToken, 'company_profile.upsert', {id: admin.companyId, companyName: 'Test Co', logoUrl});
      expect(outcome.ok, logoUrl).toBe(false);
    }
    const own = `/api/assets/${admin.companyId}/logo-abc.png`;
    expect(await push(app, adminToken, 'company_profile.upsert', {id: admin.companyId, companyName: 'Test Co', logoUrl: own})).toEqual({ok: true});
    expect(await push(app, adminToken, 'company_profile.upsert', {id: admin.companyId, companyName: 'Test Co', logoUrl: ''})).toEqual({ok: true});
    expect((await push(app, employeeToken, 'user.update', {id: employeeId, name: 'Emma', position: 'Electrician', role: 'employee'})).ok).toBe(true);
  });
});
