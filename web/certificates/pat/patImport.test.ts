import {describe, expect, it} from 'vitest';
import {formatUploadSize, PatImportError, readPatAnswer, splitTesterFiles, testerOf, uploadTesterFiles} from './patImport.ts';

const MB = 1024 * 1024;

describe('tester exports', () => {
  it('files over 25 MB stay out and are named; the rest keep their order', () => {
    const files = [
      {name: 'a.sss', size: 10 * MB},
      {name: 'b.zip', size: 30 * MB},
      {name: 'c.csv', size: 5 * MB},
    ];
    expect(splitTesterFiles(files)).toEqual({accepted: [files[0], files[2]], error: 'Some files could not be added: b.zip is over 25MB'});
    expect(
      splitTesterFiles([
        {name: 'x', size: 26 * MB},
        {name: 'y', size: 40 * MB},
      ]).error,
    ).toBe('Some files could not be added: x is over 25MB, y is over 25MB');
    expect(splitTesterFiles([{name: 'edge', size: 25 * MB}]).error).toBeNull();
  });

  it.each([
    [1, '1 KB'],
    [1025, '2 KB'],
    [MB - 1, '1024 KB'],
    [MB, '1.0 MB'],
    [10.26 * MB, '10.3 MB'],
  ])('%d bytes read %s', (bytes, text) => expect(formatUploadSize(bytes)).toBe(text));

  it('the tester line names what is known, or says none is chosen', () => {
    expect(testerOf({testInstrument: {manufacturer: 'Seaward', serialNo: 'PT-1', instrumentType: 'Apollo'}})).toMatchObject({
      machineType: 'Apollo',
      line: 'Seaward · S/N PT-1',
    });
    expect(testerOf({})).toMatchObject({machineType: 'Portable Appliance Tester', line: 'No specific tester selected yet'});
  });
});

describe('readPatAnswer', () => {
  it.each([
    [new Response(JSON.stringify({detail: 'This PDF could not be read.'}), {status: 422}), 'This PDF could not be read.', 422],
    [new Response(JSON.stringify({detail: {message: 'Busy'}}), {status: 503}), 'Busy', 503],
    [new Response('<html>', {status: 502}), 'The PAT import could not finish. Try again.', 502],
    [new Response('', {status: 200}), 'The PAT import could not finish. Try again.', 200],
  ])('a refusal reads as its detail (%#)', async (response, message, status) => {
    const error = await readPatAnswer(response).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(PatImportError);
    expect([(error as PatImportError).message, (error as PatImportError).status]).toEqual([message, status]);
  });
});

describe('uploadTesterFiles', () => {
  it('sends the files in order with the tester, and stops at the first refusal with its detail', async () => {
    const seen: [string, string | null][] = [];
    const request = async (_url: string, init?: RequestInit) => {
      const form = init!.body as FormData;
      const name = (form.get('file') as File).name;
      seen.push([name, form.get('machine_type') as string | null]);
      return name === 'bad.sss' ? new Response(JSON.stringify({detail: 'The file is larger than 25 MB.'}), {status: 413}) : Response.json({id: name});
    };
    const tester = testerOf({machineType: 'Apollo 600+'});
    const files = ['a.sss', 'b.csv'].map((n) => new File(['x'], n));
    const progress: number[] = [];
    expect(await uploadTesterFiles(request, '', 'r1', tester, files, (n) => progress.push(n))).toEqual([{id: 'a.sss'}, {id: 'b.csv'}]);
    expect(seen).toEqual([
      ['a.sss', 'Apollo 600+'],
      ['b.csv', 'Apollo 600+'],
    ]);
    expect(progress).toEqual([1, 2]);
    const failing = ['a.sss', 'bad.sss', 'c.sss'].map((n) => new File(['x'], n));
    await expect(uploadTesterFiles(request, '', 'r1', tester, failing, () => undefined)).rejects.toThrow('The file is larger than 25 MB.');
    expect(seen.at(-1)![0]).toBe('bad.sss');
  });
});
