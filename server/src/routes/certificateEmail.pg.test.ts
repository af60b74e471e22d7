import {randomUUID} from 'node:crypto';
import type {FastifyInstance} from 'fastify';
import {afterAll, beforeAll, describe, expect, inject, it} from 'vitest';
import type {} from '../../test/pg-global-setup.ts';
import {buildApp} from '../app.ts';
import {testConfig, testPool} from '../../test/db.ts';
import {fixtureIds, seedFixture, tokenFor} from '../../test/syncFixture.ts';
import {Mailer} from '../mail/outbox.ts';
import {attachmentOf, startSmtpSink, type SmtpSink} from '../mail/smtpSink.ts';
import {INTERRUPTED_DETAIL} from '../mail/tracked.ts';
import {
  BAD_RECIPIENTS,
  CONTROL_IN_ADDRESS,
  CONTROL_IN_SUBJECT,
  DAILY_LIMITED,
  NOT_A_PDF,
  REPORT_NOT_FOUND,
  REQUEST_ID_REUSED,
  SEND_LIMIT,
} from './certificateEmail.ts';

const sql = testPool();
const f = fixtureIds(`mail${Date.now().toString(36)}`);
const {id, A, members: m} = f;
let app: FastifyInstance;
let sink: SmtpSink;
const tokens = new Map<string, string>();
const FROM = 'certificates@kelvanor.test';
// A small but real-looking PDF: the server checks the magic and keeps the bytes.
const PDF = Buffer.concat([Buffer.from('%PDF-1.7\n'), Buffer.from(Array.from({length: 3000}, (_, i) => i % 256)), Buffer.from('\n%%EOF\n')]);
const quiet = {info: () => {}, warn: () => {}};

beforeAll(async () => {
  sink = await startSmtpSink();
  await seedFixture(sql, f);
  await sql`UPDATE "company_profile" SET "tradingTitle" = 'Alpha Sparks' WHERE "id" = ${A}`;
  await sql`UPDATE "eicr_reports" SET "lockReferenceNumber" = 'EICR-20261216-AAAA0000', "siteAddress" = '1 Mill Lane'
            WHERE "id" = ${id('eicr-a2')}`;
  app = await buildApp({config: testConfig({smtpUrl: sink.url, mailFrom: FROM}), sql, logger: false});
  for (const [key, member] of Object.entries(m)) tokens.set(key, await tokenFor(inject('jwtSecret'), member));
});
afterAll(async () => {
  await app?.close();
  await sink?.close();
  await sql.end({timeout: 2});
});

interface SendFields {
  recipients?: unknown;
  subject?: string;
  message?: string;
  reportId?: string;
  reportType?: string;
  requestId?: string;
  pdf?: Buffer;
  filename?: string;
  clientName?: string;
  contractorName?: string;
}

async function send(fields: SendFields = {}, who = 'employee', target?: FastifyInstance) {
  const form = new FormData();
  form.append('request_id', fields.requestId ?? randomUUID());
  form.append('recipients', JSON.stringify(fields.recipients ?? ['client@example.test']));
  form.append('subject', fields.subject ?? 'EICR certificate from Eve at Alpha Sparks for Acme');
  form.append('message', fields.message ?? 'Hi Acme,\n\nPlease find your EICR certificate attached.');
  form.append('certificate_type', 'EICR');
  form.append('report_id', fields.reportId ?? id('eicr-a2'));
  form.append('report_type', fields.reportType ?? 'EICR');
  form.append('client_name', fields.clientName ?? 'Acme');
  form.append('contractor_name', fields.contractorName ?? 'Alpha Sparks');
  const filename = fields.filename ?? '1-Mill-Lane-EICR-26001-AB.pdf';
  form.append('filename', filename);
  form.append('pdf', new Blob([fields.pdf ?? PDF], {type: 'application/pdf'}), filename);
  const request = new Request('http://local/api/certificates/email', {method: 'POST', body: form});
  return (target ?? app).inject({
    method: 'POST',
    url: '/api/certificates/email',
    headers: {authorization: `Bearer ${tokens.get(who)}`, 'content-type': request.headers.get('content-type')!},
    payload: Buffer.from(await request.arrayBuffer()),
  });
}

