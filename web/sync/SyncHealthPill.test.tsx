import 'fake-indexeddb/auto';
import '../ui/test-setup.ts';
import {act, render, screen, within} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {afterEach, beforeEach, describe, expect, it, vi} from 'vitest';
import {REVIEW_SYNC_CONFLICTS_EVENT, SYNC_NOW_EVENT} from '../auth/syncEvents.ts';
import {enqueueOfflineMutations, replayOfflineQueue} from '../offline/journal.ts';
import {fakeSyncClient, freshOfflineProfile, installWebLocks} from '../offline/journalTestKit.ts';
import {setOfflineOwner} from '../offline/rules/offlineOwner.ts';
import {SHOW_STORAGE_RECOVERY_EVENT} from '../offline/drafts.ts';
import {resetNetworkState, setSyncConnectionState} from '../platform/networkState.ts';
import {reportStorageFailure, resetStorageHealth} from '../platform/storageHealth.ts';
import {ThemeProvider} from '../platform/theme.tsx';
import {SyncControls} from '../app/layout/SyncControls.tsx';
import {SyncHealthPill} from './SyncHealthPill.tsx';

installWebLocks();
const owner = {userId: 'u-1', companyId: 'co-1'};
const SESSION_LABEL = 'Sign-in needs attention. Tap for details.';

beforeEach(async () => {
  vi.stubGlobal(
    'fetch',
    vi.fn(async () => new Response('{}', {status: 200})),
  );
  resetNetworkState({apiBaseUrl: 'http://api.test'});
  localStorage.clear();
  await freshOfflineProfile(owner);
});

afterEach(() => {
  vi.useRealTimers();
  setSyncConnectionState('connecting');
  resetNetworkState();
  resetStorageHealth();
  setOfflineOwner(null);
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const buttonsLayer = () => document.querySelector('[data-sync-buttons]')!;

describe('SyncHealthPill', () => {
  it('asks for attention only after the session has needed sign-in for 5 s, and covers the header buttons meanwhile', async () => {
    vi.useFakeTimers({toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval']});
    setSyncConnectionState('connected');
    render(
      <ThemeProvider>
        <SyncControls />
      </ThemeProvider>,
    );
    await act(async () => setSyncConnectionState('needs-auth'));
    await act(async () => vi.advanceTimersByTime(4_000));
    expect(screen.queryByLabelText(SESSION_LABEL)).toBeNull();
    expect(buttonsLayer().hasAttribute('inert')).toBe(false);

    await act(async () => vi.advanceTimersByTime(1_000));
    expect(screen.getByLabelText(SESSION_LABEL)).toBeInTheDocument();
    expect(buttonsLayer().hasAttribute('inert')).toBe(true);
    expect(buttonsLayer().getAttribute('aria-hidden')).toBe('true');

    // A break in "auth" starts the 5 s again.
    await act(async () => setSyncConnectionState('connected'));
    // The pill fades out; it is gone once its exit has run.
    await vi.waitFor(() => expect(screen.queryByLabelText(SESSION_LABEL)).toBeNull());
    await act(async () => setSyncConnectionState('needs-auth'));
    await act(async () => vi.advanceTimersByTime(4_900));
    expect(screen.queryByLabelText(SESSION_LABEL)).toBeNull();
    vi.useRealTimers();
    await vi.waitFor(() => expect(buttonsLayer().hasAttribute('inert')).toBe(false));
  });

  it('shows the storage text and the recovery panel with no sync button while local saving fails', async () => {
    const user = userEvent.setup();
    setSyncConnectionState('connected');
    vi.spyOn(console, 'error').mockImplementation(() => {});
    render(<SyncHealthPill />);
    expect(screen.queryByRole('button', {name: /Tap for details/})).toBeNull();
    await act(async () => reportStorageFailure(new DOMException('full', 'QuotaExceededError'), 'draft', 'save draft'));
    await user.click(screen.getByRole('button', {name: 'Local saving needs attention. Tap for details.'}));
    const panel = await screen.findByRole('region', {name: 'Storage recovery'});
    expect(within(panel).getByText('This device has no space for the save. Free storage, then retry. Saved work will be retained.')).toBeInTheDocument();
    expect(screen.getByText('Saving needs attention', {selector: 'h2'})).toBeInTheDocument();
    expect(screen.getByRole('button', {name: 'Retry saving'})).toBeInTheDocument();
    expect(screen.queryByRole('button', {name: /Retry connection|Request sync now/})).toBeNull();
  });

  it('opens the recovery panel when a sign-out or restart is refused over unsaved input', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    render(<SyncHealthPill />);
    await act(async () => reportStorageFailure(new DOMException('full', 'QuotaExceededError'), 'draft', 'save draft'));
    expect(screen.queryByRole('region', {name: 'Storage recovery'})).toBeNull();
    act(() => void window.dispatchEvent(new Event(SHOW_STORAGE_RECOVERY_EVENT)));
    expect(await screen.findByRole('region', {name: 'Storage recovery'})).toBeInTheDocument();
  });

  it('stays away for pending work alone, and names a refused batch with its certificate and the ways on', async () => {
    const user = userEvent.setup();
    setSyncConnectionState('connected');
    const local = {id: 'r1', serial_number: '26350-AB', siteAddress: '1 High St', observations: []};
    await enqueueOfflineMutations([
      {table: 'eicr_reports', operation: 'update', data: {id: 'r1', siteAddress: '1 High St'}, base: {...local, siteAddress: 'old'}},
    ]);
    render(<SyncHealthPill />);
    await act(async () => window.dispatchEvent(new Event('offline-mutation-queue-updated')));
    expect(screen.queryByRole('button', {name: /Tap for details/})).toBeNull();

    const fake = fakeSyncClient(owner, () => ({
      type: 'error',
      error: {type: 'app', message: 'Sync conflict at siteAddress. Your saved change is retained for review.'},
    }));
    await act(async () => {
      await replayOfflineQueue(fake.client);
    });
    await user.click(await screen.findByRole('button', {name: 'Saved changes need attention. Tap for details.'}));
    expect(await screen.findByText('Saved changes conflict with the latest values. Compare them and choose which to keep.')).toBeInTheDocument();
    const affected = screen.getByRole('region', {name: 'Affected Certificates'});
    expect(within(affected).getByRole('link').getAttribute('href')).toBe('/eicr/r1');
    // Named from the journal's row: the site address, and the type (no local copy holds the serial number).
    expect(within(affected).getByText('1 High St')).toBeInTheDocument();
    expect(within(affected).getByText('EICR')).toBeInTheDocument();

    const events: string[] = [];
    window.addEventListener(SYNC_NOW_EVENT, () => events.push('sync-now'));
    window.addEventListener(REVIEW_SYNC_CONFLICTS_EVENT, () => events.push('review'));
    await user.click(screen.getByRole('button', {name: 'Request sync now'}));
    expect(screen.getByText('Checking again')).toBeInTheDocument();
    await user.click(screen.getByRole('button', {name: 'Review saved changes'}));
    expect(events).toEqual(['sync-now', 'review']);
    expect(screen.queryByText('Checking again')).toBeNull();
  });
});
