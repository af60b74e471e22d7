import 'fake-indexeddb/auto';
import '../../ui/test-setup.ts';
import {act, render, screen} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {afterEach, beforeEach, describe, expect, it, vi} from 'vitest';
import {commitRecoveryDraft, getRecoverySnapshot, ownedRecoveryDrafts, recoveryDraftsNeedingReview} from '../../offline/drafts.ts';
import {enqueueOfflineMutations} from '../../offline/journal.ts';
import {freshOfflineProfile, installWebLocks} from '../../offline/journalTestKit.ts';
import {setOfflineOwner} from '../../offline/rules/offlineOwner.ts';
import {RECOVERY_COPY_FORMAT} from '../../offline/rules/recoveryCopyFormat.ts';
import {getStorageHealth, recoverStorage, reportStorageFailure, resetStorageHealth} from '../../platform/storageHealth.ts';
import {MAX_IMPORT_BYTES, StorageRecoveryPanel} from './StorageRecoveryPanel.tsx';
import {configureLiveChat, useLiveChat} from '../../platform/liveChat.ts';
import {renderHook} from '@testing-library/react';

installWebLocks();
const owner = {userId: 'u-1', companyId: 'co-1'};
const report = {id: 'r1', serial_number: '26350-AB', observations: []};

function copyFile(drafts: unknown[]): File {
  const copy = {
    format: RECOVERY_COPY_FORMAT,
    owner,
    drafts,
    mutations: [],
    assets: [],
    pendingUploads: [],
    omissions: ['Photo local:p9 could not be included. Keep Kelvanor open.'],
  };
  return new File([JSON.stringify(copy)], 'kelvanor-recovery.json', {type: 'application/json'});
}

const storedDraft = {
  key: JSON.stringify(['u-1', 'co-1', 'r1', 'elsewhere']),
  version: 1,
  owner,
  reportId: 'r1',
  revision: 'rev-1',
  editedAt: 1,
  lineage: 'l1',
  payload: {...report, siteAddress: 'From the other laptop'},
  baseline: null,
  metadata: {},
  pending: true,
  reviewRequired: false,
};

/** A draft commit while IndexedDB refuses every write: the input stays in memory as unsaved. */
async function failingWrite(doc: Record<string, unknown>) {
  const full = vi.spyOn(IDBObjectStore.prototype, 'put').mockImplementation(() => {
    throw Object.assign(new Error('The quota has been exceeded.'), {name: 'QuotaExceededError'});
  });
  try {
    await expect(commitRecoveryDraft(doc, {}, report)).rejects.toThrow('quota');
  } finally {
    full.mockRestore();
  }
}

beforeEach(async () => {
  await freshOfflineProfile(owner);
});
afterEach(() => {
  resetStorageHealth();
  setOfflineOwner(null);
  vi.restoreAllMocks();
});

