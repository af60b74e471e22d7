import {describe, expect, it} from 'vitest';
import {appendDictation} from '../certificates/observations/builder/useBuilderDictation.tsx';
import {NoSpeechError, transcribeBuilderAudio, TRANSCRIPTION_FAILED} from './transcribeBuilderAudio.ts';

const file = new File([new Uint8Array([0x1a, 0x45, 0xdf, 0xa3])], 'command.webm', {type: 'audio/webm'});

describe('transcribeBuilderAudio', () => {
  it('posts the recording as the one field "file" and answers the text trimmed', async () => {
    let sent: RequestInit | undefined;
    let url = '';
    const text = await transcribeBuilderAudio(
      async (u, init) => {
        url = u;
        sent = init;
        return Response.json({text: '  light no RCD \n'});
      },
      'https://api.test',
      file,
    );
    expect(text).toBe('light no RCD');
    expect(url).toBe('https://api.test/api/clause-finder/transcribe');
    expect([...(sent!.body as FormData).keys()]).toEqual(['file']);
  });

  it.each([
    ['a blank text', Response.json({text: '   '}), NoSpeechError],
    ['no text', Response.json({}), NoSpeechError],
    ['a failed answer', Response.json({detail: 'x'}, {status: 503}), Error],
  ])('fails on %s', async (_label, response, kind) => {
    const run = transcribeBuilderAudio(async () => response, '', file);
    await expect(run).rejects.toBeInstanceOf(kind);
    if (kind === Error) await expect(transcribeBuilderAudio(async () => Response.json({}, {status: 500}), '', file)).rejects.toThrow(TRANSCRIPTION_FAILED);
  });
});

describe('appending dictation', () => {
  it.each([
    ['socket cracked', 'light no RCD', true, 'socket cracked\nlight no RCD\n'],
    ['socket cracked\n', 'light no RCD', true, 'socket cracked\nlight no RCD\n'],
    ['', 'light no RCD', true, 'light no RCD\n'],
    ['socket cracked', 'light no', false, 'socket cracked\nlight no'],
  ])('appends to %j', (base, result, finalLine, expected) => {
    expect(appendDictation(base, result, finalLine)).toBe(expected);
  });
});
