import 'fake-indexeddb/auto';
import '../../ui/test-setup.ts';
import {fireEvent, render, screen, waitFor, within} from '@testing-library/react';
import type {ReactElement} from 'react';
import {beforeEach, describe, expect, it, vi} from 'vitest';
import {ReadOnlyProvider} from '../../ui/read-only.tsx';
import {closeKeyval} from '../../offline/keyval.ts';
import {setOfflineOwner} from '../../offline/rules/offlineOwner.ts';
import {getOwnedUploadQueue, readPhotoDrafts} from '../../offline/photoStore.ts';

// Images live in memory here (jsdom's Blob cannot be stored in the fake
// IndexedDB); drafts and the upload queue use the real store.
const images = vi.hoisted(() => new Map<string, Blob>());
let token: string | null = 'token';
vi.mock('../../offline/photoStore.ts', async (original) => ({
  ...(await original<typeof import('../../offline/photoStore.ts')>()),
  makePhotoThumbnail: async (blob: Blob) => blob,
  savePhotoBlob: async (id: string, blob: Blob) => void images.set(id, blob),
  getPhotoBlob: async (id: string) => images.get(id),
  deletePhotoBlob: async (id: string) => void images.delete(id),
}));
vi.mock('../../auth/AuthProvider.tsx', () => ({useAuth: () => ({user: {id: 'u1', companyId: 'co1'}, apiToken: token})}));
vi.mock('../../auth/useAuthenticatedFetch.ts', () => ({useAuthenticatedFetch: () => async () => new Response(new Blob(['x']))}));
vi.mock('../../sync/useSyncQuery.ts', () => ({useSyncQuery: () => [[], {type: 'complete'}], LIST_QUERY_OPTIONS: {}}));
globalThis.URL.createObjectURL ??= () => 'blob:preview';
globalThis.URL.revokeObjectURL ??= () => {};

const {ObservationCommentModal} = await import('./ObservationCommentModal.tsx');

beforeEach(async () => {
  images.clear();
  token = 'token';
  closeKeyval();
  await new Promise<void>((resolve) => {
    const request = indexedDB.deleteDatabase('keyval-store');
    request.onsuccess = request.onerror = request.onblocked = () => resolve();
  });
  localStorage.clear();
  setOfflineOwner({userId: 'u1', companyId: 'co1'});
});

function open(props: Partial<Parameters<typeof ObservationCommentModal>[0]> = {}) {
  const onSubmit = props.onSubmit ?? vi.fn(async () => ({locallySaved: true}));
  const onOpenChange = vi.fn();
  const utils = render(
    <ObservationCommentModal isOpen onOpenChange={onOpenChange} reportId="r1" isEditing={false} recoverPhotoDrafts onSubmit={onSubmit} {...props} />,
  );
  return {...utils, onSubmit, onOpenChange};
}

const dialog = () => screen.findByTestId('observation-dialog');
const photoTiles = () => [...document.querySelectorAll('[data-photo-ref]')].map((e) => e.getAttribute('data-photo-ref'));

async function attachPhoto(d: HTMLElement) {
  const input = within(d).getByLabelText('Take an observation photo');
  fireEvent.change(input, {target: {files: [new File(['jpeg'], 'camera.jpg', {type: 'image/jpeg'})]}});
  await waitFor(() => expect(photoTiles()).toHaveLength(1));
}

