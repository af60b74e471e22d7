import type {Sql} from '../../server/src/db/pool.ts';
import {startSmtpSink, type SmtpSink} from '../../server/src/mail/smtpSink.ts';
import {startOwnApi} from './ownApi.ts';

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
  let api: Awaited<ReturnType<typeof startOwnApi>>;
  try {
    api = await startOwnApi(sql, {smtpUrl: sink.url, mailFrom: 'certificates@kelvanor.test'});
  } catch (error) {
    await sink.close();
    throw error;
  }
  return {
    origin: api.origin,
    sink,
    close: async () => {
      await api.close();
      await sink.close();
    },
  };
}
