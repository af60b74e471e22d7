import '../../ui/test-setup.ts';
import {act, fireEvent, render, screen} from '@testing-library/react';
import {afterEach, describe, expect, it, vi} from 'vitest';
import {boardOf} from '../../schedules/tools/fixtures.test-support.ts';
import {BoardPhotoTypeDialog, GUIDE_ADVANCE_MS, type BoardPhotoView} from './BoardPhotoTypeDialog.tsx';

afterEach(() => vi.useRealTimers());

function dialogAt(view: BoardPhotoView) {
  const onViewChange = vi.fn();
  const board = boardOf('db1', [{circuitNumber: '1', description: 'Sockets'}], {phaseConfiguration: '1'});
  render(
    <BoardPhotoTypeDialog
      view={view}
      onViewChange={onViewChange}
      onFileSelected={() => undefined}
      onCancel={() => undefined}
      board={board}
      onSaveSetup={async () => ({locallySaved: true})}
    />,
  );
  return onViewChange;
}

describe('BoardPhotoTypeDialog row photos', () => {
  it.each<[BoardPhotoView, string, BoardPhotoView]>([
    ['single_guide', 'Dual Board?', 'split_guide'],
    ['consumer_unit', 'Dual Board?', 'split_guide'],
    ['split_guide', 'Skip', 'split_top'],
    ['split_top', 'Back', 'consumer_unit'],
    ['split_bottom', 'Back', 'split_top'],
  ])('%s: %s opens %s', (view, button, next) => {
    const onViewChange = dialogAt(view);
    fireEvent.click(screen.getByRole('button', {name: button}));
    expect(onViewChange).toHaveBeenLastCalledWith(next);
  });

  it('moves on from the row guide to the top row by itself after 3 s', () => {
    vi.useFakeTimers();
    const onViewChange = dialogAt('split_guide');
    act(() => vi.advanceTimersByTime(GUIDE_ADVANCE_MS - 1));
    expect(onViewChange).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(onViewChange).toHaveBeenCalledWith('split_top');
  });

  it('asks for the bottom row with the camera first and the board-photo tip', () => {
    dialogAt('split_bottom');
    expect(screen.getByText('Row 2 of 2 · Take or choose a photo of the bottom row.')).toBeTruthy();
    expect(screen.getByText('Use flash for a clear photo with readable labels.')).toBeTruthy();
    expect(document.activeElement?.textContent).toMatch(/Take Photo/);
  });
});
