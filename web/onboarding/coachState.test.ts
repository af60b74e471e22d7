import {describe, expect, it} from 'vitest';
import {COACH_STEPS, getTrainingCoachState, trainingPhase} from './coachState.ts';
import {DEMO_BOARD_SCHEDULE, readDemoBoard, trainingScheduleRows} from './trainingData.ts';
import type {OnboardingStep, TrainingOnboardingSession} from './trainingSession.tsx';

const observation = {code: 'C2', comment: 'Kitchen socket cracked', location: 'Kitchen', linkedItemRef: 'x'};
const reportWith = (descriptions: string[]) => ({
  id: 'training-s',
  boards: [{id: 'b', circuits: descriptions.map((description, i) => ({id: `c${i}`, description}))}],
});

function session(step: OnboardingStep, sandbox: Partial<TrainingOnboardingSession['sandboxData']> = {}, status = 'active'): TrainingOnboardingSession {
  return {
    id: 's',
    status,
    currentStep: step,
    observationAttempts: 0,
    sandboxData: {schedule: [], observations: [], siteAddress: '', clientName: '', ...sandbox},
  };
}

describe('getTrainingCoachState', () => {
  it.each([
    ['schedule with read rows', session('schedule', {schedule: [{description: 'Heating'}]}), 5, 'schedule-review'],
    ['schedule with a saved report that has described circuits', session('schedule', {trainingReport: reportWith(['', 'Cooker'])}), 5, 'schedule-review'],
    ['schedule with a saved report of blank circuits only', session('schedule', {trainingReport: reportWith(['', ' '])}), 5, 'schedule'],
    ['schedule without rows', session('schedule'), 5, 'schedule'],
    ['observations with observations', session('observations', {observations: [observation]}), 2, 'observations-review'],
    ['observations without', session('observations'), 2, 'observations'],
    ['finalise', session('finalise'), null, 'lock-print'],
  ])('%s', (_label, value, formStep, coachTarget) => {
    expect(getTrainingCoachState(value)).toMatchObject({formStep, coachTarget});
  });

  it.each([
    ['an ended session', session('schedule', {}, 'completed')],
    ['the welcome step', session('welcome')],
    ['the referral step', session('referral')],
    ['the complete step', session('complete')],
    ['no session', null],
  ])('is null for %s', (_label, value) => {
    expect(getTrainingCoachState(value)).toBeNull();
  });

  it('points each step at the anchor the editor marks', () => {
    expect(Object.fromEntries(Object.entries(COACH_STEPS).map(([step, text]) => [step, text.anchor]))).toEqual({
      schedule: 'schedule-upload',
      'schedule-review': 'schedule-review-action',
      observations: 'observation-builder',
      'observations-review': 'observations-review-action',
      actions: 'training-lock-print',
      'lock-print': 'training-lock-print',
    });
  });
});

describe('trainingPhase', () => {
  it.each([
    [session('welcome'), 'welcome'],
    [session('company_details'), 'company_details'],
    [session('referral'), 'referral'],
    [session('schedule'), 'board_import'],
    [session('schedule', {schedule: [{description: 'Heating'}]}), 'board_review'],
    [session('observations'), 'observations'],
    [session('observations', {observations: [observation]}), 'observation_review'],
    [session('finalise'), 'finalise'],
    [session('complete'), 'finalise'],
    [session('completed'), 'completed'],
  ])('%#: step %s', (value, phase) => {
    expect(trainingPhase(value)).toBe(phase);
  });
});

describe('the demo board read', () => {
  it('returns fresh copies of the ten demo rows, with no empty cells', async () => {
    const first = await readDemoBoard(new AbortController().signal, 0);
    expect(first.rows).toHaveLength(10);
    expect(first.elapsedSeconds).toBe(1);
    expect(first.rows[1]).toEqual({
      circuitNumber: '2',
      description: 'Cooker',
      wiringType: 'A',
      referenceMethod: '100',
      pointsServed: '1',
      conductorLiveCsa: '6.0',
      conductorCpcCsa: '2.5',
      maxDisconnectionTimeSecs: '5',
      opd_bsEn: '61009',
      opd_type: 'B',
      opd_ratingA: '40',
      opd_capacityKa: '6',
      opd_maxZsOhms: '1.09',
      rcd_bsEn: '61009',
      rcd_type: 'A',
      rcd_ratingA: '40',
      rcd_operatingCurrentMa: '30',
    });
    expect(first.rows[8]).toEqual({circuitNumber: '9', description: 'Doorbell PSU'});
    first.rows[0]!.description = 'changed';
    expect(DEMO_BOARD_SCHEDULE[0]!.description).toBe('Heating');
  });

  it('ends at once with the abort reason and returns nothing', async () => {
    const controller = new AbortController();
    const read = readDemoBoard(controller.signal, 60_000);
    const reason = new Error('left the page');
    controller.abort(reason);
    await expect(read).rejects.toBe(reason);
  });

  it('takes the saved report’s described circuits over the last read', () => {
    const value = session('schedule', {schedule: [{description: 'From the read'}], trainingReport: reportWith(['', 'Saved'])});
    expect(trainingScheduleRows(value).map((row) => row.description)).toEqual(['Saved']);
  });
});
