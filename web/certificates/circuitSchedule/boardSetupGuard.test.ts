import {beforeEach, describe, expect, it, vi} from 'vitest';
import {CertificateUploadError} from '../../ai/certificateUploadError.ts';
import type {SyncClient} from '../../sync/syncClient.ts';
import {BOARD_SETUP_WAITING, ensureBoardSetupSaved} from './boardSetupGuard.ts';

const local = vi.hoisted(() => ({pending: true, baseline: null as unknown, save: vi.fn()}));
vi.mock('../../offline/localReports.ts', () => ({
  hasPendingLocalChanges: () => local.pending,
  readReportBaseline: () => Promise.resolve(local.baseline),
}));
vi.mock('../../sync/requestReportSave.ts', () => ({requestReportSave: local.save}));

const client = {} as SyncClient;
const circuits = (n: number) => Array.from({length: n}, (_, i) => ({id: `c${i}`}));
const threePhase12 = {id: 'b1', phaseConfiguration: '3', numWays: 12};

beforeEach(() => {
  local.pending = true;
  local.baseline = null;
  local.save.mockReset().mockResolvedValue('success');
});

describe('ensureBoardSetupSaved', () => {
  it('does nothing when no local change is waiting', async () => {
    local.pending = false;
    await ensureBoardSetupSaved(client, 'r1', {id: 'b1', numWays: 12});
    expect(local.save).not.toHaveBeenCalled();
  });

  it.each([
    ['the saved board is three-phase with the same ways', [threePhase12], {id: 'b1', numWays: 12}],
    ['ways counted from circuits where numWays is absent', [{id: 'b1', phaseConfiguration: '3', circuits: circuits(6)}], {id: 'b1', numWays: 6}],
    ['no ways and no circuits on either side', [{id: 'b1', phaseConfiguration: '3'}], {id: 'b1', circuits: []}],
  ])('needs no save when %s', async (_name, boards, board) => {
    local.baseline = {id: 'r1', boards};
    await ensureBoardSetupSaved(client, 'r1', board);
    expect(local.save).not.toHaveBeenCalled();
  });

  it.each([
    ['no saved copy', null],
    ['the board is not in the saved copy', {id: 'r1', boards: [{...threePhase12, id: 'other'}]}],
    ['the saved board is single phase', {id: 'r1', boards: [{...threePhase12, phaseConfiguration: '1'}]}],
    ['the saved board has other ways', {id: 'r1', boards: [{...threePhase12, numWays: 4}]}],
  ])('saves at once when %s', async (_name, baseline) => {
    local.baseline = baseline;
    await ensureBoardSetupSaved(client, 'r1', {id: 'b1', numWays: 12, circuits: circuits(36)});
    expect(local.save).toHaveBeenCalledWith(client, 'r1', {immediate: true});
  });

  it('lets the photo go on after a stale answer and stops it, retryably, while the save waits', async () => {
    local.save.mockResolvedValueOnce('stale');
    await expect(ensureBoardSetupSaved(client, 'r1', {id: 'b1', numWays: 12})).resolves.toBeUndefined();
    local.save.mockResolvedValueOnce('waiting');
    const error = await ensureBoardSetupSaved(client, 'r1', {id: 'b1', numWays: 12}).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(CertificateUploadError);
    expect(error).toMatchObject({message: BOARD_SETUP_WAITING, retryable: true, restartRequired: false});
    expect(BOARD_SETUP_WAITING).toBe('The board setup is waiting to sync. Check the report save status, then retry this photo.');
  });
});
