import {execFileSync} from 'node:child_process';
import {chmodSync, existsSync, mkdtempSync, readFileSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {describe, expect, it} from 'vitest';
import {parseCommands} from '../intake/grammar.ts';
import {createPocketsphinxTranscriber, RecognitionQueue} from './transcriber.ts';

const haveFfmpeg = existsSync('/usr/bin/ffmpeg') && existsSync('/usr/bin/ffprobe');

describe.skipIf(!haveFfmpeg)('offline transcription', () => {
  it('keeps each utterance on its own line, so commands said one after another stay apart', async () => {
    const dir = mkdtempSync(join(tmpdir(), 'kelvanor-transcriber-'));
    // The recogniser prints one line per utterance; this stand-in prints two.
    const recogniser = join(dir, 'recogniser.sh');
    writeFileSync(recogniser, '#!/bin/sh\nprintf "set ze to zero point one four ohms\\n\\nset p f c to one point six k a\\n"\n');
    chmodSync(recogniser, 0o755);
    const clip = join(dir, 'clip.webm');
    execFileSync('/usr/bin/ffmpeg', ['-nostdin', '-loglevel', 'error', '-f', 'lavfi', '-i', 'anullsrc=r=16000:cl=mono', '-t', '1', '-c:a', 'libopus', clip]);
    const transcriber = createPocketsphinxTranscriber(
      {ffmpeg: '/usr/bin/ffmpeg', ffprobe: '/usr/bin/ffprobe', pocketsphinx: recogniser, tempDir: join(dir, 'work')},
      new RecognitionQueue(1, 1),
    );
    const transcript = await transcriber.transcribe(readFileSync(clip), 'webm', {companyId: 'c', memberId: 'm'});
    expect(transcript).toBe('set ze to zero point one four ohms\nset p f c to one point six k a');
    const {changes} = parseCommands({text: transcript, type: 'EICR', context: {activeBoardId: null, boards: []}});
    expect(changes[0]).toMatchObject({field: 'part7_supply_earthing.supplyParameters.externalEarthFaultLoopImpedanceZeOhms', value: '0.14'});
  });
});
