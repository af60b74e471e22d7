import type {FastifyInstance, FastifyRequest} from 'fastify';
import {z} from 'zod';
import type {Sql} from '../db/pool.ts';
import type {TokenService} from '../auth/tokens.ts';
import type {PlacesSettings} from '../config/config.ts';
import {ApiError} from '../http/errors.ts';
import {limitCheck} from '../http/rateLimitStore.ts';
import {syncContextFrom} from '../sync/context.ts';

export const LOOKUP_NOT_SET_UP = 'Address lookup is not set up on this server.';
export const LOOKUP_FAILED = 'Address lookup failed. Try again or enter the address manually.';
export const LOOKUPS_LIMITED = 'Too many address lookups. Please wait a minute.';
export const LOOKUPS_PER_MINUTE = 30;
const UPSTREAM_DEADLINE_MS = 8_000;

export interface PlacesOptions {
  sql: Sql;
  tokens: TokenService;
  /** Null when no key is set: every lookup answers 503. */
  settings: PlacesSettings | null;
  /** Injected in tests. */
  fetchImpl?: typeof fetch;
}

const SESSION_TOKEN = z.string().uuid();
const AutocompleteBody = z.object({input: z.string().max(200), sessionToken: SESSION_TOKEN}).strict();
const PLACE_ID = /^[A-Za-z0-9_-]{1,512}$/;
const COORDINATE = z.coerce.number().finite();

type Json = Record<string, unknown>;
const text = (value: unknown): string => (typeof value === 'string' ? value : '');
const list = (value: unknown): Json[] => (Array.isArray(value) ? value.filter((v): v is Json => !!v && typeof v === 'object') : []);
const types = (value: unknown): string[] => (Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string') : []);

/**
 * The address lookup: the browser asks this server, which adds the service key
 * the browser never sees, and answers only the fields the address field reads.
 * Nothing typed, no place id and no position is logged.
 */
export async function placesRoutes(app: FastifyInstance, {sql, tokens, settings, fetchImpl = fetch}: PlacesOptions): Promise<void> {
  const lookups = limitCheck(app, {name: 'places:member', max: LOOKUPS_PER_MINUTE, windowMs: 60_000});

  const admit = async (request: FastifyRequest): Promise<PlacesSettings> => {
    const member = await syncContextFrom(request, tokens, null, sql);
    if (!settings) throw new ApiError(503, LOOKUP_NOT_SET_UP);
    if (await lookups(request, member.sub)) throw new ApiError(429, LOOKUPS_LIMITED);
    return settings;
  };

  const upstream = async (url: URL, init: RequestInit = {}): Promise<Json> => {
    let answer: Response;
    try {
      answer = await fetchImpl(url, {...init, signal: AbortSignal.timeout(UPSTREAM_DEADLINE_MS), redirect: 'error'});
    } catch {
      throw new ApiError(502, LOOKUP_FAILED);
    }
    if (!answer.ok) throw new ApiError(502, LOOKUP_FAILED);
    const body = (await answer.json().catch(() => null)) as unknown;
    if (!body || typeof body !== 'object') throw new ApiError(502, LOOKUP_FAILED);
    return body as Json;
  };

  app.post('/api/places/autocomplete', {bodyLimit: 4 * 1024}, async (request) => {
    const service = await admit(request);
    const parsed = AutocompleteBody.safeParse(request.body);
    if (!parsed.success) throw new ApiError(400, 'Send the typed text (at most 200 characters) and a session token.');
    const body = await upstream(new URL('/v1/places:autocomplete', service.placesUrl), {
      method: 'POST',
      headers: {'Content-Type': 'application/json', 'X-Goog-Api-Key': service.apiKey},
      body: JSON.stringify({input: parsed.data.input, sessionToken: parsed.data.sessionToken, includedRegionCodes: ['GB']}),
    });
    const suggestions = list(body.suggestions).flatMap((suggestion) => {
      const prediction = suggestion.placePrediction as Json | undefined;
      if (!prediction || !text(prediction.placeId)) return [];
      const format = (prediction.structuredFormat ?? {}) as Json;
      const main = text((format.mainText as Json | undefined)?.text) || text((prediction.text as Json | undefined)?.text);
      return [{placeId: text(prediction.placeId), mainText: main, secondaryText: text((format.secondaryText as Json | undefined)?.text)}];
    });
    return {suggestions};
  });

  app.get<{Params: {placeId: string}; Querystring: {sessionToken?: string}}>('/api/places/details/:placeId', async (request) => {
    const service = await admit(request);
    const token = SESSION_TOKEN.safeParse(request.query.sessionToken);
    if (!PLACE_ID.test(request.params.placeId) || !token.success) throw new ApiError(400, 'Send a place id and a session token.');
    const url = new URL(`/v1/places/${encodeURIComponent(request.params.placeId)}`, service.placesUrl);
    url.searchParams.set('fields', 'addressComponents');
    url.searchParams.set('sessionToken', token.data);
    url.searchParams.set('key', service.apiKey);
    const body = await upstream(url);
    return {addressComponents: list(body.addressComponents).map((c) => ({longText: text(c.longText), types: types(c.types)}))};
  });

  app.get<{Querystring: {lat?: string; lng?: string}}>('/api/places/reverse-geocode', async (request) => {
    const service = await admit(request);
    const lat = COORDINATE.safeParse(request.query.lat);
    const lng = COORDINATE.safeParse(request.query.lng);
    if (!lat.success || !lng.success || Math.abs(lat.data) > 90 || Math.abs(lng.data) > 180) throw new ApiError(400, 'Send a latitude and a longitude.');
    const url = new URL('/maps/api/geocode/json', service.geocodingUrl);
    url.searchParams.set('latlng', `${lat.data},${lng.data}`);
    url.searchParams.set('key', service.apiKey);
    const body = await upstream(url);
    const results = list(body.results).map((result) => ({
      address_components: list(result.address_components).map((c) => ({long_name: text(c.long_name), types: types(c.types)})),
      formatted_address: text(result.formatted_address),
    }));
    return {results};
  });
}
