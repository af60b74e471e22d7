import type {FastifyInstance} from 'fastify';
import {inject} from 'vitest';
import {buildApp} from '../../server/src/app.ts';
import {REPO_ROOT} from '../../server/src/config/config.ts';
import type {Sql} from '../../server/src/db/pool.ts';
import {freePort, startSmtpSink, type SmtpSink} from '../../server/src/mail/smtpSink.ts';

export interface MailingApi {
  /** The API server's own origin, which also serves the production web app. */
  origin: string;
  /** Every message the server sent. */
  sink: SmtpSink;
  close(): Promise<void>;
}

/**
 * An API server of the calling file's own on the run's PostgreSQL and zero-cache that
 * sends mail to a loopback SMTP sink, so that a browser test can read what was sent.
 */
export async function startMailingApi(sql: Sql): Promise<MailingApi> {
  const sink = await startSmtpSink();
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
        smtpUrl: sink.url,
        modelEndpoint: null,
        zeroQueryApiKey: null,
        syncUrl: inject('zeroUrl'),
        webOrigin: origin,
        mailFrom: 'certificates@kelvanor.test',
      },
    });
    await app.listen({host: '127.0.0.1', port});
  } catch (error) {
    await app?.close();
    await sink.close();
    throw error;
  }
  return {
    origin,
    sink,
    close: async () => {
      await app?.close();
      await sink.close();
    },
  };
}
