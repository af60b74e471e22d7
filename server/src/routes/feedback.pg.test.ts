import type {FastifyInstance} from 'fastify';
import {afterAll, beforeAll, describe, expect, it} from 'vitest';
import {buildApp} from '../app.ts';
import {testConfig, testPool} from '../../test/db.ts';
import {BLANK_FEEDBACK, FEEDBACK_LINK_TTL_S, feedbackLinksFor, feedbackLinkUrl, INVALID_FEEDBACK_LINK, type FeedbackLinkFields} from './feedback.ts';

const sql = testPool();
const config = testConfig();
const links = feedbackLinksFor(config);
const run = Date.now().toString(36);
let app: FastifyInstance;
let address = 0;

beforeAll(async () => {
  app = await buildApp({config, sql, logger: false});
});
afterAll(async () => {
  await app?.close();
  await sql.end({timeout: 2});
});

const fieldsFor = (name: string): FeedbackLinkFields => ({reportId: `fb-${run}-${name}`, userId: `u-${run}`, companyId: `c-${run}`, rating: 2});

/** Each case posts from its own address so the per-address limit stays out of the way. */
const submit = (payload: unknown, remoteAddress = `10.9.${Math.floor(++address / 250)}.${address % 250}`) =>
  app.inject({method: 'POST', url: '/api/public/submit-feedback', payload: payload as object, remoteAddress});

const stored = async (reportId: string) =>
  sql<{comment: string; rating: number}[]>`SELECT "comment", "rating" FROM kelvanor_private.feedback WHERE "reportId" = ${reportId} ORDER BY "id"`;

describe('public feedback', () => {
  it('keeps a comment sent from a signed link, report or not, and builds the page link from it', async () => {
    const fields = fieldsFor('ok');
    const url = new URL(feedbackLinkUrl('http://127.0.0.1:8000', links, fields));
    expect(url.pathname).toBe('/feedback');
    const q = Object.fromEntries(url.searchParams);
    const answer = await submit({
      reportId: q.reportId,
      userId: q.userId,
      companyId: q.companyId,
      rating: Number(q.rating),
      comment: '  Slow PDF  ',
      token: q.token,
    });
    expect([answer.statusCode, answer.json()]).toEqual([200, {received: true}]);
    expect(await stored(fields.reportId)).toEqual([{comment: 'Slow PDF', rating: 2}]);
  });

  it.each([
    ['no token', (b: Record<string, unknown>) => ({...b, token: undefined}), INVALID_FEEDBACK_LINK],
    ['a forged token', (b: Record<string, unknown>) => ({...b, token: `${String(b.token).split('.')[0]}.AAAA`}), INVALID_FEEDBACK_LINK],
    [
      'an expired token',
      (b: Record<string, unknown>) => ({...b, token: links.issue(fieldsFor('case'), Math.floor(Date.now() / 1000) - FEEDBACK_LINK_TTL_S - 1)}),
      INVALID_FEEDBACK_LINK,
    ],
    ['a stretched expiry', (b: Record<string, unknown>) => ({...b, token: `9999999999.${String(b.token).split('.')[1]}`}), INVALID_FEEDBACK_LINK],
    ['another report', (b: Record<string, unknown>) => ({...b, reportId: 'someone-else'}), INVALID_FEEDBACK_LINK],
    ['another member', (b: Record<string, unknown>) => ({...b, userId: 'someone-else'}), INVALID_FEEDBACK_LINK],
    ['another company', (b: Record<string, unknown>) => ({...b, companyId: null}), INVALID_FEEDBACK_LINK],
    ['a changed rating', (b: Record<string, unknown>) => ({...b, rating: 5}), INVALID_FEEDBACK_LINK],
    ['rating 0', (b: Record<string, unknown>) => ({...b, rating: 0}), INVALID_FEEDBACK_LINK],
    ['rating 6', (b: Record<string, unknown>) => ({...b, rating: 6}), INVALID_FEEDBACK_LINK],
    ['rating "x"', (b: Record<string, unknown>) => ({...b, rating: 'x'}), INVALID_FEEDBACK_LINK],
    ['a blank comment', (b: Record<string, unknown>) => ({...b, comment: ' \n '}), BLANK_FEEDBACK],
    ['no comment', (b: Record<string, unknown>) => ({...b, comment: undefined}), BLANK_FEEDBACK],
    ['5,001 characters', (b: Record<string, unknown>) => ({...b, comment: 'x'.repeat(5001)}), 'Please keep your feedback to 5,000 characters or fewer.'],
  ])('refuses %s with 400 and keeps nothing', async (_name, change, detail) => {
    const fields = fieldsFor('case');
    const good = {...fields, comment: 'It crashed', token: links.issue(fields)};
    const answer = await submit(change(good));
    expect([answer.statusCode, answer.json()]).toEqual([400, {detail}]);
    expect(await stored(fields.reportId)).toEqual([]);
  });

  it('takes 5,000 characters and keeps only the newest three per link', async () => {
    const fields = fieldsFor('many');
    const token = links.issue(fields);
    for (const comment of ['one', 'two', 'three', 'x'.repeat(5000)]) {
      expect((await submit({...fields, comment, token})).statusCode).toBe(200);
    }
    expect((await stored(fields.reportId)).map((r) => r.comment.slice(0, 5))).toEqual(['two', 'three', 'xxxxx']);
  });

  it('allows ten calls a minute from one address, then answers 429', async () => {
    const fields = fieldsFor('limit');
    const codes: number[] = [];
    for (let i = 0; i < 11; i++) codes.push((await submit({...fields, comment: `try ${i}`, token: 'bad'}, '10.8.0.1')).statusCode);
    expect(codes).toEqual([...Array<number>(10).fill(400), 429]);
    expect((await submit({...fields, comment: 'other address', token: links.issue(fields)}, '10.8.0.2')).statusCode).toBe(200);
  });
});
