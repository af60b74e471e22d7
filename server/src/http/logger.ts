import type {FastifyServerOptions} from 'fastify';

/**
 * Structured logs that never carry a secret: headers that hold credentials are
 * redacted, and a request is logged by method and path only, since query
 * strings and bodies may hold tokens, codes or passwords.
 */
export function loggerOptions(level: string, file: string | null): FastifyServerOptions['logger'] {
  return {
    level,
    ...(file ? {file} : {}),
    redact: {
      paths: [
        'req.headers.authorization',
        'req.headers.cookie',
        'res.headers["set-cookie"]',
        '*.password',
        '*.token',
        '*.access_token',
      ],
      censor: '[redacted]',
    },
    serializers: {
      req(request: {method: string; url: string; id: string}) {
        return {method: request.method, path: request.url.split('?')[0], id: request.id};
      },
      res(reply: {statusCode: number}) {
        return {statusCode: reply.statusCode};
      },
    },
  };
}
