import type {FastifyInstance} from 'fastify';
import type {ServerConfig} from '../config/config.ts';

export const UNKNOWN_HOST = 'This server does not answer for that host name.';

const LOOPBACK_NAMES = ['localhost', '127.0.0.1', '[::1]'];
const WILDCARD_HOSTS = new Set(['0.0.0.0', '::', '[::]', '']);

function hostNameOf(address: string): string | null {
  try {
    return new URL(address).hostname.toLowerCase() || null;
  } catch {
    return null;
  }
}

/**
 * The names this server answers to: loopback, the hosts of the web app's and
 * the admitted origins, and the address it listens on when that is one
 * address rather than all of them.
 */
export function allowedHostNames(config: Pick<ServerConfig, 'host' | 'webOrigin' | 'corsOrigins'>): Set<string> {
  const names = new Set(LOOPBACK_NAMES);
  for (const origin of [config.webOrigin ?? null, ...config.corsOrigins]) {
    const name = origin ? hostNameOf(origin) : null;
    if (name) names.add(name);
  }
  const listen = config.host.trim().toLowerCase();
  if (!WILDCARD_HOSTS.has(listen)) names.add(listen.includes(':') && !listen.startsWith('[') ? `[${listen}]` : listen);
  return names;
}

/**
 * Refuses requests addressed to any other name with 421. A page on a name an
 * attacker controls that resolves to this machine would otherwise be
 * same-origin with the API in its own eyes and pass the Origin checks.
 */
export function registerHostCheck(app: FastifyInstance, config: Pick<ServerConfig, 'host' | 'webOrigin' | 'corsOrigins'>): void {
  const allowed = allowedHostNames(config);
  app.addHook('onRequest', async (request, reply) => {
    const host = request.headers.host;
    // HTTP/1.0 clients may send none; a browser page always names its host.
    if (host === undefined) return;
    const name = hostNameOf(`http://${host}`);
    if (name && allowed.has(name)) return;
    return reply.code(421).send({detail: UNKNOWN_HOST});
  });
}
