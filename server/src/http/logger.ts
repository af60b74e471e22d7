import type {FastifyServerOptions} from 'fastify';

/**
 * Structured logs that never carry a secret: headers that hold credentials are
 * redacted, and a request is logged by method and path only, since query
 * strings and bodies may hold tokens, codes or passwords.
 */
/**
 * A request's path for the log: no query, no upload address, whose last
 * segment is its capability, and no place id, which says where a member works.
 */
export function loggedPath(url: string): string {
  return url
    .split('?')[0]!
    .replace(/^(\/api\/assets\/upload\/)[^/]+/, '$1[redacted]')
    .replace(/^(\/api\/places\/details\/)[^/]+/, '$1[redacted]');
}

export function loggerOptions(level: string, file: string | null): FastifyServerOptions['logger'] {
  return {
    level,
    ...(file ? {file} : {}),
    redact: {
      paths: ['req.headers.authorization', 'req.headers.cookie', 'res.headers["set-cookie"]', '*.password', '*.token', '*.access_token'],
      censor: '[redacted]',
    },
    serializers: {
      req(request: {method: string; url: string; id: string}) {
        return {method: request.method, path: loggedPath(request.url), id: request.id};
      },
      res(reply: {statusCode: number}) {
        return {statusCode: reply.statusCode};
      },
    },
  };
}
