import {mkdirSync, mkdtempSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import Fastify from 'fastify';
import {describe, expect, it} from 'vitest';
import {webRoutes, withSyncUrl} from './web.ts';

describe('web app routes', () => {
  const dist = mkdtempSync(join(tmpdir(), 'kelvanor-dist-'));
  writeFileSync(join(dist, 'index.html'), '<!doctype html><title>Kelvanor</title>');
  writeFileSync(join(dist, 'app.js'), 'console.log(1)');
  mkdirSync(join(dist, 'assets'));
  writeFileSync(join(dist, 'assets', 'index-Ab12.js'), 'console.log(2)');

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

  it.each([
    // Hashed build output is kept by the browser without asking again; a start
    // would otherwise revalidate the whole bundle.
    ['/assets/index-Ab12.js', 'public, max-age=31536000, immutable'],
    ['/app.js', 'public, max-age=0'],
    ['/', 'no-cache'],
  ])('GET %s is cached as %s', async (url, cacheControl) => {
    const app = Fastify();
    await app.register(webRoutes, {webDist: dist});
    const res = await app.inject({method: 'GET', url});
    expect(res.statusCode).toBe(200);
    expect(res.headers['cache-control']).toBe(cacheControl);
    await app.close();
  });
});

describe('the page served to browsers names the configured sync server', () => {
  const built =
    '<!doctype html><head>' +
    `<meta http-equiv="Content-Security-Policy" content="default-src 'self'; connect-src 'self' http://127.0.0.1:8000 http://127.0.0.1:8765 ws://127.0.0.1:8765 blob:" />` +
    '<meta name="kelvanor-sync-url" content="http://127.0.0.1:8765" />' +
    '</head><body>http://127.0.0.1:8765 in the body stays</body>';
  const dist = mkdtempSync(join(tmpdir(), 'kelvanor-dist-sync-'));
  writeFileSync(join(dist, 'index.html'), built);

  it.each([
    ['/', 'root'],
    ['/index.html', 'the file itself'],
    ['/eicr/abc/step/2', 'a client route'],
  ])('rewrites the meta tag and the policy for %s (%s)', async (url) => {
    const app = Fastify();
    await app.register(webRoutes, {webDist: dist, syncUrl: 'http://127.0.0.1:41234'});
    const res = await app.inject({method: 'GET', url});
    expect(res.statusCode).toBe(200);
    expect(res.headers['content-type']).toMatch(/^text\/html/);
    expect(res.body).toContain('<meta name="kelvanor-sync-url" content="http://127.0.0.1:41234" />');
    expect(res.body).toContain("connect-src 'self' http://127.0.0.1:8000 http://127.0.0.1:41234 ws://127.0.0.1:41234 blob:");
    expect(res.body).not.toMatch(/content="[^"]*8765/);
    expect(res.body).toContain('http://127.0.0.1:8765 in the body stays');
    await app.close();
  });

  it('serves the page as built without a setting, and leaves a page without the tag alone', async () => {
    const app = Fastify();
    await app.register(webRoutes, {webDist: dist, syncUrl: null});
    expect((await app.inject({method: 'GET', url: '/'})).body).toBe(built);
    await app.close();
    expect(withSyncUrl('<title>x</title>', 'http://127.0.0.1:1')).toBe('<title>x</title>');
  });
});
