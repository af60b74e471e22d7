import 'fake-indexeddb/auto';
import '../../ui/test-setup.ts';
import {act, fireEvent, render, screen, waitFor} from '@testing-library/react';
import {afterEach, beforeEach, describe, expect, it, vi} from 'vitest';
import {deleteJournalDatabase} from '../../offline/journalTestKit.ts';
import {keyvalTransaction, requestValue} from '../../offline/keyval.ts';
import {getUploadQueue, PENDING_UPLOADS_KEY} from '../../offline/photoStore.ts';
import {setOfflineOwner} from '../../offline/rules/offlineOwner.ts';
import {resetStorageHealth} from '../../platform/storageHealth.ts';

const toasts = vi.hoisted(() => ({success: vi.fn(), error: vi.fn(), info: vi.fn(), warning: vi.fn(), dismiss: vi.fn()}));
vi.mock('../../ui/toast.tsx', () => ({toast: toasts}));
vi.mock('../../auth/AuthProvider.tsx', () => ({useAuth: () => ({user: {id: 'u1', companyId: 'co'}})}));
vi.mock('../../auth/useAuthenticatedFetch.ts', () => ({useAuthenticatedFetch: () => fetch}));

const {CameraCaptureDialog, LightingPhotoAttachments, PHOTO_NOT_SAVED, PHOTO_TOO_LARGE, rotatedFrameSize} = await import('./LightingPhotos.tsx');

const fault = {
  id: 'f1',
  companyId: 'co',
  clientId: 'cl',
  creatorId: 'u1',
  createdAt: 'x',
  logbookId: 'lb',
  reportId: 'v1',
  resultId: 'r1',
  assetId: 'a1',
  details: {failureDate: '', reason: '', safeguards: '', notification: ''},
  photos: [],
};

beforeEach(async () => {
  await deleteJournalDatabase();
  localStorage.removeItem(PENDING_UPLOADS_KEY);
  resetStorageHealth();
  setOfflineOwner({userId: 'u1', companyId: 'co'});
  Object.values(toasts).forEach((f) => f.mockClear());
});
afterEach(() => setOfflineOwner(null));

function pick(file: File) {
  fireEvent.change(screen.getByTestId('photo-file-input'), {target: {files: [file]}});
}

describe('attaching lighting photos', () => {
  it.each([
    ['a 12 MB JPEG', new File([new Uint8Array(12 * 1024 * 1024)], 'big.jpg', {type: 'image/jpeg'}), PHOTO_TOO_LARGE],
    ['a PDF', new File(['%PDF-1.7'], 'report.pdf', {type: 'application/pdf'}), PHOTO_TOO_LARGE],
    ['an image the browser cannot decode', new File(['GIF89a?'], 'old.gif', {type: 'image/gif'}), PHOTO_NOT_SAVED],
  ])('%s is refused and nothing is stored', async (_name, file, message) => {
    const onAttach = vi.fn(async () => undefined);
    render(<LightingPhotoAttachments record={fault} kind="lighting-fault" disabled={false} onAttach={onAttach} />);
    fireEvent.click(screen.getByRole('button', {name: 'Add photo'}));
    pick(file);
    await waitFor(() => expect(toasts.error).toHaveBeenCalledWith(message));
    expect(onAttach).not.toHaveBeenCalled();
    expect(getUploadQueue()).toEqual([]);
    expect(screen.getByRole('dialog', {name: 'Add Photo'})).toBeTruthy();
  });

  it('a JPEG is stored, written to the row and queued for upload with the logbook', async () => {
    const onAttach = vi.fn(async () => undefined);
    render(<LightingPhotoAttachments record={fault} kind="lighting-fault" disabled={false} onAttach={onAttach} />);
    fireEvent.click(screen.getByRole('button', {name: 'Add photo'}));
    pick(new File([new Uint8Array([0xff, 0xd8, 0xff])], 'lamp.jpg', {type: 'image/jpeg'}));
    await waitFor(() => expect(getUploadQueue()).toHaveLength(1));
    const [item] = getUploadQueue();
    expect(item).toMatchObject({observationId: 'f1', targetType: 'lighting-fault', reportId: 'v1', logbookId: 'lb', ownerId: 'u1', companyId: 'co'});
    expect(onAttach).toHaveBeenCalledWith([`local:${item!.localId}`]);
    // The test's IndexedDB hands stored blobs back as plain clones, so the stored entry is read raw.
    const stored = await keyvalTransaction({mode: 'readonly', timeoutMs: 5_000, timeoutMessage: 't', abortMessage: 'a'}, (store) =>
      requestValue(store.get(`photo_${item!.localId}`)),
    );
    expect(stored).toBeTruthy();
  });

  it('a row write that fails leaves nothing queued', async () => {
    const onAttach = vi.fn(async () => {
      throw new Error('Sign in to save changes for your account.');
    });
    render(<LightingPhotoAttachments record={fault} kind="lighting-fault" disabled={false} onAttach={onAttach} />);
    fireEvent.click(screen.getByRole('button', {name: 'Add photo'}));
    pick(new File([new Uint8Array([1])], 'lamp.png', {type: 'image/png'}));
    await waitFor(() => expect(toasts.error).toHaveBeenCalledWith('Sign in to save changes for your account.'));
    expect(getUploadQueue()).toEqual([]);
  });
});

