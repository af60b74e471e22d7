import {createServer, connect, type Server, type Socket} from 'node:net';

/**
 * A TCP proxy on loopback that a test puts between the page and a service
 * (zero-cache, the API) to make the network fail on cue. It forwards bytes
 * unchanged, so HTTP, WebSocket upgrades and their frames pass as they are.
 */
export interface FaultProxy {
  /** http://127.0.0.1:<port>, the address the page should use instead of the service's. */
  readonly url: string;
  readonly port: number;
  /** Ends every open connection and refuses new ones until `resume`. */
  pause(): void;
  resume(): void;
  readonly paused: boolean;
  /**
   * The next chunk any client sends is forwarded, then that connection is cut
   * on both sides: the service has the request, the client never gets the answer.
   */
  dropAfterNextClientFrame(): void;
  /** How many connections are open now. */
  openConnections(): number;
  close(): Promise<void>;
}

export async function startFaultProxy(target: {port: number; host?: string}, listenPort = 0): Promise<FaultProxy> {
  const host = target.host ?? '127.0.0.1';
  const pairs = new Set<{client: Socket; upstream: Socket}>();
  let paused = false;
  let dropNext = false;

  const cut = (pair: {client: Socket; upstream: Socket}) => {
    pairs.delete(pair);
    pair.client.destroy();
    pair.upstream.destroy();
  };

  const server: Server = createServer((client) => {
    if (paused) {
      client.destroy();
      return;
    }
    const upstream = connect({host, port: target.port});
    const pair = {client, upstream};
    pairs.add(pair);
    // Once a connection is marked for the drop, nothing more reaches the client.
    let dropping = false;
    client.on('data', (chunk) => {
      if (dropping) return;
      if (dropNext) {
        dropNext = false;
        dropping = true;
        // Cut only after the chunk has left and the service has had a moment to read it.
        upstream.write(chunk, () => setTimeout(() => cut(pair), 50));
        return;
      }
      upstream.write(chunk);
    });
    upstream.on('data', (chunk) => {
      if (!dropping) client.write(chunk);
    });
    const end = () => cut(pair);
    client.on('error', end).on('close', end);
    upstream.on('error', end).on('close', end);
  });

  await new Promise<void>((resolve, reject) => {
    server.once('error', reject);
    server.listen(listenPort, '127.0.0.1', () => resolve());
  });
  const address = server.address();
  if (address === null || typeof address === 'string') throw new Error('[FaultProxy] no TCP address');
  const port = address.port;

  return {
    url: `http://127.0.0.1:${port}`,
    port,
    pause() {
      paused = true;
      for (const pair of [...pairs]) cut(pair);
    },
    resume() {
      paused = false;
    },
    get paused() {
      return paused;
    },
    dropAfterNextClientFrame() {
      dropNext = true;
    },
    openConnections: () => pairs.size,
    async close() {
      for (const pair of [...pairs]) cut(pair);
      await new Promise<void>((resolve) => server.close(() => resolve()));
    },
  };
}
