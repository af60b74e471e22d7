import '../../ui/test-setup.ts';
import {render, screen, waitFor} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {useRef, useState} from 'react';
import {beforeEach, describe, expect, it, vi} from 'vitest';
import type {PATApplianceRow} from './applianceRows.ts';

// The photos of one appliance row over a stand-in photo store: attaching in
// order, refusing a photo whose row went away, and opening queued photos from
// the device and uploaded ones from the server.
const store = vi.hoisted(() => ({
  attached: 0,
  attach: vi.fn(),
  discard: vi.fn(async (_id: string) => undefined),
  queue: [] as Record<string, unknown>[],
  blob: vi.fn(async (_id: string): Promise<Blob | undefined> => new Blob(['local'], {type: 'image/jpeg'})),
}));
vi.mock('../../offline/photoStore.ts', () => ({
  attachPatAppliancePhoto: store.attach,
  discardPatAppliancePhoto: store.discard,
  getOwnedUploadQueue: async () => store.queue,
  getPhotoBlob: store.blob,
}));
const net = vi.hoisted(() => ({fetch: vi.fn(async (_url: string, _init?: RequestInit) => new Response(new Blob(['server']), {status: 200}))}));
vi.mock('../../auth/useAuthenticatedFetch.ts', () => ({useAuthenticatedFetch: () => net.fetch}));
vi.mock('../../platform/devices.ts', () => ({isNativeCameraAvailable: () => false, captureCameraPhoto: vi.fn(), cameraErrorMessage: String}));

// The viewer stands in with its title, its moves and, where marking up is offered, a save of a marked image.
vi.mock('../eicr/ObservationPhotoViewer.tsx', () => ({
  ObservationPhotoViewer: (props: {
    title: string;
    photoIndex: number;
    photoCount: number;
    onSelectPhoto(i: number): void;
    onClose(): void;
    onSavePhoto?: (image: Blob) => Promise<void>;
  }) => (
    <div data-testid="photo-viewer">
      <p>{`${props.title} ${props.photoIndex + 1} of ${props.photoCount}`}</p>
      <button type="button" onClick={() => props.onSelectPhoto(props.photoIndex + 1)}>
        Next photo
      </button>
      {props.onSavePhoto ? (
        <button type="button" onClick={() => void props.onSavePhoto!(new Blob(['marked'], {type: 'image/jpeg'})).catch(() => undefined)}>
          Save marked photo
        </button>
      ) : null}
    </div>
  ),
}));

const {AppliancePhotosDialog, APPLIANCE_CHANGED, FULL_PHOTO_UNAVAILABLE} = await import('./AppliancePhotosDialog.tsx');

const thumb = (n: number) => `data:image/jpeg;base64,${n}`;

/** The dialog over a row held in state; `vanishAfter` deletes the row once that many photos were written. */
function Harness({initial, locked = false, vanishAfter}: {initial: PATApplianceRow; locked?: boolean; vanishAfter?: number}) {
  const [row, setRow] = useState<PATApplianceRow | null>(initial);
  const live = useRef<PATApplianceRow | null>(initial);
  const writes = useRef(0);
  return (
    <>
      <output data-testid="photos">{JSON.stringify(row?.photos?.map((p) => p.id) ?? null)}</output>
      <AppliancePhotosDialog
        reportId="r1"
        row={row ?? initial}
        locked={locked}
        update={(change) => {
          if (!live.current) return false;
          const next = change(live.current);
          if (next === live.current) return false;
          writes.current++;
          live.current = vanishAfter !== undefined && writes.current >= vanishAfter ? null : next;
          setRow(next);
          return true;
        }}
        close={() => undefined}
        restoreFocus={() => undefined}
      />
    </>
  );
}

beforeEach(() => {
  store.attached = 0;
  store.attach.mockReset();
  store.attach.mockImplementation(async (_report: string, _row: string, _file: Blob) => {
    store.attached++;
    return {id: `p${store.attached}`, thumbnail: thumb(store.attached)};
  });
  store.discard.mockClear();
  store.blob.mockClear();
  store.queue = [];
  net.fetch.mockClear();
  URL.createObjectURL = vi.fn(() => 'blob:shown');
  URL.revokeObjectURL = vi.fn();
});

const files = (n: number) => Array.from({length: n}, (_, i) => new File([`img${i}`], `photo-${i}.jpg`, {type: 'image/jpeg'}));

