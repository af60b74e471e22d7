import '../ui/test-setup.ts';
import {act, fireEvent, render, screen} from '@testing-library/react';
import {beforeEach, describe, expect, it, vi} from 'vitest';
import {rotateDataUrl} from './rotateImage.ts';
import {ScheduleCropDialog, type CropMode} from './ScheduleCropDialog.tsx';

vi.mock('./rotateImage.ts', () => ({rotateDataUrl: vi.fn()}));
const turn = vi.mocked(rotateDataUrl);

beforeEach(() => {
  turn.mockReset();
  turn.mockImplementation(async (url, degrees) => `${url}@${degrees}`);
  URL.createObjectURL = vi.fn(() => 'blob:board');
  URL.revokeObjectURL = vi.fn();
});

const photo = () => new File([new Uint8Array([0xff, 0xd8, 0xff])], 'board.jpg', {type: 'image/jpeg'});

function open(mode: CropMode, file: File | null) {
  const onOpenChange = vi.fn();
  render(
    <ScheduleCropDialog
      isOpen
      onOpenChange={onOpenChange}
      fileToCrop={file}
      onCropConfirm={vi.fn()}
      mode={mode}
      pdf={{fetch: vi.fn(), url: '/api/pdf-to-images-stream', signedIn: true}}
    />,
  );
  return onOpenChange;
}

const pressEscape = () => fireEvent.keyDown(screen.getByRole('dialog'), {key: 'Escape'});

describe('closing the crop dialog', () => {
  it('asks before throwing away a crop selection, and keeps editing when told to', () => {
    const onOpenChange = open('crop', photo());
    pressEscape();
    expect(screen.getByText('Discard crop selection?')).toBeTruthy();
    expect(screen.getByText('Your current crop selection will be lost if you close now.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', {name: 'Keep editing'}));
    expect(screen.queryByText('Discard crop selection?')).toBeNull();
    expect(onOpenChange).not.toHaveBeenCalled();
    expect(screen.getByText('Crop Your Schedule')).toBeTruthy();

    pressEscape();
    fireEvent.click(screen.getByRole('button', {name: 'Discard & close'}));
    expect(onOpenChange).toHaveBeenCalledExactlyOnceWith(false);
  });

  it.each([
    ['a whole board photo', 'whole_image', photo()],
    ['a crop dialog with nothing loaded', 'crop', null],
  ] as const)('closes %s without asking', (_, mode, file) => {
    const onOpenChange = open(mode, file);
    pressEscape();
    expect(screen.queryByText('Discard crop selection?')).toBeNull();
    expect(onOpenChange).toHaveBeenCalledExactlyOnceWith(false);
  });
});

describe('turning the picture', () => {
  const shown = () => screen.getByAltText('Crop source').getAttribute('src');
  const click = async (name: string) => {
    await act(async () => void fireEvent.click(screen.getByRole('button', {name})));
  };

  it('turns a photo left and right, and leaves it as it was when turning fails', async () => {
    open('crop', photo());
    await click('Rotate Right');
    expect(shown()).toBe('blob:board@90');
    await click('Rotate Left');
    expect(shown()).toBe('blob:board@90@-90');
    turn.mockRejectedValueOnce(new Error('no canvas'));
    await click('Rotate Right');
    expect(shown()).toBe('blob:board@90@-90');
  });

  it('turns every page of a PDF, and going back shows the turned page', async () => {
    const page = (n: number) => ({type: 'page', page_number: n, image_data: `P${n}`, width: 10, height: 20, mime_type: 'image/jpeg'});
    const body = [{type: 'meta', total_pages: 2}, page(1), page(2)].map((line) => JSON.stringify(line)).join('\n') + '\n';
    const fetch = vi.fn(async () => new Response(body));
    render(
      <ScheduleCropDialog
        isOpen
        onOpenChange={vi.fn()}
        fileToCrop={new File(['%PDF-1.7'], 'sheet.pdf', {type: 'application/pdf'})}
        onCropConfirm={vi.fn()}
        pdf={{fetch, url: '/api/pdf-to-images-stream', signedIn: true}}
      />,
    );
    await screen.findByText('1 / 2');
    await click('Rotate Right');
    expect(turn).toHaveBeenCalledTimes(2);
    expect(shown()).toMatch(/P1@90$/);
    await click('Next page');
    expect(shown()).toMatch(/P2@90$/);
    await click('Previous page');
    expect(shown()).toMatch(/P1@90$/);
  });
});
