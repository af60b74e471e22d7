import {createServer} from 'node:net';
import {SMTPServer, type SMTPServerAddress} from 'smtp-server';

// A loopback SMTP server for tests and local runs, scripted per recipient by
// the address's local part:
//   bounce...@  refuses RCPT with 550 (a permanent failure)
//   an address in `busy` is refused with 450 (a temporary failure)
//   hang...@    takes DATA and never answers until `release` is called
// Every other address is accepted with 250.

export interface SinkMessage {
  from: string;
  to: string[];
  raw: string;
}

export interface SmtpSink {
  port: number;
  url: string;
  messages: SinkMessage[];
  /** Addresses that get 450 while listed; a test removes one to let it through. */
  busy: Set<string>;
  /** DATA commands held open right now. */
  hanging: () => number;
  /** Ends a hanging DATA with 250. */
  release: () => void;
  close: () => Promise<void>;
}

/** The PDF attached to a message the sink received, decoded from its MIME part. */
export function attachmentOf(raw: string): Buffer {
  const part = /Content-Type: application\/pdf[^\r\n]*\r\n(?:[^\r\n]+\r\n)*\r\n([A-Za-z0-9+/=\r\n]+?)\r\n--/.exec(raw);
  if (!part) throw new Error('no PDF part in the message');
  return Buffer.from(part[1]!.replace(/\r\n/g, ''), 'base64');
}

export function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const probe = createServer().listen(0, '127.0.0.1', () => {
      const {port} = probe.address() as {port: number};
      probe.close(() => resolve(port));
    });
    probe.on('error', reject);
  });
}

function smtpError(code: number, text: string): Error {
  return Object.assign(new Error(text), {responseCode: code});
}

export async function startSmtpSink(port?: number): Promise<SmtpSink> {
  const messages: SinkMessage[] = [];
  const busy = new Set<string>();
  const hanging: (() => void)[] = [];
  const local = (address: SMTPServerAddress) => address.address.split('@')[0]!.toLowerCase();
  const server = new SMTPServer({
    authOptional: true,
    disabledCommands: ['STARTTLS', 'AUTH'],
    logger: false,
    onRcptTo(address, _session, callback) {
      if (local(address).startsWith('bounce')) return callback(smtpError(550, 'Mailbox unavailable: no such user'));
      if (busy.has(address.address.toLowerCase())) return callback(smtpError(450, 'Mailbox busy, try again later'));
      return callback();
    },
    onData(stream, session, callback) {
      const chunks: Buffer[] = [];
      stream.on('data', (chunk: Buffer) => chunks.push(chunk));
      stream.on('end', () => {
        const to = session.envelope.rcptTo.map((r) => r.address.toLowerCase());
        const finish = () => {
          messages.push({from: session.envelope.mailFrom ? session.envelope.mailFrom.address : '', to, raw: Buffer.concat(chunks).toString('utf8')});
          callback();
        };
        if (to.some((address) => address.startsWith('hang'))) hanging.push(finish);
        else finish();
      });
    },
  });
  const listenPort = port ?? (await freePort());
  await new Promise<void>((resolve) => server.listen(listenPort, '127.0.0.1', () => resolve()));
  return {
    port: listenPort,
    url: `smtp://127.0.0.1:${listenPort}`,
    messages,
    busy,
    hanging: () => hanging.length,
    release: () => {
      for (const finish of hanging.splice(0)) finish();
    },
    close: () => new Promise<void>((resolve) => server.close(() => resolve())),
  };
}
