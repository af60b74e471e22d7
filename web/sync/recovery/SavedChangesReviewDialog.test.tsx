import 'fake-indexeddb/auto';
import '../../ui/test-setup.ts';
import {act, render, screen, within} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {afterEach, beforeEach, describe, expect, it, vi} from 'vitest';
import {requestSyncConflictReview} from '../../auth/syncEvents.ts';
import {CONFLICT_ARCHIVE_PREFIX, enqueueOfflineMutations, getOfflineQueue, replayOfflineQueue, type JournalSyncClient} from '../../offline/journal.ts';
import {fakeSyncClient, freshOfflineProfile, installWebLocks} from '../../offline/journalTestKit.ts';
import {keyvalTransaction, requestValue} from '../../offline/keyval.ts';
import {setOfflineOwner} from '../../offline/rules/offlineOwner.ts';
import {displayValue, fieldLabel} from './reviewFormat.ts';

let currentClient: JournalSyncClient | null = null;
vi.mock('../SyncProvider.tsx', () => ({useOptionalSyncClient: () => currentClient}));
const {SavedChangesReviewDialog} = await import('./SavedChangesReviewDialog.tsx');

installWebLocks();
const owner = {userId: 'u-1', companyId: 'co-1'};

async function archiveCount(): Promise<number> {
  return keyvalTransaction({mode: 'readonly', timeoutMs: 4_000, timeoutMessage: 't', abortMessage: 'a'}, async (store) => {
    const keys = (await requestValue(store.getAllKeys())) as string[];
    return keys.filter((k) => String(k).startsWith(CONFLICT_ARCHIVE_PREFIX)).length;
  });
}

/** Two reports whose saved site address conflicts with a newer server value; the server takes each on its second try. */
async function twoConflicts() {
  const seen = new Set<string>();
  const fake = fakeSyncClient(owner, (sent) => {
    const id = String(sent.args.operations[0]!.data && (sent.args.operations[0]!.data as {id: string}).id);
    if (seen.has(id)) return {type: 'success'};
    seen.add(id);
    return {type: 'error', error: {type: 'app', message: 'Sync conflict at siteAddress. Your saved change is retained for review.'}};
  });
  for (const id of ['r1', 'r2']) {
    await enqueueOfflineMutations([
      {table: 'eicr_reports', operation: 'update', data: {id, siteAddress: `${id} on this device`}, base: {id, siteAddress: 'Old'}},
    ]);
    fake.rows.set(`eicr_reports:${id}`, {id, siteAddress: `${id} on the other device`});
  }
  await replayOfflineQueue(fake.client);
  expect((await getOfflineQueue()).every((e) => e.conflictedAt !== undefined)).toBe(true);
  currentClient = fake.client;
  return fake;
}

beforeEach(async () => {
  await freshOfflineProfile(owner);
});
afterEach(() => {
  currentClient = null;
  setOfflineOwner(null);
});

describe('SavedChangesReviewDialog', () => {
  it('compares and saves one batch, then discards the other only once the box is ticked, and resolves after the last', async () => {
    const user = userEvent.setup();
    const fake = await twoConflicts();
    const onResolved = vi.fn();
    render(<SavedChangesReviewDialog onResolved={onResolved} />);
    await act(async () => requestSyncConflictReview());
    const dialog = await screen.findByRole('dialog');
    expect(within(dialog).getByRole('heading', {name: 'Review saved changes'})).toBeInTheDocument();
    await vi.waitFor(() => expect(within(dialog).getAllByText('A value changed on another device.')).toHaveLength(2));

    await user.click(within(dialog).getAllByRole('button', {name: 'Compare changes'})[0]!);
    expect(await within(dialog).findByRole('heading', {name: 'Choose which changes to keep'})).toBeInTheDocument();
    const save = within(dialog).getByRole('button', {name: 'Save selected values'});
    expect(save).toBeDisabled();
    expect(within(dialog).getByText('r1 on the other device')).toBeInTheDocument();
    await user.click(within(dialog).getByRole('radio', {name: /Keep this device’s value/}));
    expect(save).toBeEnabled();
    await user.click(save);
    expect(
      await within(dialog).findByText('Another change needs review. Your choices and remaining edits are saved. Check the latest values again.'),
    ).toBeInTheDocument();
    expect(onResolved).not.toHaveBeenCalled();
    const resent = fake.sent[fake.sent.length - 1]!.args.operations[0]!;
    expect(resent.data).toMatchObject({id: 'r1', siteAddress: 'r1 on this device'});

    await user.click(within(dialog).getByRole('button', {name: 'Discard unsynced changes'}));
    expect(await within(dialog).findByRole('heading', {name: 'Discard these unsynced changes?'})).toBeInTheDocument();
    expect(within(dialog).getByText(/This removes all unsynced edits for this certificate from this device/)).toBeInTheDocument();
    const discard = within(dialog).getByRole('button', {name: 'Discard unsynced changes'});
    expect(discard).toBeDisabled();
    await user.click(within(dialog).getByRole('checkbox'));
    await user.click(discard);
    await vi.waitFor(() => expect(onResolved).toHaveBeenCalledTimes(1));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(await getOfflineQueue()).toEqual([]);
    // Both the reviewed and the discarded batch stay on the device as archive records.
    expect(await archiveCount()).toBeGreaterThanOrEqual(2);
  });

  it('says so when nothing needs review', async () => {
    render(<SavedChangesReviewDialog onResolved={() => {}} />);
    await act(async () => requestSyncConflictReview());
    expect(await screen.findByText('No saved changes need review.')).toBeInTheDocument();
    expect(screen.getByText('You can review saved drafts and import a downloaded recovery copy here.')).toBeInTheDocument();
    expect(screen.queryByRole('button', {name: 'Download saved copy'})).toBeNull();
  });
});

describe('review wording', () => {
  it.each([
    ['part8_earthing_arrangements.mainSwitchRcd.breakingCapacityKa', 'Main switch RCD — Breaking capacity (kA)'],
    ['part1_details.installationDetails.occupier', 'Property occupier'],
    ['part7_supply_earthing.supplyProtectiveDevice.ratedCurrent', 'supply Protective Device — rated Current'],
    ['cont_r1', 'cont r1'],
  ])('labels %s as "%s"', (path, label) => {
    expect(fieldLabel(path)).toBe(label);
  });

  it.each([
    [null, 'Empty'],
    ['', 'Empty'],
    [true, 'Yes'],
    [false, 'No'],
    [{a: 1}, '{\n  "a": 1\n}'],
    [0.45, '0.45'],
  ])('shows %o as %j', (value, text) => {
    expect(displayValue(value)).toBe(text);
  });
});
