import {createServer, type IncomingHttpHeaders, type Server} from 'node:http';
import type {AddressInfo} from 'node:net';
import {afterAll, beforeAll, describe, expect, it} from 'vitest';
import {buildApp} from '../app.ts';
import {baseTestConfig} from '../../test/db.ts';
import type {Sql} from '../db/pool.ts';

const upSql = (() => Promise.resolve([{'?column?': 1}])) as unknown as Sql;

type Seen = {method: string; url: string; headers: IncomingHttpHeaders; body: Buffer};

describe('the analytics forward at /app-data', () => {
  let upstream: Server;
  let upstreamUrl = '';
  const seen: Seen[] = [];

  beforeAll(async () => {
    upstream = createServer((request, response) => {
      const chunks: Buffer[] = [];
      request.on('data', (chunk: Buffer) => chunks.push(chunk));
      request.on('end', () => {
        seen.push({method: request.method!, url: request.url!, headers: request.headers, body: Buffer.concat(chunks)});
        response.writeHead(request.url!.startsWith('/flags') ? 200 : 202, {'content-type': 'application/json', 'set-cookie': 'upstream=1'});
        response.end('{"status":1}');
      });
    });
    await new Promise<void>((resolve) => upstream.listen(0, '127.0.0.1', resolve));
    upstreamUrl = `http://127.0.0.1:${(upstream.address() as AddressInfo).port}`;
  });
  afterAll(() => new Promise<void>((resolve) => upstream.close(() => resolve())));

  it('passes a compressed batch on byte for byte, without the member’s cookies or token', async () => {
    const app = await buildApp({config: {...baseTestConfig(), analyticsForwardUrl: upstreamUrl}, sql: upSql});
    try {
      const body = Buffer.from([0x1f, 0x8b, 0x08, 0x00, 0xff, 0x00, 0x7b, 0x22]);
      const posted = await app.inject({
        method: 'POST',
        url: '/app-data/e/?compression=gzip-js&ver=1.455.2',
        headers: {'content-type': 'text/plain', cookie: 'kv_refresh=secret', authorization: 'Bearer member-token', 'user-agent': 'Chromium'},
        payload: body,
      });
      expect(posted.statusCode).toBe(202);
      expect(posted.json()).toEqual({status: 1});
      expect(posted.headers['set-cookie']).toBeUndefined();
      const got = await app.inject({method: 'GET', url: '/app-data/flags/?v=2'});
      expect(got.statusCode).toBe(200);
      const [post, get] = seen.slice(-2);
      expect(post).toMatchObject({method: 'POST', url: '/e/?compression=gzip-js&ver=1.455.2'});
      expect(post!.body.equals(body)).toBe(true);
      expect(post!.headers).toMatchObject({'content-type': 'text/plain', 'user-agent': 'Chromium'});
      expect(post!.headers.cookie).toBeUndefined();
      expect(post!.headers.authorization).toBeUndefined();
      expect(get).toMatchObject({method: 'GET', url: '/flags/?v=2'});
    } finally {
      await app.close();
    }
  });

  it.each([
    ['not configured', null, 404, {detail: 'Not Found'}],
    ['configured but unreachable', 'http://127.0.0.1:9', 502, {detail: 'The analytics service is unreachable.'}],
  ])('answers %s without a page or a crash', async (_name, target, status, answer) => {
    const app = await buildApp({config: {...baseTestConfig(), analyticsForwardUrl: target}, sql: upSql});
    try {
      const before = seen.length;
      const response = await app.inject({method: 'POST', url: '/app-data/e/', headers: {'content-type': 'text/plain'}, payload: 'x'});
      expect(response.statusCode).toBe(status);
      expect(response.json()).toEqual(answer);
      expect(seen.length).toBe(before);
    } finally {
      await app.close();
    }
  });
});
