// Newline-delimited JSON as every streamed answer of the API sends it. Text is
// decoded as a stream, so a character or a line split across chunks comes
// through whole, and a last line without "\n" still counts.

export const INVALID_NDJSON_LINE = 'Invalid JSON line in the streamed answer.';

export interface NdjsonOptions {
  /** Strict readers fail on a line that is not JSON; lenient ones skip it. */
  strict: boolean;
  /** Handles one parsed line, in order; may throw (or reject) to end the read. */
  onLine(line: unknown): void | Promise<void>;
}

export interface NdjsonSplitter {
  /** The complete lines of this piece of text, parsed; the partial rest waits for more. */
  push(text: string): unknown[];
  /** Whatever remained in the buffer, as a last line. */
  end(): unknown[];
}

export function createNdjsonSplitter(strict: boolean): NdjsonSplitter {
  let buffer = '';
  const parse = (pieces: string[]): unknown[] => {
    const lines: unknown[] = [];
    for (const piece of pieces) {
      if (!piece.trim()) continue;
      try {
        lines.push(JSON.parse(piece));
      } catch {
        if (strict) throw new Error(INVALID_NDJSON_LINE);
      }
    }
    return lines;
  };
  return {
    push(text) {
      buffer += text;
      const pieces = buffer.split('\n');
      buffer = pieces.pop() ?? '';
      return parse(pieces);
    },
    end() {
      const rest = buffer;
      buffer = '';
      return parse([rest]);
    },
  };
}

export interface ReadNdjsonOptions extends NdjsonOptions {
  /** Wraps each wait for a chunk (a watchdog race, a silence timer). */
  wait?: <T>(read: Promise<T>) => Promise<T>;
  /** Called after every received chunk, before its lines are handled. */
  onChunk?(): void;
}

/** Reads a whole response body line by line; the reader is released whatever happens. */
export async function readNdjson(body: ReadableStream<Uint8Array>, options: ReadNdjsonOptions): Promise<void> {
  const reader = body.getReader();
  const decoder = new TextDecoder();
  const splitter = createNdjsonSplitter(options.strict);
  const wait = options.wait ?? (<T>(read: Promise<T>) => read);
  try {
    for (;;) {
      const {done, value} = await wait(reader.read());
      if (done) break;
      options.onChunk?.();
      for (const line of splitter.push(decoder.decode(value, {stream: true}))) await options.onLine(line);
    }
    for (const line of splitter.push(decoder.decode())) await options.onLine(line);
    for (const line of splitter.end()) await options.onLine(line);
  } finally {
    reader.cancel().catch(() => undefined);
    reader.releaseLock();
  }
}

/** A body of these text chunks, as a test or a stub endpoint streams it. */
export function ndjsonBody(chunks: readonly string[]): ReadableStream<Uint8Array> {
  const encoder = new TextEncoder();
  return new ReadableStream({
    start(controller) {
      for (const chunk of chunks) controller.enqueue(encoder.encode(chunk));
      controller.close();
    },
  });
}