describe('AppliancePhotosDialog', () => {
  it('adds chosen photos in order and removes one again', async () => {
    const user = userEvent.setup();
    render(<Harness initial={{id: 'a1', description: 'Kettle'}} />);
    expect(screen.getByRole('dialog', {name: 'Kettle'})).toBeInTheDocument();
    expect(screen.getByText('No photos yet')).toBeInTheDocument();
    await user.upload(screen.getByLabelText('Choose appliance photos'), files(3));
    await waitFor(() => expect(screen.getByTestId('photos').textContent).toBe('["p1","p2","p3"]'));
    expect(store.attach.mock.calls.map((c) => [c[0], c[1], (c[2] as File).name])).toEqual([
      ['r1', 'a1', 'photo-0.jpg'],
      ['r1', 'a1', 'photo-1.jpg'],
      ['r1', 'a1', 'photo-2.jpg'],
    ]);
    expect(screen.getByRole('img', {name: 'Photo 2 of Kettle'})).toHaveAttribute('src', thumb(2));
    await user.click(screen.getByRole('button', {name: 'Remove photo 2'}));
    expect(screen.getByTestId('photos').textContent).toBe('["p1","p3"]');
  });

  it('drops a photo whose row went away meanwhile from the device and stops with the reason', async () => {
    const user = userEvent.setup();
    render(<Harness initial={{id: 'a1', applianceId: 'PAT7'}} vanishAfter={1} />);
    await user.upload(screen.getByLabelText('Choose appliance photos'), files(3));
    await screen.findByText(APPLIANCE_CHANGED);
    expect(store.attach).toHaveBeenCalledTimes(2);
    expect(store.discard.mock.calls).toEqual([['p2']]);
  });

  it('shows a locked row its photos and the viewer, but nothing to add, remove or mark up', async () => {
    const user = userEvent.setup();
    render(<Harness initial={{id: 'a1', photos: [{id: 'p1', thumbnail: thumb(1)}]}} locked />);
    expect(screen.getByRole('dialog', {name: 'Appliance'})).toBeInTheDocument();
    expect(screen.queryByRole('button', {name: 'Add photos'})).toBeNull();
    expect(screen.queryByRole('button', {name: 'Camera'})).toBeNull();
    expect(screen.queryByRole('button', {name: 'Remove photo 1'})).toBeNull();
    await user.click(screen.getByRole('button', {name: 'Preview photo 1'}));
    const viewer = await screen.findByTestId('photo-viewer');
    expect(viewer).toHaveTextContent('Appliance photo 1 of 1');
    expect(screen.queryByRole('button', {name: 'Save marked photo'})).toBeNull();
  });

  it('opens a photo still waiting for upload from the device and an uploaded one from the server', async () => {
    const user = userEvent.setup();
    store.queue = [{localId: 'p1', targetType: 'pat-asset', reportId: 'r1', observationId: 'a1'}];
    const row = {
      id: 'a1',
      description: 'Drill',
      photos: [
        {id: 'p1', thumbnail: thumb(1)},
        {id: 'p2', thumbnail: thumb(2)},
      ],
    };
    render(<Harness initial={row} />);
    await user.click(screen.getByRole('button', {name: 'Preview photo 1'}));
    await screen.findByTestId('photo-viewer');
    expect(store.blob).toHaveBeenCalledWith('p1');
    expect(net.fetch).not.toHaveBeenCalled();
    await user.click(screen.getByRole('button', {name: 'Next photo'}));
    await waitFor(() => expect(net.fetch).toHaveBeenCalledTimes(1));
    expect(net.fetch.mock.calls[0]![0]).toMatch(/\/api\/assets\/pat-photo\/r1\/a1\/p2$/);
  });

  it('puts a marked-up photo in the place of the one viewed and closes the viewer', async () => {
    const user = userEvent.setup();
    const row = {
      id: 'a1',
      description: 'Drill',
      photos: [
        {id: 'old1', thumbnail: thumb(1)},
        {id: 'old2', thumbnail: thumb(2)},
      ],
    };
    render(<Harness initial={row} />);
    await user.click(screen.getByRole('button', {name: 'Preview photo 1'}));
    await user.click(await screen.findByRole('button', {name: 'Save marked photo'}));
    await waitFor(() => expect(screen.getByTestId('photos').textContent).toBe('["p1","old2"]'));
    expect(screen.queryByTestId('photo-viewer')).toBeNull();
  });

  it.each([
    ['a refused answer', async () => new Response('', {status: 404}), FULL_PHOTO_UNAVAILABLE],
    ['no connection', async () => Promise.reject(new TypeError('Failed to fetch')), 'Could not load this photo.'],
  ])('tells why an uploaded photo did not open: %s', async (_case, answer, message) => {
    const user = userEvent.setup();
    net.fetch.mockImplementationOnce(answer);
    render(<Harness initial={{id: 'a1', photos: [{id: 'p9', thumbnail: thumb(9)}]}} />);
    await user.click(screen.getByRole('button', {name: 'Preview photo 1'}));
    expect((await screen.findByRole('alert')).textContent).toBe(message);
    expect(screen.queryByTestId('photo-viewer')).toBeNull();
  });
});
