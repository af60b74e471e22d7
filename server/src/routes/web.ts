import {existsSync, statSync} from 'node:fs';
import {join} from 'node:path';
import fastifyStatic from '@fastify/static';
import type {FastifyInstance} from 'fastify';

/**
 * Serves the built web app to a plain browser. Any GET that is not an API path
 * and has no file of its own gets index.html, so client-side routes reload.
 */
export async function webRoutes(app: FastifyInstance, opts: {webDist: string}): Promise<void> {
  const index = join(opts.webDist, 'index.html');
  if (!existsSync(index)) {
    app.log.warn({webDist: opts.webDist}, '[Web] no web build found; only the API is served');
    return;
  }
  await app.register(fastifyStatic, {root: opts.webDist, serve: false});
  const sendIndex = (reply: {header: (k: string, v: string) => unknown; sendFile: (f: string) => unknown}) => {
    reply.header('Cache-Control', 'no-cache');
    return reply.sendFile('index.html');
  };
  app.get('/', (_request, reply) => sendIndex(reply));
  app.get('/*', async (request, reply) => {
    const path = request.url.split('?')[0] ?? '/';
    if (path.startsWith('/api/')) {
      return reply.code(404).send({detail: 'Not Found'});
    }
    const file = decodeURIComponent(path).replace(/^\/+/, '');
    if (file && !file.includes('..') && isFile(join(opts.webDist, file))) {
      if (file.startsWith('assets/')) reply.header('Cache-Control', 'public, max-age=31536000, immutable');
      return reply.sendFile(file);
    }
    return sendIndex(reply);
  });
}

function isFile(path: string): boolean {
  try {
    return statSync(path).isFile();
  } catch {
    return false;
  }
}
