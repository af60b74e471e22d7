import {connect, createServer, type Server, type Socket} from 'node:net';

/**
 * A loopback proxy in front of zero-cache that reads the page's WebSocket
 * messages, so a test can make one named query slow or make it fail on the
 * server while the connection and every other query carry on.
 *   hold(name):   the message that first asks for the query waits until release()
 *   refuse(name): the query reaches the server under a name it does not know,
 *                 which the server answers with an error for that query alone
 * Messages from the server pass unchanged.
 */
export interface QueryFaultProxy {
  readonly url: string;
  hold(queryName: string): void;
  release(): void;
  refuse(queryName: string): void;
  /** Names of the queries asked for so far, in order. */
  readonly asked: string[];
  close(): Promise<void>;
}

const HEADER_END = Buffer.from('\r\n\r\n');

interface Frame {
  first: number;
  payload: Buffer;
}

/** Complete client frames at the start of `buffer`, and what is left over. */
function takeFrames(buffer: Buffer): {frames: Frame[]; rest: Buffer} {
  const frames: Frame[] = [];
  let at = 0;
  for (;;) {
    if (buffer.length - at < 2) break;
    const first = buffer[at]!;
    const second = buffer[at + 1]!;
    let length = second & 0x7f;
    let offset = at + 2;
    if (length === 126) {
      if (buffer.length < offset + 2) break;
      length = buffer.readUInt16BE(offset);
      offset += 2;
    } else if (length === 127) {
      if (buffer.length < offset + 8) break;
      length = Number(buffer.readBigUInt64BE(offset));
      offset += 8;
    }
    const masked = (second & 0x80) !== 0;
    const maskEnd = offset + (masked ? 4 : 0);
    if (buffer.length < maskEnd + length) break;
    const payload = Buffer.from(buffer.subarray(maskEnd, maskEnd + length));
    if (masked) {
      const mask = buffer.subarray(offset, maskEnd);
      for (let i = 0; i < payload.length; i++) payload[i]! ^= mask[i % 4]!;
    }
    frames.push({first, payload});
    at = maskEnd + length;
  }
  return {frames, rest: buffer.subarray(at)};
}

/** A masked client frame, as a browser sends it. */
function encodeFrame({first, payload}: Frame): Buffer {
  const length = payload.length;
  const head = length < 126 ? Buffer.from([first, 0x80 | length]) : length < 65536 ? Buffer.alloc(4) : Buffer.alloc(10);
  if (length >= 126 && length < 65536) {
    head[0] = first;
    head[1] = 0x80 | 126;
    head.writeUInt16BE(length, 2);
  } else if (length >= 65536) {
    head[0] = first;
    head[1] = 0x80 | 127;
    head.writeBigUInt64BE(BigInt(length), 2);
  }
  const mask = Buffer.from([0x5a, 0x13, 0xc7, 0x2e]);
  const body = Buffer.from(payload);
  for (let i = 0; i < body.length; i++) body[i]! ^= mask[i % 4]!;
  return Buffer.concat([head, mask, body]);
}

export async function startQueryFaultProxy(target: {port: number}): Promise<QueryFaultProxy> {
  const sockets = new Set<Socket>();
  const held: Array<() => void> = [];
  const refused = new Set<string>();
  const asked: string[] = [];
  let holding: string | null = null;

  const server: Server = createServer((client) => {
    const upstream = connect({host: '127.0.0.1', port: target.port});
    sockets.add(client).add(upstream);
    let upgraded = false;
    let pending = Buffer.alloc(0);

    const forward = (frame: Frame) => {
      const TEXT = 0x1;
      if ((frame.first & 0x0f) !== TEXT) {
        upstream.write(encodeFrame(frame));
        return;
      }
      let text = frame.payload.toString('utf8');
      for (const match of text.matchAll(/"name":"([A-Za-z0-9_]+)"/g)) asked.push(match[1]!);
      for (const name of refused) text = text.split(`"name":"${name}"`).join(`"name":"${name}_refused"`);
      const out = encodeFrame({first: frame.first, payload: Buffer.from(text, 'utf8')});
      if (holding && text.includes(`"name":"${holding}"`)) {
        holding = null;
        held.push(() => upstream.write(out));
        return;
      }
      upstream.write(out);
    };

    client.on('data', (chunk) => {
      pending = Buffer.concat([pending, chunk]);
      if (!upgraded) {
        const end = pending.indexOf(HEADER_END);
        if (end < 0) return;
        upstream.write(pending.subarray(0, end + HEADER_END.length));
        pending = pending.subarray(end + HEADER_END.length);
        upgraded = true;
      }
      const {frames, rest} = takeFrames(pending);
      pending = Buffer.from(rest);
      for (const frame of frames) forward(frame);
    });
    upstream.on('data', (chunk) => client.write(chunk));
    const end = () => {
      client.destroy();
      upstream.destroy();
      sockets.delete(client);
      sockets.delete(upstream);
    };
    client.on('error', end).on('close', end);
    upstream.on('error', end).on('close', end);
  });
  await new Promise<void>((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => resolve());
  });
  const address = server.address();
  if (address === null || typeof address === 'string') throw new Error('[QueryFaultProxy] no TCP address');

  return {
    url: `http://127.0.0.1:${address.port}`,
    asked,
    hold(queryName) {
      holding = queryName;
    },
    release() {
      holding = null;
      for (const send of held.splice(0)) send();
    },
    refuse(queryName) {
      refused.add(queryName);
    },
    async close() {
      for (const socket of sockets) socket.destroy();
      await new Promise<void>((resolve) => server.close(() => resolve()));
    },
  };
}
