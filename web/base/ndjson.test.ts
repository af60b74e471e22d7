import {describe, expect, it} from 'vitest';
import {INVALID_NDJSON_LINE, createNdjsonSplitter, ndjsonBody, readNdjson} from './ndjson.ts';

async function readAll(chunks: string[], strict: boolean): Promise<unknown[]> {
  const lines: unknown[] = [];
  await readNdjson(ndjsonBody(chunks), {strict, onLine: (line) => void lines.push(line)});
  return lines;
}

describe('NDJSON framing', () => {
  it('joins a line split across chunks, skips blank lines and keeps a last line without a newline', async () => {
    expect(await readAll(['{"type":"me', 'ta"}\n\n  \n{"type":"data","row":{}}\n{"type":"do', 'ne"}'], true)).toEqual([
      {type: 'meta'},
      {type: 'data', row: {}},
      {type: 'done'},
    ]);
  });

  it('decodes a character split across chunks', async () => {
    const bytes = new TextEncoder().encode('{"t":"mm²"}\n');
    const body = new ReadableStream<Uint8Array>({
      start(controller) {
        controller.enqueue(bytes.slice(0, 9));
        controller.enqueue(bytes.slice(9));
        controller.close();
      },
    });
    const lines: unknown[] = [];
    await readNdjson(body, {strict: true, onLine: (line) => void lines.push(line)});
    expect(lines).toEqual([{t: 'mm²'}]);
  });

  it('fails a strict read on a bad line and skips it when lenient', async () => {
    await expect(readAll(['{"type":"meta"}\nnot json\n'], true)).rejects.toThrow(INVALID_NDJSON_LINE);
    expect(await readAll(['{"type":"meta"}\nnot json\n{"type":"done"}'], false)).toEqual([{type: 'meta'}, {type: 'done'}]);
  });

  it('leaves a partial line in the buffer until the end', () => {
    const splitter = createNdjsonSplitter(true);
    expect(splitter.push('{"a":1}\n{"b"')).toEqual([{a: 1}]);
    expect(splitter.push(':2}')).toEqual([]);
    expect(splitter.end()).toEqual([{b: 2}]);
  });
});
