import {mkdirSync, mkdtempSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {brotliDecompressSync, gunzipSync} from 'node:zlib';
import Fastify from 'fastify';
import {describe, expect, it} from 'vitest';
import {pageEncoding, webRoutes, withSyncUrl} from './web.ts';

describe('web app routes', () => {
  const dist = mkdtempSync(join(tmpdir(), 'kelvanor-dist-'));
  writeFileSync(join(dist, 'index.html'), '<!doctype html><title>Kelvanor</title>');
  writeFileSync(join(dist, 'app.js'), 'console.log(1)');
  writeFileSync(join(dist, 'kelvanor-bluefy.mobileconfig'), '<plist/>');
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

  it('sends the iOS shortcut profile as a configuration profile', async () => {
    const app = Fastify();
    await app.register(webRoutes, {webDist: dist});
    const res = await app.inject({method: 'GET', url: '/kelvanor-bluefy.mobileconfig'});
    expect([res.statusCode, res.headers['content-type'], res.body]).toEqual([200, 'application/x-apple-aspen-config', '<plist/>']);
    await app.close();
  });
});

describe('compressed copies of the build', () => {
  // Each copy carries its own marker, so the test sees which file was sent.
  const dist = mkdtempSync(join(tmpdir(), 'kelvanor-dist-enc-'));
  mkdirSync(join(dist, 'assets'));
  const page = '<!doctype html><title>Kelvanor</title>';
  writeFileSync(join(dist, 'index.html'), page);
  writeFileSync(join(dist, 'index.html.br'), 'page-br');
  writeFileSync(join(dist, 'index.html.gz'), 'page-gz');
  writeFileSync(join(dist, 'assets', 'index-Ab12.js'), 'js-plain');
  writeFileSync(join(dist, 'assets', 'index-Ab12.js.br'), 'js-br');
  writeFileSync(join(dist, 'assets', 'index-Ab12.js.gz'), 'js-gz');
  writeFileSync(join(dist, 'assets', 'tiny-Cd34.js'), 'tiny-plain');
  writeFileSync(join(dist, 'app-reload.js'), 'reload-plain');
  writeFileSync(join(dist, 'app-reload.js.gz'), 'reload-gz');

  const immutable = 'public, max-age=31536000, immutable';
  it.each([
    ['/assets/index-Ab12.js', 'gzip, deflate, br', 'br', 'js-br', immutable, /javascript/],
    ['/assets/index-Ab12.js', 'gzip', 'gzip', 'js-gz', immutable, /javascript/],
    ['/assets/index-Ab12.js', 'br;q=0, gzip', 'gzip', 'js-gz', immutable, /javascript/],
    ['/assets/index-Ab12.js', undefined, undefined, 'js-plain', immutable, /javascript/],
    ['/assets/index-Ab12.js', 'identity', undefined, 'js-plain', immutable, /javascript/],
    // A file without copies is sent whole whatever the browser accepts.
    ['/assets/tiny-Cd34.js', 'br, gzip', undefined, 'tiny-plain', immutable, /javascript/],
    ['/app-reload.js', 'br, gzip', 'gzip', 'reload-gz', 'public, max-age=0', /javascript/],
    ['/', 'br, gzip', 'br', 'page-br', 'no-cache', /^text\/html/],
    ['/eicr/abc', 'gzip', 'gzip', 'page-gz', 'no-cache', /^text\/html/],
    ['/', undefined, undefined, page, 'no-cache', /^text\/html/],
  ])('GET %s accepting %s is sent as %s', async (url, accept, encoding, body, cacheControl, type) => {
    const app = Fastify();
    await app.register(webRoutes, {webDist: dist});
    const res = await app.inject({method: 'GET', url, headers: accept ? {'accept-encoding': accept} : {}});
    expect(res.statusCode).toBe(200);
    expect(res.headers['content-encoding']).toBe(encoding);
    expect(res.body).toBe(body);
    expect(res.headers['cache-control']).toBe(cacheControl);
    expect(res.headers['content-type']).toMatch(type);
    expect(res.headers.vary).toMatch(/accept-encoding/i);
    await app.close();
  });

  it('compresses the page it rewrites for the sync address by what the browser accepts', async () => {
    const app = Fastify();
    await app.register(webRoutes, {webDist: dist, syncUrl: 'http://127.0.0.1:41234'});
    for (const [accept, encoding, decode] of [
      ['br, gzip', 'br', brotliDecompressSync],
      ['gzip', 'gzip', gunzipSync],
      ['', undefined, (b: Buffer) => b],
    ] as const) {
      const res = await app.inject({method: 'GET', url: '/certificates', headers: {'accept-encoding': accept}});
      expect(res.headers['content-encoding']).toBe(encoding);
      expect(res.headers['cache-control']).toBe('no-cache');
      expect(decode(res.rawPayload).toString()).toBe(page);
    }
    await app.close();
  });

  it.each([
    [undefined, 'identity'],
    ['', 'identity'],
    ['gzip, deflate, br, zstd', 'br'],
    ['BR;q=0.5', 'br'],
    ['br;q=0, gzip;q=0.8', 'gzip'],
    ['br;q=0.0, gzip;q=0', 'identity'],
    ['*', 'gzip'],
    [['deflate', 'gzip'], 'gzip'],
  ])('the page for Accept-Encoding %j is %s', (header, encoding) => {
    expect(pageEncoding(header)).toBe(encoding);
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