const get = (url: string, who = 'employee') => app.inject({method: 'GET', url, headers: {authorization: `Bearer ${tokens.get(who)}`}});
const post = (url: string, payload: unknown, who = 'employee') =>
  app.inject({method: 'POST', url, payload: payload as object, headers: {authorization: `Bearer ${tokens.get(who)}`}});

const messagesTo = (address: string) => sink.messages.filter((message) => message.to.includes(address));

async function statuses(attemptId: string) {
  return sql<{email: string; status: string; detail: string | null}[]>`
    SELECT email, status, detail FROM kelvanor_private.email_recipients WHERE attempt_id = ${attemptId} ORDER BY position`;
}

describe('sending a certificate e-mail', () => {
  it('sends one message with the PDF byte for byte, the company as sender and the member as Reply-To; a repeat sends nothing', async () => {
    const address = `one-${randomUUID().slice(0, 8)}@example.test`;
    const requestId = randomUUID();
    const first = await send({recipients: [address.toUpperCase()], requestId, contractorName: 'Evil Corp <ceo@evil.test>'});
    expect(first.statusCode).toBe(200);
    const answer = first.json<{status: string; failedRecipients: string[]; attemptId: string}>();
    expect(answer).toMatchObject({status: 'queued', failedRecipients: []});
    await app.mailer.tracked.idle();

    const repeat = await send({recipients: [address], requestId, contractorName: 'Evil Corp <ceo@evil.test>'});
    expect(repeat.json()).toMatchObject({attemptId: answer.attemptId, status: 'delivered'});
    await app.mailer.tracked.idle();

    const sent = messagesTo(address);
    expect(sent).toHaveLength(1);
    const raw = sent[0]!.raw;
    expect(sent[0]!.from).toBe(FROM);
    expect(raw).toMatch(/^From: Alpha Sparks <certificates@kelvanor\.test>$/m);
    expect(raw).toMatch(new RegExp(`^Reply-To: ${m.employee!.id}@example\\.test$`, 'm'));
    expect(raw).not.toContain('evil');
    expect(raw).toMatch(/Content-Type: text\/plain/);
    expect(raw).toMatch(/filename="?1-Mill-Lane-EICR-26001-AB\.pdf"?/);
    expect(attachmentOf(raw).equals(PDF)).toBe(true);

    const receipt = await get(`/api/certificates/email/requests/${requestId}/receipt`);
    expect(receipt.headers['cache-control']).toBe('no-store');
    expect(receipt.json()).toEqual({attemptId: answer.attemptId, status: 'delivered', failedRecipients: []});
    // Another member cannot read someone else's receipt.
    expect((await get(`/api/certificates/email/requests/${requestId}/receipt`, 'admin')).statusCode).toBe(404);
  });

  it('refuses the same request id with other content', async () => {
    const requestId = randomUUID();
    expect((await send({requestId, message: 'First text'})).statusCode).toBe(200);
    const edited = await send({requestId, message: 'Edited text'});
    expect(edited.statusCode).toBe(409);
    expect(edited.json()).toEqual({detail: REQUEST_ID_REUSED});
    await app.mailer.tracked.idle();
  });

  it('marks a 550 failed with the reply text, and lists it in the failure feed until acknowledged', async () => {
    const address = `bounce-${randomUUID().slice(0, 8)}@example.test`;
    const good = `fine-${randomUUID().slice(0, 8)}@example.test`;
    const {attemptId} = (await send({recipients: [good, address]})).json<{attemptId: string}>();
    await app.mailer.tracked.idle();
    const [ok, bounced] = await statuses(attemptId);
    expect(ok).toMatchObject({status: 'delivered'});
    expect(bounced).toMatchObject({email: address, status: 'failed'});
    expect(bounced!.detail).toContain('550 Mailbox unavailable: no such user');
    expect(
      (
        await get(
          `/api/certificates/email/requests/${
            (
              await sql<{request_id: string}[]>`
      SELECT request_id FROM kelvanor_private.email_attempts WHERE id = ${attemptId}`
            )[0]!.request_id
          }/receipt`,
        )
      ).json(),
    ).toMatchObject({status: 'partial', failedRecipients: [address]});

    const feed = () => get('/api/certificates/email/delivery-failures').then((r) => r.json<{items: {attemptId: string; email: string}[]}>().items);
    expect(await feed()).toContainEqual({attemptId, email: address, certificateType: 'EICR', reference: 'EICR-20261216-AAAA0000'});
    // Only the sender's own attempts: the admin's feed does not hold it and cannot dismiss it.
    expect((await get('/api/certificates/email/delivery-failures', 'admin')).json<{items: unknown[]}>().items).toEqual([]);
    expect((await post(`/api/certificates/email/${attemptId}/acknowledge-failure`, {email: address}, 'admin')).statusCode).toBe(404);
    for (let i = 0; i < 2; i++) {
      expect((await post(`/api/certificates/email/${encodeURIComponent(attemptId)}/acknowledge-failure`, {email: address.toUpperCase()})).statusCode).toBe(200);
    }
    expect((await feed()).filter((item) => item.attemptId === attemptId)).toEqual([]);
  });

  it('keeps a 450 delayed and delivers it on the retry', async () => {
    const address = `slow-${randomUUID().slice(0, 8)}@example.test`;
    sink.busy.add(address);
    const {attemptId} = (await send({recipients: [address]})).json<{attemptId: string}>();
    await app.mailer.tracked.idle();
    const [delayed] = await statuses(attemptId);
    expect(delayed).toMatchObject({status: 'delayed'});
    expect(delayed!.detail).toContain('450');
    sink.busy.delete(address);
    await sql`UPDATE kelvanor_private.email_outbox o SET next_attempt_at = now() FROM kelvanor_private.email_recipients r
              WHERE r.id = o.recipient_id AND r.attempt_id = ${attemptId}`;
    await app.mailer.deliverDue();
    expect(await statuses(attemptId)).toMatchObject([{status: 'delivered'}]);
    expect(messagesTo(address)).toHaveLength(1);
    const events = await sql<{status: string}[]>`
      SELECT e.status FROM kelvanor_private.email_events e JOIN kelvanor_private.email_recipients r ON r.id = e.recipient_id
      WHERE r.attempt_id = ${attemptId} ORDER BY e.id`;
    expect(events.map((e) => e.status)).toEqual(['queued', 'sending', 'delayed', 'sending', 'delivered']);
  });

  it('leaves mail queued when no SMTP server is configured', async () => {
    const offline = await buildApp({config: testConfig({smtpUrl: null}), sql, logger: false});
    const address = `queued-${randomUUID().slice(0, 8)}@example.test`;
    try {
      const answer = await send({recipients: [address]}, 'employee', offline);
      expect(answer.json()).toMatchObject({status: 'queued'});
      expect(await offline.mailer.deliverDue()).toBe(0);
      await offline.mailer.tracked.idle();
      expect(await statuses(answer.json<{attemptId: string}>().attemptId)).toMatchObject([{status: 'queued'}]);
    } finally {
      await offline.close();
    }
    // A server with SMTP picks the queued row up on its next run.
    await app.mailer.deliverDue();
    expect(messagesTo(address)).toHaveLength(1);
  });

  it('marks a send cut off mid-DATA unknown and never sends it again by itself', async () => {
    const address = `hang-${randomUUID().slice(0, 8)}@example.test`;
    const {attemptId} = (await send({recipients: [address]}, 'qs')).json<{attemptId: string}>();
    // The app claims the row and hangs in DATA: leave it there, as a process killed mid-send would.
    await expect.poll(() => sink.hanging()).toBe(1);
    expect((await statuses(attemptId))[0]!.status).toBe('sending');
    await sql`UPDATE kelvanor_private.email_outbox o SET claimed_at = now() - interval '2 minutes'
              FROM kelvanor_private.email_recipients r WHERE r.id = o.recipient_id AND r.attempt_id = ${attemptId}`;
    const restarted = new Mailer(sql, sink.url, quiet, {fromAddress: FROM});
    try {
      await restarted.deliverDue();
      expect(await statuses(attemptId)).toMatchObject([{status: 'unknown', detail: INTERRUPTED_DETAIL}]);
      // The hanging DATA now completes; the late answer does not overwrite "unknown".
      sink.release();
      await app.mailer.tracked.idle();
      expect((await statuses(attemptId))[0]!.status).toBe('unknown');
      await restarted.deliverDue();
      expect(messagesTo(address)).toHaveLength(1);
    } finally {
      await restarted.close();
    }
  });
});

