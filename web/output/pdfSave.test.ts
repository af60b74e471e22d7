import {afterEach, beforeEach, describe, expect, it, vi} from 'vitest';

const toastCalls: unknown[][] = [];
vi.mock('../ui/toast.tsx', () => ({
  toast: {
    success: (...args: unknown[]) => toastCalls.push(['success', ...args]),
    dismiss: (...args: unknown[]) => toastCalls.push(['dismiss', ...args]),
  },
}));

const {certificatePdfFileName, NOT_A_PDF, safePdfFileName, savePdfFile, savePdfWithToast} = await import('./pdfSave.ts');
type MobileBridge = import('./pdfSave.ts').MobileBridge;

const pdf = () => new Blob(['%PDF-1.5\n%fake body'], {type: 'application/pdf'});

describe('file names', () => {
  it.each([
    ['Flat 2/3: Main St?', 'Flat 2-3- Main St-.pdf'],
    ['report.PDF', 'report.PDF'],
    ['\u0001\u0002\u001f', 'Certificate.pdf'],
    ['Survey. . ', 'Survey.pdf'],
    ['a<b>c|d*e"f\\g', 'a-b-c-d-e-f-g.pdf'],
  ])('%j is saved as %j', (name, safe) => expect(safePdfFileName(name)).toBe(safe));

  it.each([
    ['12 High Street, Leeds, LS1 4AB', 'EICR', '25123-7K', '12-High-Street-Leeds-LS1-4AB-EICR-25123-7K.pdf'],
    ['   ', 'EICR', '25123-7K', 'EICR-25123-7K.pdf'],
    [null, 'EDN', 'id-1', 'EDN-id-1.pdf'],
    ['Flat #3 (rear) & garage', 'ELT', 'S1', 'Flat-3-rear--garage-ELT-S1.pdf'],
    ['A'.repeat(80), 'MW', 'S', `${'A'.repeat(50)}-MW-S.pdf`],
  ])('certificate file name of %j', (site, code, serial, name) => expect(certificatePdfFileName(site, code, serial)).toBe(name));
});

