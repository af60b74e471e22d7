import './test-setup.ts';
import {act, render, screen, waitFor} from '@testing-library/react';
import {afterEach, beforeEach, describe, expect, it, vi} from 'vitest';
import {toast as sonnerToast} from 'sonner';
import {HAPTIC_PATTERNS, toVibrationPattern} from './haptics.ts';
import {toast} from './toast.tsx';
import {Toaster} from './toaster.tsx';

const visibleToasts = () => document.querySelectorAll('[data-sonner-toast][data-visible="true"]');
const toastById = (text: string) => screen.getByText(text).closest('[data-sonner-toast]');

beforeEach(() => {
  render(<Toaster />);
});

afterEach(async () => {
  act(() => toast.dismiss());
  Reflect.deleteProperty(navigator, 'vibrate');
  vi.restoreAllMocks();
});

describe('toast host', () => {
  it('shows at most two toasts at once', async () => {
    act(() => {
      toast.message('First');
      toast.message('Second');
      toast.message('Third');
    });
    await screen.findByText('Third');
    expect(visibleToasts()).toHaveLength(2);
  });
});

describe('toast', () => {
  it('replaces a progress toast in place with the result, clearing its spinner and infinite duration', async () => {
    act(() => void toast.loading('Generating PDF...', {id: 'pdf'}));
    const progress = await screen.findByText('Generating PDF...');
    expect(progress.closest('[data-sonner-toast]')?.querySelector('.toast-loading-icon')).not.toBeNull();
    act(() => void toast.success('PDF saved', {id: 'pdf'}));
    await screen.findByText('PDF saved');
    const result = toastById('PDF saved');
    expect(result?.getAttribute('data-type')).toBe('success');
    expect(result?.querySelector('.toast-loading-icon')).toBeNull();
    expect(result?.querySelector('.t-success-check')).not.toBeNull();
    expect(document.querySelectorAll('[data-sonner-toast]')).toHaveLength(1);
  });

  it('keeps a progress toast the user closed hidden until its result arrives', async () => {
    const onDismiss = vi.fn();
    let id: string | number = '';
    act(() => void (id = toast.loading('Uploading 1 of 3', {id: 'upload', onDismiss})));
    expect(id).toBe('upload');
    await screen.findByText('Uploading 1 of 3');
    act(() => toast.dismiss('upload'));
    await waitFor(() => expect(screen.queryByText('Uploading 1 of 3')).toBeNull());
    expect(onDismiss).toHaveBeenCalledOnce();
    let again: string | number = '';
    act(() => void (again = toast.loading('Uploading 2 of 3', {id: 'upload'})));
    expect(again).toBe('upload');
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(screen.queryByText('Uploading 2 of 3')).toBeNull();
    act(() => void toast.success('Uploaded', {id: 'upload'}));
    await screen.findByText('Uploaded');
    // The registry entry ended with the result: a new progress toast shows again.
    act(() => void toast.loading('Uploading again', {id: 'upload'}));
    await screen.findByText('Uploading again');
  });

  it('lets a result keep the duration its caller gives, and clears it otherwise', () => {
    const success = vi.spyOn(sonnerToast, 'success');
    act(() => void toast.loading('Saving', {id: 'save'}));
    act(() => void toast.success('Saved', {id: 'save', duration: 10_000}));
    expect(success).toHaveBeenLastCalledWith('Saved', {icon: undefined, duration: 10_000, id: 'save'});
    act(() => void toast.loading('Saving', {id: 'save'}));
    act(() => void toast.success('Saved', {id: 'save'}));
    const options = success.mock.lastCall?.[1];
    expect(options && 'duration' in options && options.duration).toBeUndefined();
    expect(options && 'icon' in options).toBe(true);
    // Without a registered progress toast the options pass unchanged.
    act(() => void toast.success('Other', {id: 'other'}));
    expect(success).toHaveBeenLastCalledWith('Other', {id: 'other'});
  });

  it('gives loading toasts without an id a fresh id each time', async () => {
    let first: string | number = '';
    let second: string | number = '';
    act(() => {
      first = toast.loading('One');
      second = toast.loading('Two');
    });
    expect(first).not.toBe(second);
    await screen.findByText('Two');
  });

  it.each([
    {kind: 'success', call: () => toast.success('ok'), pattern: [30, 60, 40]},
    {kind: 'error', call: () => toast.error('no'), pattern: [40, 40, 40, 40, 40]},
    {kind: 'warning', call: () => toast.warning('hm'), pattern: [80, 80, 50]},
    {kind: 'info', call: () => toast.info('fyi'), pattern: [40]},
    {kind: 'message', call: () => toast.message('plain'), pattern: null},
    {kind: 'loading', call: () => toast.loading('wait'), pattern: null},
  ])('$kind vibrates $pattern', ({call, pattern}) => {
    const vibrate = vi.fn(() => true);
    Object.defineProperty(navigator, 'vibrate', {value: vibrate, configurable: true});
    act(() => void call());
    if (pattern) expect(vibrate).toHaveBeenCalledExactlyOnceWith(pattern);
    else expect(vibrate).not.toHaveBeenCalled();
  });

  it('shows the toast when vibration is missing or refused', async () => {
    act(() => void toast.warning('No vibration here'));
    await screen.findByText('No vibration here');
    Object.defineProperty(navigator, 'vibrate', {
      value: () => {
        throw new Error('blocked');
      },
      configurable: true,
    });
    act(() => void toast.error('Refused vibration'));
    await screen.findByText('Refused vibration');
  });

  it('turns a leading pause into a zero-length first pulse', () => {
    expect(toVibrationPattern([{duration: 20, intensity: 1, delay: 15}])).toEqual([0, 15, 20]);
    expect(toVibrationPattern(HAPTIC_PATTERNS.error)).toEqual([40, 40, 40, 40, 40]);
  });
});
