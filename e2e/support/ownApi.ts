import type {FastifyInstance} from 'fastify';
import {inject} from 'vitest';
import {buildApp} from '../../server/src/app.ts';
import {REPO_ROOT, type ServerConfig} from '../../server/src/config/config.ts';
import type {Sql} from '../../server/src/db/pool.ts';
import {freePort} from '../../server/src/mail/smtpSink.ts';

/** What a browser test sets on its own API server; the rest is the run's. */
export type OwnApiSettings = Partial<Pick<ServerConfig, 'smtpUrl' | 'modelEndpoint' | 'mailFrom'>>;

export interface OwnApi {
  /** The server's own origin, which also serves the production web app. */
  origin: string;
  close(): Promise<void>;
}

/**
 * An API server of the calling file's own on the run's PostgreSQL and zero-cache, with
 * the settings the file needs (a mail sink, a model endpoint), serving the built web app.
 */
export async function startOwnApi(sql: Sql, settings: OwnApiSettings = {}): Promise<OwnApi> {
  const port = await freePort();
  const origin = `http://127.0.0.1:${port}`;
  let app: FastifyInstance | undefined;
  try {
    app = await buildApp({
      sql,
      logger: false,
      config: {
        host: '127.0.0.1',
        port,
        dataDir: inject('dataDir'),
        databaseUrl: inject('databaseUrl'),
        webDist: `${REPO_ROOT}/web/dist`,
        corsOrigins: [origin],
        jwtSecret: inject('jwtSecret'),
        logLevel: 'silent',
        logFile: null,
        smtpUrl: null,
        modelEndpoint: null,
        zeroQueryApiKey: null,
        syncUrl: inject('zeroUrl'),
        webOrigin: origin,
        ...settings,
      },
    });
    await app.listen({host: '127.0.0.1', port});
  } catch (error) {
    await app?.close();
    throw error;
  }
  return {origin, close: async () => void (await app?.close())};
}