describe('ObservationCommentModal photos', () => {
  it('opens blank at C3, and a reopened editor after a reload restores the comment and the photo', async () => {
    const first = open({observation: null, recoverPhotoDrafts: true});
    const d = await dialog();
    expect(within(d).getByRole('tab', {name: 'C3'})).toHaveAttribute('aria-selected', 'true');
    fireEvent.change(within(d).getByPlaceholderText('Describe the observation...'), {target: {value: 'Scorched terminal'}});
    await attachPhoto(d);
    const [ref] = photoTiles();
    expect(ref).toMatch(/^local:/);
    // The page goes away without a discard: the draft stays.
    await waitFor(async () => expect(JSON.stringify(await readDrafts())).toContain('Scorched terminal'));
    first.unmount();

    open({observation: null, recoverPhotoDrafts: true});
    const again = await dialog();
    expect(within(again).getByPlaceholderText('Describe the observation...')).toHaveValue('Scorched terminal');
    expect(photoTiles()).toEqual([ref]);
  });

  it('a save answered locallySaved false stays open with its text and marks the photo as needing attention', async () => {
    const onSubmit = vi.fn(async () => ({locallySaved: false}));
    const {onOpenChange} = open({observation: {code: 'C2', observationText: 'Missing blank'}, onSubmit});
    const d = await dialog();
    await attachPhoto(d);
    fireEvent.click(within(d).getByRole('button', {name: 'Add Observation'}));
    expect(await within(d).findByRole('alert')).toHaveTextContent(
      'Your observation could not be saved on this device. Your photos remain in the editor. Please retry.',
    );
    expect(within(d).getByPlaceholderText('Describe the observation...')).toHaveValue('Missing blank');
    const queue = await getOwnedUploadQueue();
    expect(queue).toHaveLength(1);
    expect(queue[0]).toMatchObject({state: 'needs-attention', lastError: 'Photo link needs attention. Save this observation to link its retained photos.'});
    expect(onSubmit).toHaveBeenCalledWith(expect.objectContaining({photos: [photoTiles()[0]], reportId: 'r1'}));
    expect(onOpenChange).not.toHaveBeenCalled();
    expect(within(d).getByRole('button', {name: 'Add Observation'})).toBeEnabled();
  });

  it('a successful save queues the photo under the observation id and closes', async () => {
    const {onSubmit, onOpenChange} = open({observation: {id: 'obs1', code: 'C2', observationText: 'Missing blank'}, isEditing: true});
    const d = await dialog();
    await attachPhoto(d);
    fireEvent.click(within(d).getByRole('button', {name: 'Update Observation'}));
    await waitFor(() => expect(onOpenChange).toHaveBeenCalledWith(false));
    expect(onSubmit).toHaveBeenCalledTimes(1);
    expect(await getOwnedUploadQueue()).toEqual([expect.objectContaining({observationId: 'obs1', reportId: 'r1', state: 'pending'})]);
    expect(await readDrafts()).toEqual([]);
  });

  it.each([
    ['no session', null, 'r1'],
    ['an unsaved report', 'token', null],
  ])('deleting an uploaded photo with %s says so and keeps the photo', async (_, session, reportId) => {
    token = session;
    const detach = vi.spyOn(globalThis, 'fetch');
    open({
      observation: {id: 'obs1', code: 'C2', observationText: 'x', photos: ['/api/assets/photos/p1.jpg']},
      reportId,
      isEditing: true,
      recoverPhotoDrafts: false,
    });
    const d = await dialog();
    fireEvent.click(within(d).getByRole('button', {name: 'Remove photo'}));
    const confirm = await screen.findByRole('alertdialog');
    fireEvent.click(within(confirm).getByRole('button', {name: 'Delete Photo'}));
    expect(await within(d).findByRole('alert')).toHaveTextContent('Photo deletion needs a saved report and active session.');
    expect(photoTiles()).toEqual(['/api/assets/photos/p1.jpg']);
    expect(detach).not.toHaveBeenCalled();
    detach.mockRestore();
  });

  it('asks before discarding a changed location, closes at once when unchanged, and never loads an unsafe reference', async () => {
    const unchanged = open({
      observation: {id: 'a', code: 'C3', observationText: 'x', photos: ['javascript:alert(1)']},
      isEditing: true,
      recoverPhotoDrafts: false,
    });
    const d = await dialog();
    expect(within(d).getByText('Unreadable photo')).toBeInTheDocument();
    fireEvent.click(within(d).getByRole('button', {name: 'Cancel'}));
    expect(unchanged.onOpenChange).toHaveBeenCalledWith(false);
    unchanged.unmount();

    const changed = open({observation: {id: 'a', code: 'C3', observationText: 'x'}, isEditing: true, recoverPhotoDrafts: false});
    const d2 = await dialog();
    fireEvent.change(within(d2).getByPlaceholderText('e.g., "Kitchen" or "Boiler Room"'), {target: {value: 'Loft'}});
    fireEvent.click(within(d2).getByRole('button', {name: 'Cancel'}));
    expect(await screen.findByText('Discard unsaved changes?')).toBeInTheDocument();
    expect(changed.onOpenChange).not.toHaveBeenCalled();
  });

  it.each([
    ['the readOnly prop', (node: ReactElement) => node, true],
    ['a read-only certificate around it', (node: ReactElement) => <ReadOnlyProvider readOnly>{node}</ReadOnlyProvider>, false],
  ])('on a locked report (%s) it opens with its fields disabled and never saves', async (_, wrap, readOnly) => {
    const onSubmit = vi.fn(async () => ({locallySaved: false}));
    const onOpenChange = vi.fn();
    render(
      wrap(
        <ObservationCommentModal
          isOpen
          onOpenChange={onOpenChange}
          reportId="r1"
          observation={{id: 'obs1', code: 'C2', observationText: 'Missing blank', locationReference: 'Hall', photos: ['/api/assets/photos/p1.jpg']}}
          isEditing
          recoverPhotoDrafts
          readOnly={readOnly}
          onSubmit={onSubmit}
          onDelete={vi.fn()}
        />,
      ),
    );
    const d = await dialog();
    expect(within(d).getByPlaceholderText('Describe the observation...')).toBeDisabled();
    expect(within(d).getByPlaceholderText('e.g., "Kitchen" or "Boiler Room"')).toBeDisabled();
    expect(within(d).getByRole('tab', {name: 'C1'})).toBeDisabled();
    for (const name of ['Update Observation', 'Delete', 'Remove photo', 'Fill from the observation library']) {
      expect(within(d).queryByRole('button', {name})).toBeNull();
    }
    expect(within(d).queryByLabelText('Choose observation photos from pictures or files')).toBeNull();
    fireEvent.submit(d.querySelector('form')!);
    fireEvent.click(within(d.querySelector<HTMLElement>('[data-slot=dialog-footer]')!).getByRole('button', {name: 'Close'}));
    expect(onOpenChange).toHaveBeenCalledWith(false);
    expect(onSubmit).not.toHaveBeenCalled();
    expect(within(d).queryByRole('alert')).toBeNull();
    expect(await readDrafts()).toEqual([]);
  });
});

async function readDrafts(): Promise<unknown[]> {
  return readPhotoDrafts();
}
