import {createServer, request, type IncomingMessage, type Server} from 'node:http';

/**
 * An HTTP proxy on loopback that a test puts between the page and the API to
 * see what reached the server: every request is forwarded unchanged (the Host
 * header included, so the API sees the page's own origin) and, for the paths
 * asked about, the statuses the server answered are kept in order.
 */
export interface CountingProxy {
  /** http://127.0.0.1:<port>, the origin the page should be served from. */
  readonly url: string;
  /** The statuses the API answered to `method path`, in the order the answers came. */
  answers(method: string, path: string): number[];
  close(): Promise<void>;
}

export async function startCountingProxy(target: {port: number; host?: string}): Promise<CountingProxy> {
  const host = target.host ?? '127.0.0.1';
  const seen = new Map<string, number[]>();
  const keyOf = (method: string, path: string) => `${method.toUpperCase()} ${path}`;

  const server: Server = createServer((req, res) => {
    const upstream = request({host, port: target.port, method: req.method, path: req.url, headers: req.headers}, (answer: IncomingMessage) => {
      const key = keyOf(req.method ?? 'GET', new URL(req.url ?? '/', 'http://proxy').pathname);
      seen.set(key, [...(seen.get(key) ?? []), answer.statusCode ?? 0]);
      res.writeHead(answer.statusCode ?? 502, answer.rawHeaders);
      answer.pipe(res);
    });
    upstream.on('error', () => res.destroy());
    req.pipe(upstream);
  });
  await new Promise<void>((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => resolve());
  });
  const address = server.address();
  if (address === null || typeof address === 'string') throw new Error('[CountingProxy] no TCP address');
  return {
    url: `http://127.0.0.1:${address.port}`,
    answers: (method, path) => [...(seen.get(keyOf(method, path)) ?? [])],
    async close() {
      server.closeAllConnections();
      await new Promise<void>((resolve) => server.close(() => resolve()));
    },
  };
}
