import {beforeEach, describe, expect, it, vi} from 'vitest';

const toastCalls: unknown[][] = [];
vi.mock('../ui/toast.tsx', () => ({
  toast: {
    loading: (...args: unknown[]) => (toastCalls.push(['loading', ...args]), 't1'),
    success: (...args: unknown[]) => toastCalls.push(['success', ...args]),
    error: (...args: unknown[]) => toastCalls.push(['error', ...args]),
    dismiss: (...args: unknown[]) => toastCalls.push(['dismiss', ...args]),
  },
}));

const {printCertificatePdf} = await import('./printCertificate.ts');
const {NOT_A_PDF} = await import('./pdfSave.ts');

const writes: unknown[] = [];
const desktop = {
  kind: 'desktop-shell' as const,
  bridge: {
    invoke: async (command: string, args?: Record<string, unknown>) => {
      writes.push([command, args]);
      return command === 'plugin:dialog|save' ? '/home/sparky/cert.pdf' : undefined;
    },
  },
};
const pdf = (text = '%PDF-1.7 x') => new Blob([text], {type: 'application/pdf'});

beforeEach(() => {
  toastCalls.length = 0;
  writes.length = 0;
});

describe('printCertificatePdf', () => {
  it('saves the PDF under its name, reports in the loading toast and clears the busy mark', async () => {
    const busy: boolean[] = [];
    const saved = await printCertificatePdf('row', {
      prepare: async () => ({blob: pdf(), filename: '12-High-St-EICR-S1.pdf'}),
      onBusy: (b) => busy.push(b),
      host: desktop,
    });
    expect(saved).toBe(true);
    expect(busy).toEqual([true, false]);
    expect(toastCalls).toEqual([
      ['loading', 'Preparing PDF for download...'],
      ['success', 'PDF saved.', {id: 't1'}],
    ]);
    expect(writes[0]).toEqual(['plugin:dialog|save', expect.objectContaining({options: expect.objectContaining({defaultPath: '12-High-St-EICR-S1.pdf'})})]);
  });

  it.each([
    ['a refusal the user was told of', async () => null, [['dismiss', 't1']]],
    [
      'a missing record',
      async () => {
        throw new Error('Could not find the report data.');
      },
      [['error', 'Failed to prepare PDF.', {id: 't1', description: 'Could not find the report data.'}]],
    ],
    [
      'an error without a message',
      async () => {
        throw new Error('');
      },
      [['error', 'Failed to prepare PDF.', {id: 't1', description: 'Please try again.'}]],
    ],
    [
      'an HTML page answered in place of a PDF',
      async () => ({blob: pdf('<html>'), filename: 'x.pdf'}),
      [['error', 'Failed to prepare PDF.', {id: 't1', description: NOT_A_PDF}]],
    ],
  ])('ends %s with the right toast and saves nothing', async (_name, prepare, calls) => {
    const busy: boolean[] = [];
    expect(await printCertificatePdf('row', {prepare, onBusy: (b) => busy.push(b), host: desktop})).toBe(false);
    expect(toastCalls.slice(1)).toEqual(calls);
    expect(writes).toEqual([]);
    expect(busy).toEqual([true, false]);
  });
});