describe('StorageRecoveryPanel', () => {
  it('previews an imported copy before writing anything, writes nothing on cancel and keeps it for review on retain', async () => {
    const user = userEvent.setup();
    render(<StorageRecoveryPanel embedded />);
    expect(screen.getByText('Import a downloaded recovery copy to restore saved drafts.')).toBeInTheDocument();
    const chooser = screen.getByLabelText('Choose recovery copy');

    await user.upload(chooser, copyFile([storedDraft]));
    expect(
      await screen.findByText(
        'This copy contains 1 drafts and 0 photos. Copies will be retained for review; saved mutations will not be replayed automatically.',
      ),
    ).toBeInTheDocument();
    expect(screen.getByText('Photo local:p9 could not be included. Keep Kelvanor open.')).toBeInTheDocument();
    await user.click(screen.getByRole('button', {name: 'Cancel import'}));
    expect(ownedRecoveryDrafts()).toEqual([]);

    await user.upload(chooser, copyFile([storedDraft]));
    await user.click(await screen.findByRole('button', {name: 'Retain copies for review'}));
    expect(await screen.findByText('Recovery copies retained. Review them before editing the certificate.')).toBeInTheDocument();
    expect(recoveryDraftsNeedingReview().map((d) => d.payload.siteAddress)).toEqual(['From the other laptop']);
    // The imported copy now waits in the review list of the same panel.
    expect(await screen.findByText('Copy awaiting review')).toBeInTheDocument();
    expect(screen.getByRole('group', {name: 'Draft recovery for certificate 26350-AB'})).toBeInTheDocument();
  });

  it('refuses a file that is too large or not a recovery copy of this account', async () => {
    const user = userEvent.setup();
    render(<StorageRecoveryPanel embedded />);
    const huge = new File(['x'], 'big.json', {type: 'application/json'});
    Object.defineProperty(huge, 'size', {value: MAX_IMPORT_BYTES + 1});
    await user.upload(screen.getByLabelText('Choose recovery copy'), huge);
    expect(await screen.findByText('This recovery copy is too large.')).toBeInTheDocument();
    const foreign = new File([JSON.stringify({format: RECOVERY_COPY_FORMAT, owner: {userId: 'u-9', companyId: 'co-1'}})], 'x.json');
    await user.upload(screen.getByLabelText('Choose recovery copy'), foreign);
    expect(await screen.findByText('Choose a Kelvanor recovery copy for your current account and company.')).toBeInTheDocument();
    expect(screen.queryByRole('button', {name: 'Retain copies for review'})).toBeNull();
  });

  it('while storage fails: explains the reason, lists what is not saved, and discards unsaved input only from the snapshot it showed', async () => {
    const user = userEvent.setup();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await failingWrite({...report, siteAddress: 'Typed'});
    await act(async () => reportStorageFailure(new DOMException('The quota has been exceeded.', 'QuotaExceededError'), 'draft', 'save draft'));
    render(<StorageRecoveryPanel embedded />);
    expect(screen.getByRole('region', {name: 'Storage recovery'})).toBeInTheDocument();
    expect(screen.getByText('Keep Kelvanor open. Your latest input is retained here until it can be saved or recovered.')).toBeInTheDocument();
    expect(screen.getByText(/1 drafts and 0 media writes have not been saved\. Failed operation: save draft\./)).toBeInTheDocument();
    expect(screen.getByText('Certificate 26350-AB — Not saved on this device')).toBeInTheDocument();
    // Input held only in memory is lost with the page, so its download comes first.
    const labels = screen.getAllByRole('button').map((b) => b.textContent);
    expect(labels.indexOf('Download recovery copy')).toBeLessThan(labels.indexOf('Retry saving'));
    // Refreshing would lose the input, so it is not offered.
    expect(screen.queryByRole('button', {name: 'Refresh safely'})).toBeNull();

    await user.click(screen.getByRole('button', {name: 'Discard unsaved changes…'}));
    expect(
      screen.getByText(
        'This will discard 1 unsaved draft edits and 0 unsaved media writes, then refresh. Older committed drafts and queued changes are retained.',
      ),
    ).toBeInTheDocument();
    // New input after the question was shown (held in memory, storage being paused): the shown snapshot no longer holds, nothing is dropped.
    await act(async () => void (await commitRecoveryDraft({...report, siteAddress: 'Typed more'}, {}, report)));
    await user.click(screen.getByRole('button', {name: 'Discard these unsaved changes and refresh'}));
    expect(await screen.findByText('The work changed or belongs to another account. Review it again before discarding.')).toBeInTheDocument();
    expect(getRecoverySnapshot().unsaved).toHaveLength(1);
  });

  it('keeps the panel and the pause while the journal still cannot write, and lifts them once it can', async () => {
    const user = userEvent.setup();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    // Only the journal's store refuses writes; the draft store keeps working.
    const put = IDBObjectStore.prototype.put;
    const journalFull = vi.spyOn(IDBObjectStore.prototype, 'put').mockImplementation(function (this: IDBObjectStore, ...args) {
      if (this.name === 'keyval') throw Object.assign(new Error('The quota has been exceeded.'), {name: 'QuotaExceededError'});
      return put.apply(this, args);
    });
    await act(async () => {
      await expect(enqueueOfflineMutations([{table: 'client', operation: 'insert', data: {id: 'c1'}, base: null}])).rejects.toThrow('quota');
    });
    expect(getStorageHealth()).toMatchObject({status: 'unhealthy', source: 'journal', reason: 'quota'});
    render(<StorageRecoveryPanel embedded />);

    await user.click(screen.getByRole('button', {name: 'Retry saving'}));
    expect(await screen.findByText('Storage is still unavailable. Keep Kelvanor open and download your recovery copy.')).toBeInTheDocument();
    expect(screen.getByRole('region', {name: 'Storage recovery'})).toBeInTheDocument();
    expect(getStorageHealth().status).toBe('unhealthy');

    journalFull.mockRestore();
    await user.click(await screen.findByRole('button', {name: 'Retry saving'}));
    expect(await screen.findByText('Storage is ready. Your latest changes are saved on this device.')).toBeInTheDocument();
    expect(screen.queryByRole('region', {name: 'Storage recovery'})).toBeNull();
    expect(getStorageHealth().status).toBe('healthy');
  });

  it('keeps storage paused when the account changes while a recovery checks the journal', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await act(async () => reportStorageFailure(new DOMException('full', 'QuotaExceededError'), 'journal', 'commit mutation journal'));
    const put = IDBObjectStore.prototype.put;
    vi.spyOn(IDBObjectStore.prototype, 'put').mockImplementation(function (this: IDBObjectStore, ...args) {
      if (this.name === 'keyval') setOfflineOwner({userId: 'u-2', companyId: 'co-1'});
      return put.apply(this, args);
    });
    await expect(recoverStorage()).resolves.toBe(false);
    expect(getStorageHealth().status).toBe('unhealthy');
  });

  it('offers "Contact support" only with a configured chat, and opens it', async () => {
    const user = userEvent.setup();
    configureLiveChat(null);
    const {unmount} = render(<StorageRecoveryPanel embedded />);
    expect(screen.queryByRole('button', {name: 'Contact support'})).toBeNull();
    unmount();
    configureLiveChat('https://chat.vendor.example/k');
    render(<StorageRecoveryPanel embedded />);
    const chat = renderHook(() => useLiveChat());
    await user.click(screen.getByRole('button', {name: 'Contact support'}));
    expect(chat.result.current).toMatchObject({open: true, started: true});
    configureLiveChat(null);
  });
});