describe('what the server refuses', () => {
  it.each([
    ['a CR LF in the subject', {subject: 'Hello\r\nBcc: victim@example.test'}, 400, CONTROL_IN_SUBJECT],
    ['a bare LF in the subject', {subject: 'Hello\nX-Injected: 1'}, 400, CONTROL_IN_SUBJECT],
    ['a CR LF in an address', {recipients: ['a@example.test\r\nBcc: victim@example.test']}, 400, CONTROL_IN_ADDRESS],
    ['a NUL in an address', {recipients: ['a@exa\u0000mple.test']}, 400, CONTROL_IN_ADDRESS],
    ['an address without a domain dot', {recipients: ['someone@localhost']}, 400, BAD_RECIPIENTS],
    ['51 addresses', {recipients: Array.from({length: 51}, (_, i) => `r${i}@example.test`)}, 400, BAD_RECIPIENTS],
    ['no recipients', {recipients: []}, 400, BAD_RECIPIENTS],
    ['a blank subject', {subject: '   '}, 400, 'Add an email subject.'],
    ['a subject of 999 characters', {subject: 'x'.repeat(999)}, 400, undefined],
    ['a message over 20,000 characters', {message: 'x'.repeat(20_001)}, 400, undefined],
    ['an attachment that is not a PDF', {pdf: Buffer.from('<html>not a pdf</html>')}, 400, NOT_A_PDF],
    ['an attachment over 20 MiB', {pdf: Buffer.concat([Buffer.from('%PDF-'), Buffer.alloc(20 * 1024 * 1024)])}, 413, undefined],
    ["another company's report", {reportId: id('eicr-b1')}, 404, REPORT_NOT_FOUND],
    ['a report of another type', {reportType: 'MW'}, 404, REPORT_NOT_FOUND],
  ] as const)('%s', async (_name, fields, status, detail) => {
    const response = await send(fields as SendFields);
    expect(response.statusCode).toBe(status);
    if (detail) expect(response.json()).toEqual({detail});
  });

  it('refuses a contractor a report not assigned to them, and a request without a token', async () => {
    expect((await send({reportId: id('eicr-a2')}, 'contractor')).statusCode).toBe(404);
    const noToken = await app.inject({method: 'POST', url: '/api/certificates/email', payload: {}});
    expect(noToken.statusCode).toBe(401);
  });

  it('cleans the attachment name', async () => {
    const address = `name-${randomUUID().slice(0, 8)}@example.test`;
    await send({recipients: [address], filename: 'evil"\r\nContent-Type: text/html; x=".pdf'});
    await app.mailer.tracked.idle();
    const raw = messagesTo(address)[0]!.raw;
    expect(raw).not.toMatch(/^Content-Type: text\/html/m);
    expect(raw).toContain('name="evil-Content-Type- text-html; x=-.pdf"');
  });

  it(`answers 429 after ${SEND_LIMIT} sends in 10 minutes`, async () => {
    const [{count}] = (await sql<{count: number}[]>`
      SELECT count(*)::int AS count FROM kelvanor_private.email_attempts WHERE sender_id = ${m.office_staff!.id}`) as unknown as [{count: number}];
    expect(count).toBe(0);
    for (let i = 0; i < SEND_LIMIT; i++) expect((await send({}, 'office_staff')).statusCode).toBe(200);
    const limited = await send({}, 'office_staff');
    expect(limited.statusCode).toBe(429);
    await app.mailer.tracked.idle();
  });

  it('caps the recipients of a day per member and per company, counting a refused send as nothing', async () => {
    await sql`DELETE FROM kelvanor_private.rate_limits WHERE key LIKE 'email-recipients:%'`;
    const capped = await buildApp({
      config: testConfig({smtpUrl: sink.url, mailFrom: FROM, limits: {emailRecipientsPerMemberDay: 4, emailRecipientsPerCompanyDay: 6}}),
      sql,
      logger: false,
    });
    try {
      const to = (n: number) => Array.from({length: n}, () => `cap-${randomUUID().slice(0, 8)}@example.test`);
      const steps: [who: string, recipients: number, status: number][] = [
        ['employee', 3, 200],
        // 3 + 2 is over the member's 4: refused whole.
        ['employee', 2, 429],
        ['employee', 1, 200],
        ['admin', 2, 200],
        // The admin's own allowance is left, the company's 6 are used up.
        ['admin', 1, 429],
        ['other_admin', 1, 200],
      ];
      for (const [who, recipients, status] of steps) {
        const answer = await send({recipients: to(recipients), ...(who === 'other_admin' ? {reportId: id('eicr-b1')} : {})}, who, capped);
        expect([who, recipients, answer.statusCode]).toEqual([who, recipients, status]);
        if (status === 429) expect(answer.json()).toEqual({detail: DAILY_LIMITED});
      }
      await capped.mailer.tracked.idle();
    } finally {
      await capped.close();
    }
  });
});

