import type {FastifyInstance} from 'fastify';

export interface AnalyticsForwardOptions {
  /** The ingestion origin; null leaves "/app-data" unanswered (404). */
  target: string | null;
  /** Injected in tests. */
  fetchImpl?: typeof fetch;
}

// Only what the ingestion needs to read the body. The member's cookies and
// bearer token belong to this server and never travel to a third party.
const FORWARDED_REQUEST_HEADERS = ['content-type', 'content-encoding', 'accept', 'user-agent'];
const FORWARDED_RESPONSE_HEADERS = ['content-type', 'content-encoding'];
const FORWARD_TIMEOUT_MS = 10_000;
// Session recordings arrive in batches of a few hundred kilobytes.
const BODY_LIMIT = 5 * 1024 * 1024;

/**
 * The browser sends product analytics to its own origin, under "/app-data",
 * so that it works behind the page's content-security policy and blockers of
 * third-party hosts; this forwards each request to the ingestion unchanged.
 */
export async function analyticsForwardRoutes(app: FastifyInstance, opts: AnalyticsForwardOptions): Promise<void> {
  const target = opts.target;
  if (!target) {
    // Sent before sign-in as well: no bearer is asked for.
    app.all('/app-data', {config: {publicBody: true}}, (_request, reply) => reply.code(404).send({detail: 'Not Found'}));
    app.all('/app-data/*', {config: {publicBody: true}}, (_request, reply) => reply.code(404).send({detail: 'Not Found'}));
    return;
  }
  const fetchImpl = opts.fetchImpl ?? fetch;
  // The body goes on as it came, compressed or not: no parser of this server reads it.
  app.removeAllContentTypeParsers();
  app.addContentTypeParser('*', {parseAs: 'buffer', bodyLimit: BODY_LIMIT}, (_request, body, done) => done(null, body));
  app.all('/app-data/*', {bodyLimit: BODY_LIMIT, config: {publicBody: true}}, async (request, reply) => {
    const rest = request.url.slice('/app-data'.length);
    const url = new URL(rest, target);
    if (url.origin !== new URL(target).origin) return reply.code(400).send({detail: 'Bad analytics address.'});
    const headers = new Headers();
    for (const name of FORWARDED_REQUEST_HEADERS) {
      const value = request.headers[name];
      if (typeof value === 'string') headers.set(name, value);
    }
    const body = request.method === 'GET' || request.method === 'HEAD' ? undefined : (request.body as Buffer | undefined);
    let answer: Response;
    try {
      answer = await fetchImpl(url, {
        method: request.method,
        headers,
        body: body && body.length ? new Uint8Array(body) : undefined,
        redirect: 'manual',
        signal: AbortSignal.timeout(FORWARD_TIMEOUT_MS),
      });
    } catch (error) {
      request.log.warn({err: error instanceof Error ? error.message : String(error)}, '[Analytics] ingestion unreachable');
      return reply.code(502).send({detail: 'The analytics service is unreachable.'});
    }
    for (const name of FORWARDED_RESPONSE_HEADERS) {
      const value = answer.headers.get(name);
      if (value) reply.header(name, value);
    }
    return reply.code(answer.status).send(Buffer.from(await answer.arrayBuffer()));
  });
}
