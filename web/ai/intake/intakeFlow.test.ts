import {describe, expect, it} from 'vitest';
import {
  acceptedUpload,
  buildIntakeContext,
  buildIntakeForm,
  FILE_TOO_LARGE,
  FILE_TYPE_REFUSED,
  MAX_UPLOAD_BYTES,
  pilotraAvailability,
  uploadError,
} from './intakeFlow.ts';

const ready = {id: 'r1', clientId: 'c1', siteAddress: '1 High St', certificateRevision: 'AM4'};

describe('pilotraAvailability', () => {
  it.each([
    ['no client and no site', {...ready, clientId: ' ', siteAddress: ''}, 'r1', 'saved', 'Assign a client and add a site address to use Pilotra.'],
    ['no client', {...ready, clientId: null}, 'r1', 'saved', 'Assign a client to use Pilotra.'],
    ['a blank site', {...ready, siteAddress: '   '}, 'r1', 'saved', 'Add a site address to use Pilotra.'],
    ['offline', ready, 'r1', 'offline', 'Connect to the internet and let this report sync to use Pilotra.'],
    ['a failed save', ready, 'r1', 'error', 'This report could not be saved. Check your connection and let it sync before using Pilotra.'],
    ['a save under way', ready, 'r1', 'writing', 'Wait for this report to finish saving before using Pilotra.'],
    ['a report without an id', {...ready, id: undefined}, 'r1', 'saved', 'Wait for this report to finish saving before using Pilotra.'],
    ['another report id', ready, 'r2', 'idle', 'Wait for this report to finish saving before using Pilotra.'],
    ['a saved report', ready, 'r1', 'saved', null],
    ['an idle report', ready, 'r1', 'idle', null],
  ])('%s', (_label, report, reportId, status, expected) => {
    expect(pilotraAvailability(report, reportId, status)).toBe(expected);
  });
});

describe('upload checks', () => {
  it.each([
    ['report.PDF', '', true],
    ['photo.heic', 'image/heic', false],
    ['photo.jpg', 'image/jpeg', true],
    ['clip', 'audio/ogg', true],
    ['clip.webm', 'audio/webm;codecs=opus', false],
    ['notes.txt', '', false],
    ['voice.M4A', '', true],
  ])('%s (%j) accepted: %s', (name, type, accepted) => {
    expect(acceptedUpload({name, type})).toBe(accepted);
  });

  it('checks the chosen files as a whole, types before sizes', () => {
    const pdf = {name: 'a.pdf', type: 'application/pdf', size: 10};
    const big = {name: 'b.pdf', type: 'application/pdf', size: MAX_UPLOAD_BYTES + 1};
    const heic = {name: 'c.heic', type: 'image/heic', size: MAX_UPLOAD_BYTES + 1};
    expect(uploadError([pdf, {...pdf, size: MAX_UPLOAD_BYTES}])).toBeNull();
    expect(uploadError([pdf, big])).toBe(FILE_TOO_LARGE);
    expect(uploadError([pdf, pdf, heic])).toBe(FILE_TYPE_REFUSED);
  });
});

describe('what goes with an input', () => {
  it('builds the context from the boards and the members in their order', () => {
    const report = {
      boards: [
        {id: 'b1', designation: null, circuits: [{circuitNumber: 1}, {circuitNumber: '2'}, {}]},
        {id: '', circuits: []},
      ],
    };
    expect(buildIntakeContext(report, '', undefined, 'COC')).toEqual({
      certificateType: 'COC',
      activeBoardId: null,
      boards: [{id: 'b1', designation: '', circuits: ['1', '2', '']}],
    });
    expect(Object.keys(buildIntakeContext(report, 'b1', ['o2', 'o1']))).toEqual(['observationOrder', 'activeBoardId', 'boards']);
  });

  it('sends the members in order, with an empty text beside a file', () => {
    const file = new File(['%PDF'], 'old.pdf', {type: 'application/pdf'});
    const form = buildIntakeForm({activeBoardId: null, boards: []}, file, true);
    expect([...form.keys()]).toEqual(['revision', 'text', 'context', 'file', 'replaceExisting']);
    expect([form.get('revision'), form.get('text'), form.get('replaceExisting'), (form.get('file') as File).name]).toEqual(['AM4', '', 'true', 'old.pdf']);
  });
});