describe('client history and resend', () => {
  it('pages newest first through an opaque cursor and resends the same PDF', async () => {
    const client = id('client-hist');
    await sql`INSERT INTO "client" ("id", "ownerId", "name") VALUES (${client}, ${m.admin!.id}, 'Hist Ltd')`;
    const report = id('eicr-hist');
    await sql`INSERT INTO "eicr_reports" ("id", "creatorId", "assigneeId", "clientId", "companyId", "createdAt", "siteAddress")
              VALUES (${report}, ${m.admin!.id}, ${m.admin!.id}, ${client}, ${A}, ${new Date().toISOString()}, '9 Hill Rd')`;
    const subjects: string[] = [];
    for (let i = 0; i < 22; i++) {
      subjects.push(`History ${i}`);
      expect((await send({reportId: report, subject: `History ${i}`, recipients: [`h${i}@example.test`]}, 'admin')).statusCode).toBe(200);
    }
    await app.mailer.tracked.idle();
    const first = (await get(`/api/certificates/email/history?client_id=${encodeURIComponent(client)}`, 'admin')).json<{
      items: {id: string; subject: string; canResend: boolean; recipients: {events: unknown[]}[]}[];
      nextCursor: string;
    }>();
    expect(first.items.map((i) => i.subject)).toEqual(subjects.slice(2).reverse());
    expect(first.items[0]).toMatchObject({canResend: true, emailKind: 'certificate', reference: null, siteAddress: '9 Hill Rd'});
    expect(first.items[0]!.recipients[0]).toMatchObject({status: 'delivered', events: [{status: 'queued'}, {status: 'sending'}, {status: 'delivered'}]});
    expect(first.nextCursor).toEqual(expect.any(String));
    const second = (await get(`/api/certificates/email/history?client_id=${encodeURIComponent(client)}&cursor=${first.nextCursor}`, 'admin')).json<{
      items: {subject: string}[];
      nextCursor: string | null;
    }>();
    expect(second).toEqual({items: [expect.objectContaining({subject: 'History 1'}), expect.objectContaining({subject: 'History 0'})], nextCursor: null});
    expect((await get(`/api/certificates/email/history?client_id=${client}&cursor=bm9wZQ`, 'admin')).statusCode).toBe(400);
    // Empty history is an empty list, and another company sees none of it.
    expect((await get('/api/certificates/email/history?client_id=nobody', 'admin')).json()).toEqual({items: [], nextCursor: null});
    expect((await get(`/api/certificates/email/history?client_id=${client}`, 'other_admin')).json()).toEqual({items: [], nextCursor: null});

    const summaries = (await get('/api/certificates/email/client-summaries', 'admin')).json<{items: {clientId: string}[]}>();
    expect(summaries.items.find((s) => s.clientId === client)).toMatchObject({attention: 0, latestStatus: 'delivered'});

    const address = `again-${randomUUID().slice(0, 8)}@example.test`;
    const requestId = randomUUID();
    const resend = await post(
      `/api/certificates/email/${first.items[0]!.id}/resend`,
      {recipients: [address], subject: 'Again', message: 'Once more', requestId},
      'admin',
    );
    expect(resend.statusCode).toBe(200);
    expect(resend.json()).toMatchObject({resendOf: first.items[0]!.id, subject: 'Again', canResend: true});
    await app.mailer.tracked.idle();
    expect(attachmentOf(messagesTo(address)[0]!.raw).equals(PDF)).toBe(true);
    // The same request id again sends nothing more.
    await post(`/api/certificates/email/${first.items[0]!.id}/resend`, {recipients: [address], subject: 'Again', message: 'Once more', requestId}, 'admin');
    await app.mailer.tracked.idle();
    expect(messagesTo(address)).toHaveLength(1);
    expect(
      (
        await post(
          `/api/certificates/email/${first.items[0]!.id}/resend`,
          {recipients: [address], subject: 'Again', message: 'x', requestId: randomUUID()},
          'other_admin',
        )
      ).statusCode,
    ).toBe(404);
  });

  it('sends a re-inspection reminder without an attachment and reports it in the context', async () => {
    const report = id('eicr-due');
    await sql`INSERT INTO "eicr_reports" ("id", "creatorId", "assigneeId", "clientId", "companyId", "createdAt", "siteAddress", "nextInspectionDate")
              VALUES (${report}, ${m.admin!.id}, ${m.admin!.id}, ${id('client-a')}, ${A}, ${new Date().toISOString()}, '4 Due St', '2027-03-05')`;
    const context = await get(`/api/certificates/email/reinspection?report_id=${report}&report_type=EICR`, 'admin');
    expect(context.json()).toMatchObject({reportId: report, reportType: 'EICR', nextInspectionDate: '2027-03-05', siteAddress: '4 Due St', clientName: 'Acme'});
    expect(context.json()).not.toHaveProperty('latestReminder');
    const address = `due-${randomUUID().slice(0, 8)}@example.test`;
    const body = {
      reportId: report,
      reportType: 'EICR',
      nextInspectionDate: '2027-03-05',
      recipients: [address],
      subject: 'EICR re-inspection due',
      message: 'Hi',
      requestId: randomUUID(),
    };
    const sent = await post('/api/certificates/email/reinspection', body, 'admin');
    expect(sent.json()).toMatchObject({emailKind: 'reinspection_reminder', canResend: false, nextInspectionDate: '2027-03-05', filename: null});
    await app.mailer.tracked.idle();
    expect(messagesTo(address)[0]!.raw).not.toContain('application/pdf');
    const after = await get(`/api/certificates/email/reinspection?report_id=${report}&report_type=EICR`, 'admin');
    expect(after.json()).toMatchObject({latestReminder: {status: 'delivered'}});
    expect((await post('/api/certificates/email/reinspection', {...body, nextInspectionDate: '2027-04-01', requestId: randomUUID()}, 'admin')).statusCode).toBe(
      409,
    );
  });
});
