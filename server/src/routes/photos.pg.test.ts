import {randomUUID} from 'node:crypto';
import {readdir} from 'node:fs/promises';
import {join} from 'node:path';
import type {FastifyInstance} from 'fastify';
import {afterAll, beforeAll, describe, expect, inject, it} from 'vitest';
import type {} from '../../test/pg-global-setup.ts';
import {buildApp} from '../app.ts';
import {testConfig, testPool} from '../../test/db.ts';
import {fixtureIds, push, seedFixture, tokenFor} from '../../test/syncFixture.ts';
import {zeroFor} from '../../test/zeroClient.ts';
import {namedQueries} from '../../../web/data/queries.ts';
import {PHOTO_IDENTITY_OTHER_IMAGE, PHOTO_IDENTITY_OTHER_OBSERVATION, patPhotoPath} from '../../../web/offline/rules/photoProtocol.ts';
import {CERTIFICATE_LOCKED, PAT_APPLIANCE_NOT_SAVED, PHOTO_ROLE_REFUSED, PHOTO_TOO_LARGE, PHOTO_WRONG_TYPE} from './photos.ts';

// Small real files of each kind: the server tells them apart by their opening bytes.
const JPEG = Buffer.concat([Buffer.from([0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 0x4a, 0x46, 0x49, 0x46]), Buffer.alloc(200, 7), Buffer.from([0xff, 0xd9])]);
const OTHER_JPEG = Buffer.concat([JPEG.subarray(0, 10), Buffer.alloc(200, 9), Buffer.from([0xff, 0xd9])]);
const PNG = Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), Buffer.alloc(64, 1)]);
const GIF = Buffer.concat([Buffer.from('GIF89a', 'latin1'), Buffer.alloc(64, 3)]);
const HUGE = Buffer.concat([JPEG.subarray(0, 10), Buffer.alloc(21 * 1024 * 1024, 5)]);

const sql = testPool();
const f = fixtureIds(`pho${Date.now().toString(36)}`);
const {id, A, members: m} = f;
const config = testConfig();
let app: FastifyInstance;
const tokens = new Map<string, string>();
const EICR = id('eicr-a2');

beforeAll(async () => {
  await seedFixture(sql, f);
  app = await buildApp({config, sql, logger: false});
  for (const [key, member] of Object.entries(m)) tokens.set(key, await tokenFor(inject('jwtSecret'), member));
});
afterAll(async () => {
  await app?.close();
  await sql.end({timeout: 2});
});

const bearer = (who: string) => ({authorization: `Bearer ${tokens.get(who)}`});

async function multipart(fields: Record<string, string>, file: Buffer, name = 'photo.jpg') {
  const form = new FormData();
  for (const [k, v] of Object.entries(fields)) form.append(k, v);
  form.append('file', new Blob([new Uint8Array(file)]), name);
  const request = new Request('http://local/', {method: 'POST', body: form});
  return {payload: Buffer.from(await request.arrayBuffer()), type: request.headers.get('content-type')!};
}

/** A fresh observation on the EICR listing the given photos (one per case, so cases never share a row). */
async function observation(photos: string[], report = EICR): Promise<string> {
  const oid = id(`obs-${randomUUID().slice(0, 8)}`);
  await sql`INSERT INTO "report_observations" ("id", "reportId", "observationText", "code", "itemNo", "order", "photos")
            VALUES (${oid}, ${report}, 'Damaged accessory', 'C2', '2', '2', ${sql.json(photos)})`;
  return oid;
}

const photosOf = async (oid: string) => (await sql<{photos: string[]}[]>`SELECT "photos" FROM "report_observations" WHERE "id" = ${oid}`)[0]?.photos;

async function attach(who: string, fields: {reportId?: string; observationId: string; localPhotoId: string}, file = JPEG) {
  const body = await multipart({reportId: EICR, ...fields}, file, `obs_${fields.localPhotoId}.jpg`);
  return app.inject({method: 'POST', url: '/api/assets/attach-observation-photo', headers: {...bearer(who), 'content-type': body.type}, payload: body.payload});
}

const status = (who: string, localId: string, observationId: string, reportId = EICR) =>
  app.inject({method: 'GET', url: `/api/assets/observation-photo-status/${localId}?reportId=${reportId}&observationId=${observationId}`, headers: bearer(who)});

