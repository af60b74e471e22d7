import '../../ui/test-setup.ts';
import {fireEvent, render, screen} from '@testing-library/react';
import {describe, expect, it, vi} from 'vitest';
import {PilotraVoiceButton, voiceStatusText, type PilotraVoiceButtonProps} from './PilotraVoiceButton.tsx';

type Session = PilotraVoiceButtonProps['session'];

function session(patch: Partial<Session> = {}): Session {
  return {
    voiceState: 'ready',
    busy: false,
    stopping: false,
    progress: '',
    feedback: null,
    voiceError: '',
    queuedVoiceCount: 0,
    microphone: {recording: false, requestingMic: false, stream: null, start: vi.fn(), stop: vi.fn(), cancel: vi.fn()},
    recording: false,
    requestingMic: false,
    ...patch,
  };
}

const feedback = (applied: number, observations: number) => ({
  applied: Array.from({length: applied}, () => ({label: 'Ze', value: '0.14', source: ''})),
  observations,
  issues: [],
  durationMs: 1,
});

describe('voiceStatusText', () => {
  it.each([
    ['ready', session(), 'Pilotra voice is ready. Press to record.'],
    [
      'thinking',
      session({voiceState: 'thinking', progress: 'Reading your command.'}),
      'Updating your report. Reading your command. Press to record the next message.',
    ],
    [
      'complete with updates',
      session({voiceState: 'complete', feedback: feedback(1, 1)}),
      'Report updated. 2 updates applied. Press to record another command.',
    ],
    [
      'complete with one update',
      session({voiceState: 'complete', feedback: feedback(1, 0)}),
      'Report updated. 1 update applied. Press to record another command.',
    ],
    [
      'complete without changes',
      session({voiceState: 'complete', feedback: feedback(0, 0)}),
      'No changes applied. Press to record another command. Details are available in Pilotra.',
    ],
    [
      'error',
      session({voiceState: 'error', voiceError: 'No audio was recorded. Please try again.'}),
      'No audio was recorded. Please try again. Press to try recording again. Details are available in Pilotra.',
    ],
    ['stopping', session({stopping: true}), 'Stopping Pilotra. Waiting for confirmation.'],
    [
      'with clips waiting',
      session({voiceState: 'thinking', progress: 'x', queuedVoiceCount: 2}),
      'Updating your report. x Press to record the next message. 2 queued. Keep this report open.',
    ],
  ] as const)('%s', (_label, value, expected) => {
    expect(voiceStatusText(value, value.voiceState)).toBe(expected);
  });
});

describe('PilotraVoiceButton', () => {
  it('records, stops and sends by its one button, and closes on Escape', () => {
    const onClose = vi.fn();
    const ready = session();
    const {rerender} = render(<PilotraVoiceButton session={ready} hidden={false} onClose={onClose} />);
    fireEvent.click(screen.getByRole('button', {name: 'Start recording'}));
    expect(ready.microphone.start).toHaveBeenCalled();
    const listening = session({voiceState: 'listening', recording: true});
    rerender(<PilotraVoiceButton session={listening} hidden={false} onClose={onClose} />);
    fireEvent.click(screen.getByRole('button', {name: 'Stop & update report'}));
    expect(listening.microphone.stop).toHaveBeenCalled();
    fireEvent.keyDown(screen.getByRole('button', {name: 'Stop & update report'}), {key: 'Escape'});
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('counts a ready but busy session as working, and keeps its state while hidden behind the dialog', () => {
    const {rerender} = render(<PilotraVoiceButton session={session({busy: true})} hidden={false} onClose={vi.fn()} />);
    expect(screen.getByRole('button', {name: 'Record next message'})).toBeInTheDocument();
    rerender(<PilotraVoiceButton session={session({busy: true})} hidden onClose={vi.fn()} />);
    expect(screen.queryByRole('region', {name: 'Pilotra voice assistant'})).toBeNull();
    rerender(<PilotraVoiceButton session={session({busy: true})} hidden={false} onClose={vi.fn()} />);
    expect(screen.getByRole('region', {name: 'Pilotra voice assistant'})).toHaveAttribute('data-state', 'thinking');
  });

  it('shows the queued clips above the button', () => {
    render(<PilotraVoiceButton session={session({voiceState: 'thinking', queuedVoiceCount: 2})} hidden={false} onClose={vi.fn()} />);
    expect(screen.getByText('2 queued')).toBeVisible();
  });
});
