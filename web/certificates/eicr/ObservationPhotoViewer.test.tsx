import '../../ui/test-setup.ts';
import {fireEvent, render, screen} from '@testing-library/react';
import {describe, expect, it, vi} from 'vitest';
import {ObservationPhotoViewer} from './ObservationPhotoViewer.tsx';

describe('ObservationPhotoViewer', () => {
  it('Escape while marking returns to the photo; a second Escape closes the viewer', () => {
    const onClose = vi.fn();
    render(<ObservationPhotoViewer src="blob:p" photoIndex={0} photoCount={1} onSelectPhoto={vi.fn()} onClose={onClose} onSavePhoto={vi.fn()} />);
    expect(screen.getByText('View the photo or mark an issue.')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', {name: 'Mark up'}));
    expect(screen.getByRole('heading', {name: 'Mark up photo'})).toBeInTheDocument();
    expect(screen.getByText('Loading photo…')).toBeInTheDocument();
    expect(screen.getByRole('button', {name: 'Save photo'})).toBeDisabled();
    expect(screen.queryByRole('button', {name: 'Close preview'})).toBeNull();
    fireEvent.keyDown(document.activeElement ?? document.body, {key: 'Escape'});
    expect(screen.getByRole('heading', {name: 'Observation photo'})).toBeInTheDocument();
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.keyDown(document.activeElement ?? document.body, {key: 'Escape'});
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('moves between photos with the arrow keys and stops at either end', () => {
    const onSelectPhoto = vi.fn();
    render(<ObservationPhotoViewer src="blob:p" photoIndex={2} photoCount={3} onSelectPhoto={onSelectPhoto} onClose={vi.fn()} />);
    expect(screen.getByText('View the attached photo.')).toBeInTheDocument();
    expect(screen.getByRole('status')).toHaveTextContent('3 of 3');
    expect(screen.getByRole('button', {name: 'Next photo'})).toBeDisabled();
    fireEvent.keyDown(window, {key: 'ArrowRight'});
    expect(onSelectPhoto).not.toHaveBeenCalled();
    fireEvent.keyDown(window, {key: 'ArrowLeft', ctrlKey: true});
    expect(onSelectPhoto).not.toHaveBeenCalled();
    fireEvent.keyDown(window, {key: 'ArrowLeft'});
    expect(onSelectPhoto).toHaveBeenCalledWith(1);
  });
});