const detach = (who: string, observationId: string, url: string) =>
  app.inject({method: 'POST', url: '/api/assets/detach-observation-photo', headers: bearer(who), payload: {reportId: EICR, observationId, url}});

const storedFiles = async (localId: string) =>
  (await sql`SELECT 1 FROM kelvanor_private.photo_uploads WHERE company_id = ${A} AND local_id = ${localId}`).length;

describe('observation photo protocol', () => {
  it('attaches once: a repeat answers the same url and list, stores nothing new, and the image is served to the company only', async () => {
    const lid = randomUUID();
    const oid = await observation(['/api/assets/observation/earlier.jpg', `local:${lid}`]);
    expect((await status('employee', lid, oid)).json()).toEqual({localPhotoId: lid, observationId: oid, reportId: EICR, status: 'not-uploaded'});

    const first = await attach('employee', {observationId: oid, localPhotoId: lid});
    expect(first.statusCode, first.body).toBe(200);
    const ack = first.json<{url: string; key: string; photos: string[]; status: string}>();
    expect(ack.url).toMatch(/^\/api\/assets\/observation\/.+\.jpg$/);
    expect(ack).toMatchObject({status: 'attached', photos: ['/api/assets/observation/earlier.jpg', ack.url]});

    const again = await attach('employee', {observationId: oid, localPhotoId: lid});
    expect(again.json()).toEqual(ack);
    expect(await photosOf(oid)).toEqual(['/api/assets/observation/earlier.jpg', ack.url]);
    expect(await storedFiles(lid)).toBe(1);
    expect((await readdir(join(config.dataDir, 'uploads', A))).filter((n) => n === ack.key)).toHaveLength(1);

    const statusNow = await status('employee', lid, oid);
    expect(statusNow.headers['cache-control']).toBe('no-store');
    expect(statusNow.json()).toMatchObject({status: 'attached', url: ack.url, photos: [expect.any(String), ack.url]});

    const image = await app.inject({method: 'GET', url: ack.url, headers: bearer('admin')});
    expect(image.statusCode).toBe(200);
    expect(image.rawPayload.equals(JPEG)).toBe(true);
    expect(image.headers).toMatchObject({
      'content-type': 'image/jpeg',
      'cache-control': 'private, max-age=31536000, immutable',
      'x-content-type-options': 'nosniff',
    });
    for (const [who, code] of [
      ['other_admin', 404],
      ['contractor', 404],
      [null, 401],
    ] as const) {
      const refused = await app.inject({method: 'GET', url: ack.url, headers: who ? bearer(who) : {}});
      expect(refused.statusCode, String(who)).toBe(code);
    }

    // Detaching removes the url and is idempotent.
    const detached = await detach('employee', oid, ack.url);
    expect(detached.json()).toEqual({status: 'detached', url: ack.url, photos: ['/api/assets/observation/earlier.jpg']});
    expect((await detach('employee', oid, ack.url)).json()).toEqual(detached.json());
    expect((await status('employee', lid, oid)).json()).toEqual({localPhotoId: lid, observationId: oid, reportId: EICR, status: 'detached', url: ack.url});
    // A url of another observation is not this one's to remove.
    const elsewhere = await observation([]);
    expect((await detach('employee', elsewhere, ack.url)).statusCode).toBe(404);
  });

  it("takes a Builder note's photo, whose id names its report and note", async () => {
    const lid = `builder_${EICR}_${'n'.repeat(21)}_${randomUUID().replaceAll('-', '').slice(0, 21)}`;
    const oid = await observation([`local:${lid}`]);
    expect((await status('employee', lid, oid)).json()).toMatchObject({status: 'not-uploaded'});
    const answer = await attach('employee', {observationId: oid, localPhotoId: lid});
    expect(answer.statusCode, answer.body).toBe(200);
    expect(await photosOf(oid)).toEqual([answer.json<{url: string}>().url]);
  });

  it("a duplicate's observation drops the photo it copied; the original keeps it and the image is still served", async () => {
    const lid = randomUUID();
    const original = await observation([`local:${lid}`]);
    const ack = (await attach('employee', {observationId: original, localPhotoId: lid})).json<{url: string}>();
    const copy = await observation([ack.url]);
    const detached = await detach('employee', copy, ack.url);
    expect(detached.json()).toEqual({status: 'detached', url: ack.url, photos: []});
    expect(await photosOf(original)).toEqual([ack.url]);
    expect(await storedFiles(lid)).toBe(1);
    expect((await app.inject({method: 'GET', url: ack.url, headers: bearer('employee')})).statusCode).toBe(200);
  });

  it('refuses what it must, word for word', async () => {
    const lid = randomUUID();
    const oid = await observation([`local:${lid}`]);
    const other = await observation([`local:${lid}`]);
    expect((await attach('employee', {observationId: oid, localPhotoId: lid})).statusCode).toBe(200);

    const lockedReport = id('eicr-locked');
    await sql`INSERT INTO "eicr_reports" ("id", "creatorId", "assigneeId", "clientId", "companyId", "createdAt", "lockReferenceNumber")
              VALUES (${lockedReport}, ${m.employee!.id}, ${m.employee!.id}, ${id('client-a')}, ${A}, ${new Date().toISOString()}, 'EICR-X')`;
    const lockedObs = await observation(['local:locked-one'], lockedReport);
    const unlisted = await observation([]);

    const cases: [string, () => Promise<{statusCode: number; json(): unknown}>, number, string | null][] = [
      ['the same id for another observation', () => attach('employee', {observationId: other, localPhotoId: lid}), 409, PHOTO_IDENTITY_OTHER_IMAGE],
      ['the same id with other bytes', () => attach('employee', {observationId: oid, localPhotoId: lid}, OTHER_JPEG), 409, PHOTO_IDENTITY_OTHER_IMAGE],
      ['a status asked for another observation', () => status('employee', lid, other), 409, PHOTO_IDENTITY_OTHER_OBSERVATION],
      ['another company', () => attach('other_admin', {observationId: unlisted, localPhotoId: randomUUID()}), 404, null],
      ['a contractor not assigned to the report', () => attach('contractor', {observationId: unlisted, localPhotoId: randomUUID()}), 404, null],
      ['office staff', () => attach('office_staff', {observationId: unlisted, localPhotoId: randomUUID()}), 403, PHOTO_ROLE_REFUSED],
      ['office staff asking a status', () => status('office_staff', lid, oid), 403, PHOTO_ROLE_REFUSED],
      ['a locked report', () => attach('employee', {reportId: lockedReport, observationId: lockedObs, localPhotoId: 'locked-one'}), 409, CERTIFICATE_LOCKED],
      ['a GIF', () => attach('employee', {observationId: unlisted, localPhotoId: randomUUID()}, GIF), 415, PHOTO_WRONG_TYPE],
      ['21 MiB', () => attach('employee', {observationId: unlisted, localPhotoId: randomUUID()}, HUGE), 413, PHOTO_TOO_LARGE],
      [
        'no bearer',
        () => app.inject({method: 'GET', url: `/api/assets/observation-photo-status/${lid}?reportId=${EICR}&observationId=${oid}`}),
        401,
        'Not authenticated',
      ],
    ];
    for (const [name, run, code, detail] of cases) {
      const response = await run();
      expect(response.statusCode, name).toBe(code);
      if (detail) expect(response.json(), name).toEqual({detail});
    }
    expect(await photosOf(other)).toEqual([`local:${lid}`]);
    expect(await photosOf(lockedObs)).toEqual(['local:locked-one']);
  });

  it('a reference the row no longer lists: "unlinked", and an attach stores the file but answers "detached" without adding it', async () => {
    const lid = randomUUID();
    const oid = await observation(['/api/assets/observation/kept.jpg']);
    expect((await status('employee', lid, oid)).json()).toMatchObject({status: 'unlinked'});
    expect((await status('employee', lid, 'not-on-the-server-yet')).json()).toMatchObject({status: 'unlinked'});
    const answer = (await attach('employee', {observationId: oid, localPhotoId: lid})).json<{status: string; photos: string[]; url: string}>();
    expect(answer).toMatchObject({status: 'detached', photos: ['/api/assets/observation/kept.jpg']});
    expect(await photosOf(oid)).toEqual(['/api/assets/observation/kept.jpg']);
    expect((await status('employee', lid, oid)).json()).toMatchObject({status: 'detached', url: answer.url});
  });

  it('an attach racing a sync batch that edits the same observation keeps both changes', async () => {
    const lid = randomUUID();
    const oid = await observation([`local:${lid}`]);
    const edit = push(app, tokens.get('employee')!, 'data.batch', {
      operations: [
        {
          table: 'report_observations',
          operation: 'update',
          fieldPath: ['observationText'],
          base: {id: oid, observationText: 'Damaged accessory'},
          data: {id: oid, observationText: 'Cracked socket outlet'},
        },
      ],
    });
    const [pushed, attached] = await Promise.all([edit, attach('employee', {observationId: oid, localPhotoId: lid})]);
    expect(pushed.ok, pushed.message).toBe(true);
    const url = attached.json<{url: string}>().url;
    const [row] = await sql<{observationText: string; photos: string[]}[]>`SELECT "observationText", "photos" FROM "report_observations" WHERE "id" = ${oid}`;
    expect(row).toEqual({observationText: 'Cracked socket outlet', photos: [url]});
  });

  it('the replaced reference reaches a Zero client through zero-cache', async () => {
    const lid = randomUUID();
    const oid = await observation([`local:${lid}`]);
    const zero = await zeroFor(m.employee!);
    try {
      const view = zero.materialize(namedQueries.report_observations_c279553f({p0: oid}));
      const seen: unknown[] = [];
      view.addListener((value) => seen.push(structuredClone(value)));
      const url = (await attach('employee', {observationId: oid, localPhotoId: lid})).json<{url: string}>().url;
      const deadline = Date.now() + 20_000;
      while (!seen.some((v) => String(JSON.stringify(v)).includes(url)) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 100));
      expect(JSON.stringify(seen.at(-1))).toContain(url);
      view.destroy();
    } finally {
      await zero.close();
    }
  });
});

