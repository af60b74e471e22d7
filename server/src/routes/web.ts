import {existsSync, readFileSync, statSync} from 'node:fs';
import {join} from 'node:path';
import helmet from '@fastify/helmet';
import {brotliCompressSync, gzipSync} from 'node:zlib';
import fastifyStatic from '@fastify/static';
import type {FastifyInstance, FastifyReply, FastifyRequest} from 'fastify';

export interface WebRoutesOptions {
  webDist: string;
  /** Sync address to name in the page; null serves the page as built. */
  syncUrl?: string | null;
}

const SYNC_META = /<meta name="kelvanor-sync-url" content="([^"]*)" \/>/;
const PAGE_POLICY = /<meta http-equiv="Content-Security-Policy" content="([^"]*)" \/>/;

/**
 * The policy the build wrote into the page, as header directives, with
 * framing refused: a policy in a meta tag cannot say frame-ancestors.
 * Null when the page carries none.
 */
export function pagePolicyDirectives(html: string): Record<string, string[]> | null {
  const policy = PAGE_POLICY.exec(html)?.[1];
  if (!policy) return null;
  const directives: Record<string, string[]> = {};
  for (const part of policy
    .replace(/&quot;/g, '"')
    .replace(/&amp;/g, '&')
    .split(';')) {
    const [name, ...values] = part.trim().split(/\s+/);
    if (name) directives[name] = values;
  }
  directives['frame-ancestors'] = ["'none'"];
  return directives;
}

/**
 * The page with another sync address: its meta tag, and the http and ws
 * origins of its connect-src, which the build wrote from the same address.
 * A page without the tag is returned unchanged.
 */
export function withSyncUrl(html: string, syncUrl: string): string {
  const built = SYNC_META.exec(html)?.[1];
  if (!built || built === syncUrl) return html;
  const wsBuilt = built.replace(/^http/, 'ws');
  const wsTarget = syncUrl.replace(/^http/, 'ws');
  return html
    .replace(/<meta http-equiv="Content-Security-Policy" content="([^"]*)" \/>/, (tag) => tag.split(built).join(syncUrl).split(wsBuilt).join(wsTarget))
    .replace(SYNC_META, () => `<meta name="kelvanor-sync-url" content="${syncUrl}" />`);
}

/**
 * Serves the built web app to a plain browser. Any GET that is not an API path
 * and has no file of its own gets index.html, so client-side routes reload.
 */
export async function webRoutes(app: FastifyInstance, opts: WebRoutesOptions): Promise<void> {
  const index = join(opts.webDist, 'index.html');
  if (!existsSync(index)) {
    app.log.warn({webDist: opts.webDist}, '[Web] no web build found; only the API is served');
    return;
  }
  // The build leaves brotli and gzip copies beside its files; the one the
  // browser accepts is sent as it is, and the full file to a browser that
  // accepts neither (or where a file has no copy).
  await app.register(fastifyStatic, {root: opts.webDist, serve: false, preCompressed: true});
  // Only the page gets these headers, each call with the policy of the page it sends.
  await app.register(helmet, {
    global: false,
    contentSecurityPolicy: false,
    xFrameOptions: {action: 'deny'},
    xContentTypeOptions: true,
    crossOriginEmbedderPolicy: false,
    crossOriginOpenerPolicy: false,
    crossOriginResourcePolicy: false,
    originAgentCluster: false,
    referrerPolicy: false,
    strictTransportSecurity: false,
    xDnsPrefetchControl: false,
    xDownloadOptions: false,
    xPermittedCrossDomainPolicies: false,
    xXssProtection: false,
  });
  // The page as served, compressed once, and its policy are kept per build: a rebuild while the server runs changes the file's time.
  let cached: {mtimeMs: number; body: Record<PageEncoding, Buffer>; directives: Record<string, string[]> | null} | null = null;
  const currentIndex = () => {
    const {mtimeMs} = statSync(index);
    if (cached?.mtimeMs !== mtimeMs) {
      const built = readFileSync(index, 'utf8');
      const text = opts.syncUrl ? withSyncUrl(built, opts.syncUrl) : built;
      const body = Buffer.from(text);
      cached = {mtimeMs, body: {identity: body, br: brotliCompressSync(body), gzip: gzipSync(body)}, directives: pagePolicyDirectives(text)};
    }
    return cached;
  };
  const sendIndex = async (request: FastifyRequest, reply: FastifyReply) => {
    const page = currentIndex();
    await reply.helmet(page.directives ? {contentSecurityPolicy: {useDefaults: false, directives: page.directives}} : undefined);
    reply.header('Cache-Control', 'no-cache').header('Vary', 'Accept-Encoding');
    if (!opts.syncUrl) return reply.sendFile('index.html', {cacheControl: false});
    const encoding = pageEncoding(request.headers['accept-encoding']);
    if (encoding !== 'identity') reply.header('Content-Encoding', encoding);
    return reply.type('text/html; charset=utf-8').send(page.body[encoding]);
  };
  app.get('/', (request, reply) => sendIndex(request, reply));
  app.get('/*', async (request, reply) => {
    const path = request.url.split('?')[0] ?? '/';
    if (path.startsWith('/api/')) {
      return reply.code(404).send({detail: 'Not Found'});
    }
    const file = decodeURIComponent(path).replace(/^\/+/, '');
    if (file && file !== 'index.html' && !file.includes('..') && isFile(join(opts.webDist, file))) {
      // Built assets carry their content hash in the name, so a browser may keep
      // them for good. The static plugin writes its own header and would replace
      // one set here, so the lifetime goes through its options.
      reply.header('Vary', 'Accept-Encoding');
      if (file.startsWith('assets/')) return reply.sendFile(file, {maxAge: 31_536_000_000, immutable: true});
      // iOS offers to install a configuration profile only when it is sent as one (a small file).
      if (file.endsWith('.mobileconfig')) return reply.type('application/x-apple-aspen-config').send(readFileSync(join(opts.webDist, file)));
      return reply.sendFile(file);
    }
    return sendIndex(request, reply);
  });
}

type PageEncoding = 'br' | 'gzip' | 'identity';

/** The encoding of the page for an Accept-Encoding header: brotli before gzip, each unless refused with q=0. */
export function pageEncoding(header: string | string[] | undefined): PageEncoding {
  const accepted = new Set<string>();
  for (const part of (Array.isArray(header) ? header.join(',') : (header ?? '')).split(',')) {
    const [name, ...params] = part.trim().toLowerCase().split(';');
    const refused = params.some((p) => /^\s*q=0(?:\.0*)?\s*$/.test(p));
    if (name && !refused) accepted.add(name.trim());
  }
  if (accepted.has('br')) return 'br';
  if (accepted.has('gzip') || accepted.has('*')) return 'gzip';
  return 'identity';
}

function isFile(path: string): boolean {
  try {
    return statSync(path).isFile();
  } catch {
    return false;
  }
}
