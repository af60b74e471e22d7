import '../ui/test-setup.ts';
import {act, render, screen} from '@testing-library/react';
import {afterEach, beforeEach, describe, expect, it, vi} from 'vitest';
import {createImportSession, type ImportSessionOptions} from './importSession.ts';
import {ScheduleImportProgress} from './ScheduleImportProgress.tsx';

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date('2026-01-05T09:00:00Z'));
});
afterEach(() => vi.useRealTimers());

const options: ImportSessionOptions = {boardId: 'b1', boardName: 'DB1', uploadType: 'consumer_unit', isThreePhase: true, cropCount: 1};

function show(session = createImportSession(options), extra: {onNewPhoto?: () => void; onReview?: () => void} = {}) {
  const onRetry = vi.fn();
  render(<ScheduleImportProgress session={session} onDismiss={vi.fn()} onRetry={onRetry} {...extra} />);
  return {session, onRetry};
}

const heading = () => screen.getByRole('heading').textContent;

describe('ScheduleImportProgress', () => {
  it('moves a three-phase scan through its stages on the slower clock', () => {
    show();
    expect(heading()).toBe('Prepare your photo');
    expect(screen.getByText('Most scans take 35–50 seconds.')).toBeTruthy();
    // Step by half seconds so each re-render can arm the next timer, as in a page.
    const at = (ms: number) => {
      for (let t = 0; t < ms; t += 500) act(() => void vi.advanceTimersByTime(500));
    };
    at(4_000);
    expect(heading()).toBe('Read the consumer unit');
    at(10_000);
    expect(heading()).toBe('Identify circuit details');
    at(16_000);
    expect(heading()).toBe('Build your circuit schedule');
    at(30_000);
    expect(screen.getByText('This image needs a little longer. We are still working on it.')).toBeTruthy();
  });

  it('jumps to the last stage on the first row', () => {
    const {session} = show();
    act(() => session.addRows(1));
    expect(heading()).toBe('Build your circuit schedule');
    expect(screen.getByText('Adding 1 circuit to the schedule')).toBeTruthy();
    expect(screen.getByText('1 circuit received')).toBeTruthy();
  });

  it('completes with the count and elapsed time', () => {
    const {session} = show(createImportSession({...options, uploadType: 'test_sheets'}), {onReview: vi.fn()});
    act(() => session.complete(1, 'Check circuits matched by sheet order: 1.'));
    expect(heading()).toBe('1 row imported');
    expect(screen.getByText('Built in 1s. Review the extracted details below.')).toBeTruthy();
    expect(screen.getByRole('button', {name: 'Review schedule'})).toBeTruthy();
  });

  it('offers Try again only for a retryable failure', () => {
    const {session} = show(createImportSession(options), {onNewPhoto: vi.fn()});
    act(() => session.fail('Reading consumer-unit photos needs a vision model, which is not configured on this server.', false));
    expect(heading()).toBe('Your schedule could not be imported');
    expect(screen.getByRole('alert').textContent).toContain('needs a vision model');
    expect(screen.getByRole('button', {name: 'Close'})).toBeTruthy();
    expect(screen.getByRole('button', {name: 'Choose another photo'})).toBeTruthy();
    expect(screen.queryByRole('button', {name: 'Try again'})).toBeNull();

    const retry = show(createImportSession(options));
    act(() => retry.session.fail('The upload service is busy. Wait a minute, then try again.', true));
    act(() => screen.getByRole('button', {name: 'Try again'}).click());
    expect(retry.onRetry).toHaveBeenCalledTimes(1);
  });
});
