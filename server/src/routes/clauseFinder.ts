import {Readable} from 'node:stream';
import type {FastifyError, FastifyInstance, FastifyRequest} from 'fastify';
import type {Sql} from '../db/pool.ts';
import type {TokenService} from '../auth/tokens.ts';
import {ApiError} from '../http/errors.ts';
import {syncContextFrom, type SyncAuthContext} from '../sync/context.ts';
import {NOTES_TOO_LONG, NOTES_WRONG_TYPE, noteLinesOf, ProviderError, type BuilderLine, type ObservationProvider} from '../ai/builderLines.ts';
import {StreamSlots} from '../ai/streamSlots.ts';
import multipart from '@fastify/multipart';
import {audioContainerOf, MAX_AUDIO_BYTES, TranscriptionError, type Transcriber} from '../ai/transcriber.ts';

export const BUILDER_BUSY = 'Observation Builder is busy.';
export const BUILDER_UNAVAILABLE = 'Observation Builder is temporarily unavailable.';
export const BUILDER_STREAM_FAILED = 'Observation Builder could not continue. Your notes are saved. You can try again.';
export const STREAMS_PER_MEMBER = 2;

/** 50,000 characters of notes, even written as JSON escapes, fit well inside this. */
const NOTES_BODY_LIMIT = 512 * 1024;

declare module 'fastify' {
  interface FastifyRequest {
    builderMember?: SyncAuthContext;
  }
}

export interface ClauseFinderOptions {
  sql: Sql;
  tokens: TokenService;
  provider: ObservationProvider;
  /** Null when no recogniser is configured or installed. */
  transcriber: Transcriber | null;
}

export const TRANSCRIPTION_NOT_CONFIGURED = 'Voice transcription is not configured on this server.';
export const AUDIO_WRONG_TYPE = 'Send a WebM or MP4 recording.';
export const AUDIO_TOO_LARGE = 'This recording is too large. Record a shorter note.';
export const AUDIO_MISSING = 'Send the recording as the field "file".';

/**
 * The Observation Builder's coding service. It reads and writes no report:
 * results reach a report only through the client's form state and the shared
 * mutators, where lock, role and company are enforced. Notes are never logged.
 */
export async function clauseFinderRoutes(app: FastifyInstance, {sql, tokens, provider, transcriber}: ClauseFinderOptions): Promise<void> {
  const slots = new StreamSlots(STREAMS_PER_MEMBER);
  app.log.info({provider: provider.name, transcriber: transcriber?.name ?? 'none'}, '[ClauseFinder] observation provider and transcriber');

  // Refusals of the body itself answer in the Builder's words; the rest goes to the app's handler.
  app.setErrorHandler((error: FastifyError, _request, reply) => {
    if (error.code === 'FST_ERR_CTP_BODY_TOO_LARGE') return reply.code(413).send({detail: NOTES_TOO_LONG});
    if (error.code === 'FST_ERR_CTP_INVALID_JSON_BODY' || error.code === 'FST_ERR_CTP_EMPTY_JSON_BODY') {
      return reply.code(422).send({detail: NOTES_WRONG_TYPE});
    }
    throw error;
  });

  // Who is asking is settled before a byte of the body is read.
  const authenticate = async (request: FastifyRequest) => {
    request.builderMember = await syncContextFrom(request, tokens, null, sql);
  };

  const stream = async (request: FastifyRequest, reply: import('fastify').FastifyReply) => {
    const member = request.builderMember!;
    const lines = noteLinesOf(request.body);
    const release = slots.take(member.sub);
    if (!release) throw new ApiError(429, BUILDER_BUSY);
    const controller = new AbortController();
    reply.raw.once('close', () => {
      controller.abort();
      release();
    });
    let iterator: AsyncIterator<BuilderLine>;
    let first: IteratorResult<BuilderLine>;
    try {
      iterator = provider.observe(lines, controller.signal)[Symbol.asyncIterator]();
      first = await iterator.next();
    } catch (error) {
      release();
      if (!(error instanceof ProviderError)) request.log.error({err: error}, '[ClauseFinder] provider failed before answering');
      throw new ApiError(503, BUILDER_UNAVAILABLE);
    }
    const body = Readable.from(relay(first, iterator, request), {objectMode: false});
    return reply
      .code(200)
      .header('content-type', 'application/x-ndjson; charset=utf-8')
      .header('cache-control', 'no-store')
      .header('x-accel-buffering', 'no')
      .send(body);
  };

  const routeOptions = {bodyLimit: NOTES_BODY_LIMIT, onRequest: authenticate};
  app.post('/api/clause-finder/stream-text', routeOptions, stream);
  app.post('/api/clause-finder/am4/stream-text', routeOptions, stream);

  await app.register(multipart, {limits: {files: 1, fileSize: MAX_AUDIO_BYTES, fields: 4, parts: 5}});
  app.post('/api/clause-finder/transcribe', {bodyLimit: MAX_AUDIO_BYTES + 1024 * 1024, onRequest: authenticate}, async (request) => {
    if (!request.isMultipart()) throw new ApiError(422, AUDIO_MISSING);
    let audio: Buffer | null = null;
    try {
      for await (const part of request.parts()) {
        if (part.type !== 'file') continue;
        const bytes = await part.toBuffer();
        if (part.fieldname === 'file' && audio === null) audio = bytes;
      }
    } catch (error) {
      if ((error as {code?: string}).code === 'FST_REQ_FILE_TOO_LARGE') throw new ApiError(413, AUDIO_TOO_LARGE);
      throw new ApiError(422, AUDIO_MISSING);
    }
    if (!audio || audio.length === 0) throw new ApiError(422, AUDIO_MISSING);
    const container = audioContainerOf(audio);
    if (!container) throw new ApiError(415, AUDIO_WRONG_TYPE);
    if (!transcriber) throw new ApiError(503, TRANSCRIPTION_NOT_CONFIGURED);
    try {
      const member = request.builderMember!;
      const owner = {companyId: member.companyId ?? `member:${member.sub}`, memberId: member.sub};
      // A search is one line, whatever pauses the speaker made.
      return {text: (await transcriber.transcribe(audio, container, owner)).replace(/\s+/g, ' ').trim()};
    } catch (error) {
      if (error instanceof TranscriptionError) throw new ApiError(error.status, error.message);
      request.log.error({err: error}, '[ClauseFinder] transcription failed');
      throw new ApiError(503, 'Voice transcription failed. Please try recording again.');
    }
  });
}

/** Each line as soon as it is made; a failure after the first byte is one error line in the user's words. */
async function* relay(first: IteratorResult<BuilderLine>, iterator: AsyncIterator<BuilderLine>, request: FastifyRequest): AsyncGenerator<string> {
  let current = first;
  try {
    while (!current.done) {
      yield `${JSON.stringify(current.value)}\n`;
      current = await iterator.next();
    }
  } catch (error) {
    if (!(error instanceof ProviderError)) request.log.error({err: error}, '[ClauseFinder] provider failed while answering');
    const message = error instanceof ProviderError && error.message !== BUILDER_UNAVAILABLE ? error.message : BUILDER_STREAM_FAILED;
    yield `${JSON.stringify({type: 'error', message})}\n`;
  } finally {
    await iterator.return?.();
  }
}