describe('savePdfFile', () => {
  beforeEach(() => {
    toastCalls.length = 0;
  });
  afterEach(() => vi.restoreAllMocks());

  it.each([
    ['an HTML error page answered with 200', new Blob(['<!doctype html><p>Bad gateway</p>'])],
    ['an empty answer', new Blob([])],
  ])('refuses %s and saves nothing', async (_name, blob) => {
    const invoke = vi.fn();
    await expect(savePdfFile(blob, 'x.pdf', {kind: 'desktop-shell', bridge: {invoke}})).rejects.toThrow(NOT_A_PDF);
    expect(invoke).not.toHaveBeenCalled();
  });

  it('desktop shell: asks for a path, then writes the bytes there', async () => {
    const calls: [string, Record<string, unknown> | undefined][] = [];
    const invoke = vi.fn(async (command: string, args?: Record<string, unknown>) => {
      calls.push([command, args]);
      return command === 'plugin:dialog|save' ? '/home/sam/Desktop/site-EICR-1.pdf' : null;
    });
    expect(await savePdfFile(pdf(), 'site:EICR-1', {kind: 'desktop-shell', bridge: {invoke}})).toBe('PDF saved.');
    expect(calls[0]).toEqual([
      'plugin:dialog|save',
      {options: {title: 'Save PDF', defaultPath: 'site-EICR-1.pdf', filters: [{name: 'PDF document', extensions: ['pdf']}]}},
    ]);
    expect(calls[1]![0]).toBe('plugin:fs|write_file');
    expect(calls[1]![1]!.path).toBe('/home/sam/Desktop/site-EICR-1.pdf');
    expect(new TextDecoder().decode(calls[1]![1]!.data as Uint8Array)).toBe('%PDF-1.5\n%fake body');
  });

  it('desktop shell: a cancelled dialog writes nothing and clears the toast', async () => {
    const invoke = vi.fn(async () => null);
    expect(await savePdfWithToast(pdf(), 'a.pdf', 'pending', {kind: 'desktop-shell', bridge: {invoke}})).toBe(false);
    expect(invoke).toHaveBeenCalledTimes(1);
    expect(toastCalls).toEqual([['dismiss', 'pending']]);
  });

  it('desktop shell: a failed write reaches the caller', async () => {
    const invoke = vi.fn(async (command: string) => {
      if (command === 'plugin:fs|write_file') throw new Error('Permission denied');
      return '/read-only/a.pdf';
    });
    await expect(savePdfFile(pdf(), 'a.pdf', {kind: 'desktop-shell', bridge: {invoke}})).rejects.toThrow('Permission denied');
  });

  function mobile(platform: 'android' | 'ios', overrides: Partial<MobileBridge> = {}) {
    const log: string[] = [];
    const bridge: MobileBridge = {
      platform,
      savePdf: vi.fn(async ({filename, data}) => {
        log.push(`savePdf ${filename} ${atob(data).slice(0, 5)}`);
        return {cancelled: false};
      }),
      writeCacheFile: vi.fn(async ({path}) => {
        log.push(`write ${path}`);
        return {uri: `file:///cache/${path}`};
      }),
      deleteCacheFile: vi.fn(async ({path}) => void log.push(`delete ${path}`)),
      share: vi.fn(async () => void log.push('share')),
      ...overrides,
    };
    return {bridge, log};
  }

  it('Android: hands the base64 PDF to the exporter; cancel gives null', async () => {
    const {bridge, log} = mobile('android');
    expect(await savePdfFile(pdf(), 'Site EICR', {kind: 'mobile', bridge})).toBe('PDF saved.');
    expect(log).toEqual(['savePdf Site EICR.pdf %PDF-']);
    const cancelling = mobile('android', {savePdf: async () => ({cancelled: true})});
    expect(await savePdfFile(pdf(), 'x', {kind: 'mobile', bridge: cancelling.bridge})).toBeNull();
  });

  it.each([
    ['shares and then deletes the cached file', undefined, 'PDF exported.'],
    ['treats a cancelled share as a cancel', new Error('Share canceled'), null],
  ])('iOS %s', async (_name, failure, result) => {
    const {bridge, log} = mobile('ios', failure ? {share: async () => Promise.reject(failure)} : {});
    expect(await savePdfFile(pdf(), 'a.pdf', {kind: 'mobile', bridge})).toBe(result);
    expect(log[0]).toMatch(/^write pdf-exports\/[0-9a-f-]{36}\/a\.pdf$/);
    expect(log.at(-1)).toBe(`delete ${log[0]!.slice(6)}`);
  });

  it('iOS: another share failure is thrown, and the cached file is still deleted', async () => {
    const {bridge, log} = mobile('ios', {
      share: async () => Promise.reject(new Error('No activity')),
      deleteCacheFile: vi.fn(async ({path}) => {
        log.push(`delete ${path}`);
        throw new Error('already gone');
      }),
    });
    await expect(savePdfFile(pdf(), 'a.pdf', {kind: 'mobile', bridge})).rejects.toThrow('No activity');
    expect(log.at(-1)).toMatch(/^delete pdf-exports\//);
  });

  it('browser: clicks a hidden download link and revokes the URL after a minute', async () => {
    const timers: [() => void, number | undefined][] = [];
    const realSetTimeout = globalThis.setTimeout;
    vi.spyOn(globalThis, 'setTimeout').mockImplementation(((callback: () => void, delay?: number) => {
      if (delay === 60_000) {
        timers.push([callback, delay]);
        return 0;
      }
      return realSetTimeout(callback, delay);
    }) as typeof setTimeout);
    const created = vi.fn(() => 'blob:kelvanor/1');
    const revoked = vi.fn();
    Object.assign(URL, {createObjectURL: created, revokeObjectURL: revoked});
    const clicks: string[] = [];
    document.addEventListener(
      'click',
      (event) => {
        const link = event.target as HTMLAnchorElement;
        clicks.push(`${link.download} ${link.href}`);
        event.preventDefault();
      },
      {once: true},
    );
    expect(await savePdfWithToast(pdf(), 'Site-EICR-1.pdf', 't1', {kind: 'browser', document})).toBe(true);
    expect(clicks).toEqual(['Site-EICR-1.pdf blob:kelvanor/1']);
    expect(document.querySelector('a[download]')).toBeNull();
    expect(toastCalls).toEqual([['success', 'PDF download started.', {id: 't1'}]]);
    expect(revoked).not.toHaveBeenCalled();
    expect(timers).toHaveLength(1);
    timers[0]![0]();
    expect(revoked).toHaveBeenCalledWith('blob:kelvanor/1');
  });
});
