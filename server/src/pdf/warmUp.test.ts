// A server that starts warm has its layout code loaded and every renderer used once before it
// answers, so that the first print after start waits for neither.
import Fastify from 'fastify';
import {describe, expect, it, vi} from 'vitest';
import {TokenService} from '../auth/tokens.ts';
import type {Sql} from '../db/pool.ts';
import {baseTestConfig} from '../../test/db.ts';
import {LayoutThreads} from './layoutThreads.ts';
import type {RenderPool} from './pool.ts';
import {pdfRoutes} from './routes.ts';

/** A pool of `size` renderers that records the requests it is given instead of drawing them. */
function recordingPool(size: number) {
  const requests: Buffer[] = [];
  const pool = {
    available: true,
    size,
    render: vi.fn(async (prepare: () => Promise<Buffer>) => {
      requests.push(await prepare());
      return Buffer.from('%PDF-1.7');
    }),
  };
  return {pool: pool as unknown as RenderPool, requests};
}

async function appWith(pool: RenderPool, warm: boolean) {
  const app = Fastify({logger: false});
  const config = baseTestConfig();
  await app.register(pdfRoutes, {sql: {} as Sql, tokens: new TokenService(config.jwtSecret), config, pool, warm});
  return app;
}

describe('warm start of the PDF service', () => {
  it('settles only once a layout thread has loaded the forms', async () => {
    const threads = new LayoutThreads(2);
    try {
      expect(threads.loaded).toBe(0);
      await threads.warm();
      expect(threads.loaded).toBe(1);
      // A second call starts no other thread.
      await threads.warm();
      expect(threads.loaded).toBe(1);
    } finally {
      await threads.close();
    }
  });

  it('is ready only after a blank certificate was laid out and rendered on every renderer', async () => {
    const {pool, requests} = recordingPool(3);
    const app = await appWith(pool, true);
    try {
      await app.ready();
      expect(requests).toHaveLength(3);
      // Each is a whole layout document of the blank certificate, not an empty request.
      for (const request of requests) expect((JSON.parse(request.toString('utf8')) as {sequences?: unknown[]}).sequences?.length).toBeGreaterThan(0);
    } finally {
      await app.close();
    }
  });

  it('renders nothing ahead for an app that only injects requests', async () => {
    const {pool} = recordingPool(2);
    const app = await appWith(pool, false);
    try {
      await app.ready();
      expect(pool.render).not.toHaveBeenCalled();
    } finally {
      await app.close();
    }
  });
});
