import {act, cleanup, render, screen} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {afterEach, beforeEach, describe, expect, it, vi} from 'vitest';

const h = vi.hoisted(() => ({
  toast: {error: vi.fn(), info: vi.fn(), success: vi.fn(), loading: vi.fn(() => 'toast-1')},
  syncSafe: true,
  state: null as null | {status: string},
  start: vi.fn(),
  client: {client: 1},
}));
vi.mock('../../ui/toast.tsx', () => ({toast: h.toast}));
vi.mock('../../platform/networkState.ts', () => ({useIsSyncSafe: () => h.syncSafe}));
vi.mock('../../sync/SyncProvider.tsx', () => ({useOptionalSyncClient: () => h.client}));
vi.mock('../../sync/preloading.ts', () => ({
  getFullCertificateDownload: () => h.state,
  startFullCertificateDownload: h.start,
}));

import {useCertificateDownload} from './CertificateDownload.tsx';

function Harness({companyId = 'c1'}: {companyId?: string | null}) {
  const {entry, dialog} = useCertificateDownload(companyId, 12);
  return (
    <>
      <button type="button" onClick={entry.onSelect}>
        {entry.label}
      </button>
      {dialog}
    </>
  );
}

/** A download whose sets the test moves along. */
function controlledDownload() {
  let onProgress: (p: object) => void = () => undefined;
  let finish!: (value: unknown) => void;
  let fail!: (error: unknown) => void;
  const complete = new Promise((resolve, reject) => {
    finish = resolve;
    fail = reject;
  });
  h.start.mockImplementation((_client, _company, options: {onProgress: (p: object) => void}) => {
    onProgress = options.onProgress;
    h.state = {status: 'running'};
    return {status: 'running', complete};
  });
  const report = (index: number, status: string) => act(() => onProgress({index, total: 3, label: `Set ${index}`, description: `About set ${index}`, status}));
  return {report, finish: (v: unknown) => act(async () => finish(v)), fail: (e: unknown) => act(async () => fail(e))};
}

afterEach(cleanup);
beforeEach(() => {
  vi.clearAllMocks();
  h.syncSafe = true;
  h.state = null;
});

describe('offline certificate download', () => {
  it('asks first, shows progress, survives hiding, and reopens rather than starting twice', async () => {
    const user = userEvent.setup();
    const download = controlledDownload();
    render(<Harness />);
    await user.click(screen.getByRole('button', {name: 'Download certificates'}));
    expect(screen.getByText(/12 certificates will be prepared/)).toBeTruthy();
    await user.click(screen.getByRole('button', {name: 'Continue'}));
    expect(h.start).toHaveBeenCalledTimes(1);
    expect(h.toast.loading).toHaveBeenCalledWith('Downloading certificates...', {
      description: 'Keeping full certificate data available on this device.',
    });
    download.report(1, 'complete');
    download.report(2, 'running');
    expect(screen.getByText('1 of 3 data sets prepared. About set 2', {exact: false})).toBeTruthy();

    // Closing while it runs asks first.
    await user.keyboard('{Escape}');
    expect(screen.getByText('Hide download progress?')).toBeTruthy();
    await user.click(screen.getByRole('button', {name: 'Hide window'}));
    expect(screen.queryByText('Downloading certificates...', {selector: 'h2'})).toBeNull();

    download.report(2, 'complete');
    await user.click(screen.getByRole('button', {name: 'Downloading certificates...'}));
    expect(h.toast.info).toHaveBeenCalledWith('Certificate download is already running.');
    expect(h.start).toHaveBeenCalledTimes(1);
    expect(screen.getByText('2 of 3 data sets prepared.', {exact: false})).toBeTruthy();

    await download.finish({loadedGroups: 3, failed: 0, failedLabels: [], certificateCount: null});
    expect(h.toast.success).toHaveBeenCalledWith('Certificates downloaded for offline use.', {
      id: 'toast-1',
      description: '12 certificates are now available offline.',
    });
    expect(screen.getByRole('button', {name: 'Certificates downloaded', hidden: true})).toBeTruthy();
    expect(screen.getByRole('button', {name: 'Done'})).toBeTruthy();
  });

  it('names the data sets that failed, and a later choice starts anew', async () => {
    const user = userEvent.setup();
    const download = controlledDownload();
    render(<Harness />);
    await user.click(screen.getByRole('button', {name: 'Download certificates'}));
    await user.click(screen.getByRole('button', {name: 'Continue'}));
    h.state = {status: 'failed'};
    await download.fail(Object.assign(new Error('x'), {result: {failedLabels: ['EICR circuits']}}));
    expect(h.toast.error).toHaveBeenCalledWith('Some certificate data could not be downloaded.', {
      id: 'toast-1',
      description: 'EICR circuits',
    });
    expect(screen.getByRole('button', {name: 'Continue'})).toBeTruthy();
    await user.click(screen.getByRole('button', {name: 'Continue'}));
    expect(h.start).toHaveBeenCalledTimes(2);
  });

  it.each([
    [
      'offline',
      (): void => {
        h.syncSafe = false;
      },
      'c1',
      ['error', 'Go online to download certificates.'],
    ],
    ['without a company', (): void => undefined, null, ['error', 'Company data is not ready yet.']],
    [
      'already complete, even offline',
      (): void => {
        h.state = {status: 'complete'};
        h.syncSafe = false;
      },
      'c1',
      ['success', 'Certificates are already downloaded for offline use.'],
    ],
  ] as const)('refuses %s', async (_name, arrange, companyId, [kind, message]) => {
    arrange();
    const user = userEvent.setup();
    render(<Harness companyId={companyId} />);
    await user.click(screen.getAllByRole('button')[0]!);
    expect(h.toast[kind]).toHaveBeenCalledWith(message, ...(kind === 'error' && companyId ? [expect.anything()] : []));
    expect(h.start).not.toHaveBeenCalled();
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});
