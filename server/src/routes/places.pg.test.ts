import {createServer, type IncomingMessage, type Server} from 'node:http';
import type {AddressInfo} from 'node:net';
import {randomUUID} from 'node:crypto';
import type {FastifyInstance} from 'fastify';
import {afterAll, beforeAll, beforeEach, describe, expect, inject, it} from 'vitest';
import {createPool, type Sql} from '../db/pool.ts';
import {authTestConfig, createAccount, testApp} from '../auth/authTestKit.ts';
import {LOOKUP_FAILED, LOOKUP_NOT_SET_UP, LOOKUPS_LIMITED, LOOKUPS_PER_MINUTE} from './places.ts';

// A loopback stand-in for the place and geocoding services: it records what
// reached it and answers with what the current test set.
interface Seen {
  method: string;
  url: string;
  key: string | undefined;
  body: string;
}
let seen: Seen[] = [];
let answer: {status: number; body: unknown} = {status: 200, body: {}};
let upstream: Server;
let upstreamUrl: string;

let sql: Sql;
let app: FastifyInstance;
let bare: FastifyInstance;
let bearer: Record<string, string>;
const KEY = 'test-places-key';
const session = randomUUID();

async function signIn(server: FastifyInstance): Promise<Record<string, string>> {
  const account = await createAccount(sql);
  const login = await server.inject({method: 'POST', url: '/api/login', payload: {username: account.email, password: account.password}});
  return {authorization: `Bearer ${login.json<{access_token: string}>().access_token}`};
}

const readBody = (request: IncomingMessage) =>
  new Promise<string>((resolve) => {
    let text = '';
    request.on('data', (chunk: Buffer) => (text += chunk.toString('utf8')));
    request.on('end', () => resolve(text));
  });

beforeAll(async () => {
  upstream = createServer((request, response) => {
    void readBody(request).then((body) => {
      seen.push({method: request.method!, url: request.url!, key: request.headers['x-goog-api-key'] as string | undefined, body});
      response.writeHead(answer.status, {'content-type': 'application/json'});
      response.end(JSON.stringify(answer.body));
    });
  });
  await new Promise<void>((resolve) => upstream.listen(0, '127.0.0.1', resolve));
  upstreamUrl = `http://127.0.0.1:${(upstream.address() as AddressInfo).port}`;
  sql = createPool(inject('databaseUrl'), 4);
  app = await testApp(sql, {...authTestConfig(), places: {apiKey: KEY, placesUrl: upstreamUrl, geocodingUrl: upstreamUrl}}, false);
  bare = await testApp(sql, authTestConfig(), false);
  bearer = await signIn(app);
});
afterAll(async () => {
  await app.close();
  await bare.close();
  await sql.end({timeout: 5});
  await new Promise((resolve) => upstream.close(resolve));
});
beforeEach(() => {
  seen = [];
  answer = {status: 200, body: {}};
});

const autocomplete = (payload: unknown, headers = bearer, server = app) =>
  server.inject({method: 'POST', url: '/api/places/autocomplete', headers, payload: payload as Record<string, unknown>});

describe('address lookup', () => {
  it('passes the typed text to the place search with the key, in GB, and answers only the suggestion fields', async () => {
    answer.body = {
      suggestions: [
        {
          placePrediction: {
            placeId: 'ChIJ-a',
            text: {text: 'Flat 2, 10 Mill Lane, Leeds'},
            structuredFormat: {mainText: {text: 'Flat 2, 10 Mill Lane'}, secondaryText: {text: 'Leeds, UK'}},
            types: ['premise'],
          },
        },
        {queryPrediction: {text: {text: 'not a place'}}},
      ],
    };
    const reply = await autocomplete({input: '10 mill', sessionToken: session});
    expect(reply.statusCode).toBe(200);
    expect(reply.json()).toEqual({suggestions: [{placeId: 'ChIJ-a', mainText: 'Flat 2, 10 Mill Lane', secondaryText: 'Leeds, UK'}]});
    expect(seen).toEqual([
      {
        method: 'POST',
        url: '/v1/places:autocomplete',
        key: KEY,
        body: JSON.stringify({input: '10 mill', sessionToken: session, includedRegionCodes: ['GB']}),
      },
    ]);
  });

  it('reads place details and the reverse geocoding with the key in the query', async () => {
    answer.body = {addressComponents: [{longText: '10', shortText: '10', types: ['street_number']}]};
    const details = await app.inject({method: 'GET', url: `/api/places/details/ChIJ-a?sessionToken=${session}`, headers: bearer});
    expect(details.json()).toEqual({addressComponents: [{longText: '10', types: ['street_number']}]});
    expect(seen[0]!.url).toBe(`/v1/places/ChIJ-a?fields=addressComponents&sessionToken=${session}&key=${KEY}`);

    answer.body = {results: [{address_components: [{long_name: 'Mill Lane', short_name: 'Mill Ln', types: ['route']}], formatted_address: '10 Mill Lane'}]};
    const reverse = await app.inject({method: 'GET', url: '/api/places/reverse-geocode?lat=53.8&lng=-1.55', headers: bearer});
    expect(reverse.json()).toEqual({results: [{address_components: [{long_name: 'Mill Lane', types: ['route']}], formatted_address: '10 Mill Lane'}]});
    expect(seen[1]!.url).toBe(`/maps/api/geocode/json?latlng=53.8%2C-1.55&key=${KEY}`);
  });

  it.each([
    ['no bearer', () => autocomplete({input: 'a', sessionToken: session}, {}), 401, undefined],
    ['no key on the server', async () => autocomplete({input: 'a', sessionToken: session}, await signIn(bare), bare), 503, LOOKUP_NOT_SET_UP],
    ['201 characters', () => autocomplete({input: 'x'.repeat(201), sessionToken: session}), 400, undefined],
    ['a token that is not a UUID', () => autocomplete({input: 'a', sessionToken: 'abc'}), 400, undefined],
    [
      'a place id with a path in it',
      () => app.inject({method: 'GET', url: `/api/places/details/..%2Fv1?sessionToken=${session}`, headers: bearer}),
      400,
      undefined,
    ],
    ['a latitude past 90', () => app.inject({method: 'GET', url: '/api/places/reverse-geocode?lat=91&lng=0', headers: bearer}), 400, undefined],
  ] as const)('refuses %s before asking the service', async (_name, send, status, detail) => {
    const reply = await send();
    expect(reply.statusCode).toBe(status);
    if (detail) expect(reply.json()).toEqual({detail});
    expect(seen).toEqual([]);
  });

  it.each([
    ['an error status', {status: 500, body: {error: 'boom'}}],
    ['a body that is not an object', {status: 200, body: 'text'}],
  ])('answers 502 for %s from the service', async (_name, reply) => {
    answer = reply;
    const result = await autocomplete({input: 'a', sessionToken: session});
    expect(result.statusCode).toBe(502);
    expect(result.json()).toEqual({detail: LOOKUP_FAILED});
  });

  it(`allows ${LOOKUPS_PER_MINUTE} lookups a minute per member`, async () => {
    const member = await signIn(app);
    for (let i = 0; i < LOOKUPS_PER_MINUTE; i++) expect((await autocomplete({input: 'a', sessionToken: session}, member)).statusCode).toBe(200);
    const limited = await autocomplete({input: 'a', sessionToken: session}, member);
    expect(limited.statusCode).toBe(429);
    expect(limited.json()).toEqual({detail: LOOKUPS_LIMITED});
    // Another member has a minute of their own.
    expect((await autocomplete({input: 'a', sessionToken: session}, await signIn(app))).statusCode).toBe(200);
  });
});
