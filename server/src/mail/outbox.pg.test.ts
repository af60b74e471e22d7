import {createServer} from 'node:net';
import {randomUUID} from 'node:crypto';
import type {FastifyInstance} from 'fastify';
import {SMTPServer} from 'smtp-server';
import {afterAll, beforeAll, describe, expect, inject, it} from 'vitest';
import {createPool, type Sql} from '../db/pool.ts';
import {authTestConfig, createAccount, testApp} from '../auth/authTestKit.ts';
import {CREATED_NOT_SENT, CREATED_QUEUED, CREATED_SENT} from '../routes/members.ts';

/** A loopback SMTP sink that keeps what it receives. */
function startSink(port: number): Promise<{server: SMTPServer; received: string[]}> {
  const received: string[] = [];
  const server = new SMTPServer({
    authOptional: true,
    disabledCommands: ['STARTTLS'],
    onData(stream, _session, callback) {
      let text = '';
      stream.on('data', (chunk: Buffer) => (text += chunk.toString('utf8')));
      stream.on('end', () => {
        received.push(text);
        callback();
      });
    },
  });
  return new Promise((resolve) => server.listen(port, '127.0.0.1', () => resolve({server, received})));
}

function freePort(): Promise<number> {
  return new Promise((resolve) => {
    const probe = createServer().listen(0, '127.0.0.1', () => {
      const {port} = probe.address() as {port: number};
      probe.close(() => resolve(port));
    });
  });
}

let sql: Sql;
let app: FastifyInstance;
let port: number;

beforeAll(async () => {
  sql = createPool(inject('databaseUrl'), 4);
  port = await freePort();
  app = await testApp(sql, authTestConfig({smtpUrl: `smtp://127.0.0.1:${port}`}), false);
});
afterAll(async () => {
  await app.close();
  await sql.end({timeout: 5});
});

const signup = (email: string) =>
  app.inject({
    method: 'POST',
    url: '/api/signup',
    payload: {email, name: 'Sam Sender', password: 'longpassword', company_name: 'Mail Co', acceptedTermsVersion: '2.0'},
  });

describe('outbox delivery through SMTP', () => {
  it('reports a failed first try, keeps the mail and sends it once the server is back', async () => {
    const email = `down-${randomUUID().slice(0, 8)}@example.test`;
    const response = await signup(email);
    expect(response.json()).toMatchObject({verificationEmailSent: false});
    const [row] = await sql<{id: string; sent_at: Date | null; attempts: number; last_error: string | null}[]>`
      SELECT id, sent_at, attempts, last_error FROM kelvanor_private.email_outbox WHERE recipient = ${email}`;
    expect(row).toMatchObject({sent_at: null, attempts: 1});
    expect(row!.last_error).toBeTruthy();

    const sink = await startSink(port);
    try {
      // Other files' unsent mails in the shared database may go out here; this one is still backing off.
      while ((await app.mailer.deliverDue()) > 0);
      const [waiting] = await sql`SELECT sent_at FROM kelvanor_private.email_outbox WHERE id = ${row!.id}`;
      expect(waiting!.sent_at).toBeNull();
      await sql`UPDATE kelvanor_private.email_outbox SET next_attempt_at = now() WHERE id = ${row!.id}`;
      expect(await app.mailer.deliverDue()).toBeGreaterThanOrEqual(1);
      const [after] = await sql`SELECT sent_at, attempts FROM kelvanor_private.email_outbox WHERE id = ${row!.id}`;
      expect(after!.sent_at).toBeInstanceOf(Date);
      expect(after!.attempts).toBe(2);
      expect(sink.received.some((m) => m.includes(email) && m.includes('/verify-email?token='))).toBe(true);

      const second = `up-${randomUUID().slice(0, 8)}@example.test`;
      expect((await signup(second)).json()).toMatchObject({verificationEmailSent: true});
      expect(sink.received.some((m) => m.includes(second) && m.includes('Verify Email Address'))).toBe(true);
    } finally {
      await new Promise<void>((resolve) => sink.server.close(() => resolve()));
    }
  });
});

describe('creating a member, with and without a mail server', () => {
  let withoutSmtp: FastifyInstance;
  beforeAll(async () => {
    withoutSmtp = await testApp(sql, authTestConfig({webOrigin: 'http://app.example.test'}), false);
  });
  afterAll(async () => {
    await withoutSmtp.close();
  });

  async function create(target: FastifyInstance) {
    const admin = await createAccount(sql);
    const login = await target.inject({method: 'POST', url: '/api/login', payload: {username: admin.email, password: admin.password}});
    const email = `member-${randomUUID().slice(0, 8)}@example.test`;
    const created = await target.inject({
      method: 'POST',
      url: '/api/users/create',
      headers: {authorization: `Bearer ${login.json<{access_token: string}>().access_token}`},
      payload: {name: 'Nora New', email, password: 'password1', role: 'employee', position: ''},
    });
    const [mail] = await sql<{link: string}[]>`SELECT link FROM kelvanor_private.email_outbox WHERE recipient = ${email}`;
    return {answer: created.json<Record<string, unknown>>(), link: mail!.link};
  }

  it.each([
    ['no mail server: queued, with the link the mail holds', 'none', {email_sent: false, message: CREATED_QUEUED}, true],
    ['a mail server that takes it: sent, no link', 'up', {email_sent: true, message: CREATED_SENT}, false],
    ['a mail server that is down: not sent, still no link', 'down', {email_sent: false, message: CREATED_NOT_SENT}, false],
  ] as const)('%s', async (_name, server, expected, linkGiven) => {
    const sink = server === 'up' ? await startSink(port) : null;
    try {
      const {answer, link} = await create(server === 'none' ? withoutSmtp : app);
      expect(answer).toMatchObject(expected);
      if (linkGiven) expect(answer.verification_link).toBe(link);
      else expect(answer).not.toHaveProperty('verification_link');
    } finally {
      if (sink) await new Promise<void>((resolve) => sink.server.close(() => resolve()));
    }
  });
});
