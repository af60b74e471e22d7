import '../ui/test-setup.ts';
import {fireEvent, render, screen} from '@testing-library/react';
import {beforeEach, describe, expect, it, vi} from 'vitest';
import {ScheduleCropDialog, type CropMode} from './ScheduleCropDialog.tsx';

beforeEach(() => {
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
