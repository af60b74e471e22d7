import {mkdtempSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import Fastify from 'fastify';
import {describe, expect, it} from 'vitest';
import {webRoutes} from './web.ts';

describe('web app routes', () => {
  const dist = mkdtempSync(join(tmpdir(), 'kelvanor-dist-'));
  writeFileSync(join(dist, 'index.html'), '<!doctype html><title>Kelvanor</title>');
  writeFileSync(join(dist, 'app.js'), 'console.log(1)');

  it.each([
    ['/', 200, 'Kelvanor'],
    ['/certificates/eicr/123', 200, 'Kelvanor'],
    // A malformed escape is refused by the router, never a server fault.
    ['/%E0%A4%A', 400, 'Bad Request'],
    ['/a/%zz', 400, 'Bad Request'],
    ['/app.js', 200, 'console.log(1)'],
    ['/../../etc/passwd', 200, 'Kelvanor'],
    ['/api/unknown', 404, 'Not Found'],
  ])('GET %s answers %i', async (url, status, body) => {
    const app = Fastify();
    await app.register(webRoutes, {webDist: dist});
    const res = await app.inject({method: 'GET', url});
    expect(res.statusCode).toBe(status);
    expect(res.body).toContain(body);
    await app.close();
  });
});