describe('the camera dialog', () => {
  afterEach(() => {
    Reflect.deleteProperty(navigator, 'mediaDevices');
  });

  it('closing while the camera starts leaves no live track', async () => {
    const track = {kind: 'video', readyState: 'live', stop: vi.fn(() => (track.readyState = 'ended')), getCapabilities: () => ({})};
    let grant: (stream: unknown) => void = () => undefined;
    const stream = {getTracks: () => [track], getVideoTracks: () => [track]};
    Object.defineProperty(navigator, 'mediaDevices', {configurable: true, value: {getUserMedia: () => new Promise((resolve) => (grant = resolve))}});
    const {rerender} = render(<CameraCaptureDialog isOpen onOpenChange={() => undefined} onFileSelected={() => undefined} />);
    fireEvent.click(screen.getByRole('button', {name: 'Take Photo'}));
    rerender(<CameraCaptureDialog isOpen={false} onOpenChange={() => undefined} onFileSelected={() => undefined} />);
    await act(async () => grant(stream));
    expect(track.stop).toHaveBeenCalled();
    expect(track.readyState).toBe('ended');
  });

  it.each([
    [0, {width: 1920, height: 1080}],
    [90, {width: 1080, height: 1920}],
    [180, {width: 1920, height: 1080}],
    [270, {width: 1080, height: 1920}],
  ])('a 1920 x 1080 frame turned by %i degrees is drawn on a %j canvas', (rotation, size) => {
    expect(rotatedFrameSize(1920, 1080, rotation)).toEqual(size);
  });
});

describe('photosToRequeue', () => {
  it('queues again only local photos of the company that are neither uploaded nor queued', async () => {
    const {photosToRequeue} = await import('./LightingPhotos.tsx');
    const faults = [
      {...fault, photos: ['local:lost', 'local:queued', 'local:uploaded', '/photos/server.jpg']},
      {...fault, id: 'other-company', companyId: 'co2', photos: ['local:theirs']},
    ];
    const repairs = [
      {
        id: 'rp1',
        companyId: 'co',
        clientId: 'cl',
        creatorId: 'u1',
        createdAt: 'x',
        logbookId: 'lb',
        reportId: null,
        faultId: 'f1',
        assetId: 'a1',
        details: {} as never,
        photos: ['local:lost', 'local:rep'],
      },
    ];
    const resolve = (ref: string) => (ref === 'local:uploaded' ? '/photos/up.jpg' : ref);
    const items = photosToRequeue(faults, repairs, new Set(['queued']), {userId: 'u1', companyId: 'co'}, resolve, 42);
    expect(items).toEqual([
      {localId: 'lost', observationId: 'f1', targetType: 'lighting-fault', reportId: 'v1', logbookId: 'lb', ownerId: 'u1', companyId: 'co', timestamp: 42},
      {localId: 'rep', observationId: 'rp1', targetType: 'lighting-repair', reportId: null, logbookId: 'lb', ownerId: 'u1', companyId: 'co', timestamp: 42},
    ]);
  });
});
