import {cleanup, render, screen} from '@testing-library/react';
import {afterEach, describe, expect, it, vi} from 'vitest';
import {isTrainingActive, SuccessCheck, TrainingSessionProvider, useTrainingSession, type TrainingSession} from './trainingSession.tsx';

afterEach(cleanup);

function stubSession(): TrainingSession {
  return {
    isTraining: true,
    session: {
      id: 's1',
      status: 'active',
      currentStep: 'schedule',
      observationAttempts: 0,
      sandboxData: {schedule: [], observations: [], siteAddress: '1 Demo Road', clientName: 'Demo Client'},
    },
    coachStep: null,
    setCoachStep: vi.fn(),
    saveReport: vi.fn(async () => true),
    runOcr: vi.fn(async () => ({rows: [], elapsedSeconds: 1})),
    runObservations: vi.fn(async () => []),
    generateTrainingPdf: vi.fn(async () => new Blob(['%PDF-'])),
    finishTraining: vi.fn(async () => {}),
    exitTraining: vi.fn(async () => true),
  };
}

function Probe({mode}: {mode: string}) {
  const session = useTrainingSession();
  return <p>{isTrainingActive(mode, session) ? `training at ${session.session.currentStep}` : 'live'}</p>;
}

describe('training session', () => {
  it('is null outside the provider, so every consumer is live', () => {
    render(<Probe mode="training" />);
    expect(screen.getByText('live')).toBeTruthy();
  });

  it('needs both the training mode and a session', () => {
    const session = stubSession();
    const {rerender} = render(
      <TrainingSessionProvider value={session}>
        <Probe mode="live" />
      </TrainingSessionProvider>,
    );
    expect(screen.getByText('live')).toBeTruthy();
    rerender(
      <TrainingSessionProvider value={session}>
        <Probe mode="training" />
      </TrainingSessionProvider>,
    );
    expect(screen.getByText('training at schedule')).toBeTruthy();
    rerender(
      <TrainingSessionProvider value={null}>
        <Probe mode="training" />
      </TrainingSessionProvider>,
    );
    expect(screen.getByText('live')).toBeTruthy();
  });
});

describe('SuccessCheck', () => {
  it('is hidden from assistive technology and plays from "out" to "in" on mount', () => {
    const {container} = render(<SuccessCheck />);
    const tick = container.querySelector('.t-success-check') as HTMLElement;
    expect(tick.getAttribute('aria-hidden')).toBe('true');
    expect(tick.dataset.state).toBe('in');
    expect(tick.style.getPropertyValue('--success-check-path-length')).toBe('64');
    expect(tick.querySelector('svg')?.getAttribute('width')).toBe('32');
  });

  it('compact draws a 20 px icon', () => {
    const {container} = render(<SuccessCheck compact />);
    expect(container.querySelector('svg')?.getAttribute('width')).toBe('20');
  });
});