describe('lighting and PAT photos', () => {
  it('lighting: attach to a fault the member may change, idempotent, status by local id', async () => {
    const faultId = id('fault-1');
    const visitId = id('visit-1');
    const now = new Date().toISOString();
    await sql`INSERT INTO "el_logbook_reports" ("id", "logbookId", "companyId", "clientId", "creatorId", "createdAt", "assigneeId",
                "part1_details", "system_details", "visit_details", "declaration")
              VALUES (${visitId}, ${id('lb-a1')}, ${A}, ${id('client-a')}, ${m.admin!.id}, ${now}, ${m.employee!.id},
                      ${sql.json({})}, ${sql.json({})}, ${sql.json({})}, ${sql.json({})})`;
    await sql`INSERT INTO "el_lighting_faults" ("id", "companyId", "clientId", "creatorId", "createdAt", "logbookId", "reportId", "resultId", "assetId", "details")
              VALUES (${faultId}, ${A}, ${id('client-a')}, ${m.admin!.id}, ${now}, ${id('lb-a1')}, ${visitId}, 'r1', 'a1', ${sql.json({})})`;
    const lid = randomUUID();
    const send = async (who: string, targetId = faultId) => {
      const body = await multipart({targetType: 'lighting-fault', targetId, localPhotoId: lid}, PNG, 'lighting-evidence.jpg');
      return app.inject({
        method: 'POST',
        url: '/api/assets/attach-lighting-photo',
        headers: {...bearer(who), 'content-type': body.type},
        payload: body.payload,
      });
    };
    expect((await app.inject({method: 'GET', url: `/api/assets/lighting-photo-status/${lid}`, headers: bearer('employee')})).statusCode).toBe(404);
    const first = await send('employee');
    expect(first.statusCode, first.body).toBe(200);
    const answer = first.json<{url: string}>();
    expect(answer).toMatchObject({
      localPhotoId: lid,
      targetType: 'lighting-fault',
      targetId: faultId,
      url: expect.stringMatching(/^\/api\/assets\/lighting\/.+\.png$/),
    });
    expect((await send('employee')).json()).toEqual(answer);
    expect((await app.inject({method: 'GET', url: `/api/assets/lighting-photo-status/${lid}`, headers: bearer('employee')})).json()).toEqual(answer);
    expect((await send('office_staff')).json()).toEqual({detail: 'Lighting record not found.'});
    expect((await send('employee', 'no-such-fault')).statusCode).toBe(404);
    expect((await app.inject({method: 'GET', url: answer.url, headers: bearer('employee')})).rawPayload.equals(PNG)).toBe(true);
    expect((await app.inject({method: 'GET', url: answer.url, headers: bearer('other_admin')})).statusCode).toBe(404);
  });

  it('PAT: 404 before the report exists, 409 before the appliance does, then a receipt that repeats; the path serves the bytes', async () => {
    const reportId = id(`pat-${randomUUID().slice(0, 6)}`);
    const applianceId = 'app/1 kettle';
    const lid = randomUUID();
    const path = patPhotoPath(reportId, applianceId, lid);
    const put = async (who = 'employee') => {
      const body = await multipart({}, JPEG, 'appliance.jpg');
      return app.inject({method: 'PUT', url: path, headers: {...bearer(who), 'content-type': body.type}, payload: body.payload});
    };
    expect((await put()).statusCode).toBe(404);
    expect((await app.inject({method: 'GET', url: path, headers: bearer('employee')})).statusCode).toBe(404);
    await sql`INSERT INTO "pat_testing_reports" ("id", "creatorId", "assigneeId", "clientId", "companyId", "createdAt", "appliance_schedule")
              VALUES (${reportId}, ${m.employee!.id}, ${m.employee!.id}, ${id('client-a')}, ${A}, ${new Date().toISOString()}, ${sql.json([{id: 'other'}])})`;
    expect((await put()).json()).toEqual({detail: PAT_APPLIANCE_NOT_SAVED});
    await sql`UPDATE "pat_testing_reports" SET "appliance_schedule" = ${sql.json([{id: 'other'}, {id: applianceId, description: 'Kettle'}])} WHERE "id" = ${reportId}`;
    const receipt = {id: lid, assetId: applianceId, reportId};
    expect((await put()).json()).toEqual(receipt);
    expect((await put()).json()).toEqual(receipt);
    expect(await storedFiles(lid)).toBe(1);
    const bytes = await app.inject({method: 'GET', url: path, headers: bearer('admin')});
    expect(bytes.headers['content-type']).toBe('image/jpeg');
    expect(bytes.rawPayload.equals(JPEG)).toBe(true);
    expect((await app.inject({method: 'GET', url: path, headers: bearer('other_admin')})).statusCode).toBe(404);
  });

  it('PAT: an appliance in any building table takes photos, not only one in the table changed last', async () => {
    const reportId = id(`pat-${randomUUID().slice(0, 6)}`);
    const tables = [
      {id: 'pat-building-1', name: 'Main Building', rows: [{id: 'main-kettle', description: 'Kettle'}]},
      {id: 'workshop', name: 'Workshop', rows: [{id: 'workshop-drill', description: 'Drill', photos: [{id: 'photo-of-drill'}]}]},
    ];
    await sql`INSERT INTO "pat_testing_reports" ("id", "creatorId", "assigneeId", "clientId", "companyId", "createdAt", "appliance_schedule", "appliance_schedule_tables")
              VALUES (${reportId}, ${m.employee!.id}, ${m.employee!.id}, ${id('client-a')}, ${A}, ${new Date().toISOString()},
                      ${sql.json(tables[1]!.rows)}, ${sql.json(tables)})`;
    const put = async (applianceId: string) => {
      const body = await multipart({}, JPEG, 'appliance.jpg');
      const url = patPhotoPath(reportId, applianceId, randomUUID());
      return app.inject({method: 'PUT', url, headers: {...bearer('employee'), 'content-type': body.type}, payload: body.payload});
    };
    const cases: [string, number][] = [
      ['main-kettle', 200],
      ['workshop-drill', 200],
      // Neither a table nor a photo is an appliance.
      ['workshop', 409],
      ['photo-of-drill', 409],
    ];
    for (const [applianceId, status] of cases) expect([applianceId, (await put(applianceId)).statusCode]).toEqual([applianceId, status]);
  });
});
