import {describe, expect, it, vi} from 'vitest';
import {IMPORT_PROGRESS_PROFILES, createImportSession, importClockAt, importProgressProfile, stageActivities, importUnitWord} from './importSession.ts';

const options = {boardId: 'b1', boardName: 'DB1', uploadType: 'consumer_unit', cropCount: 1} as const;

describe('createImportSession', () => {
  it('counts rows, completes once and ignores later calls', () => {
    let now = 1_000;
    const session = createImportSession(options, '', () => now);
    const listener = vi.fn();
    session.subscribe(listener);
    session.addRows(0);
    expect(listener).not.toHaveBeenCalled();
    session.addRows(2);
    expect(session.getSnapshot()).toEqual({status: 'working', count: 2, hasReceivedRows: true});
    now += 300;
    session.complete(2, 'Done');
    expect(session.getSnapshot()).toEqual({status: 'complete', count: 2, message: 'Done', elapsedSeconds: 1});
    session.fail('late', true);
    session.addRows(1);
    expect(session.getSnapshot().status).toBe('complete');
    expect(listener).toHaveBeenCalledTimes(2);
  });

  it('fails with the message and keeps whether rows arrived', () => {
    const session = createImportSession(options);
    session.addRows(1);
    session.fail('Could not read', false);
    expect(session.getSnapshot()).toEqual({status: 'error', count: 0, message: 'Could not read', retryable: false, hasReceivedRows: true});
  });
});

describe('importClockAt', () => {
  const threePhase = importProgressProfile({uploadType: 'consumer_unit', isThreePhase: true});
  const working = {status: 'working'} as const;

  it('picks the profile', () => {
    expect(threePhase).toBe(IMPORT_PROGRESS_PROFILES.threePhase);
    expect(importProgressProfile({uploadType: 'test_sheets', isThreePhase: true})).toBe(IMPORT_PROGRESS_PROFILES.default);
    expect(importProgressProfile({uploadType: 'consumer_unit', isTraining: true})).toBe(IMPORT_PROGRESS_PROFILES.training);
  });

  it.each([
    [3_999, 0, false],
    [4_000, 1, false],
    [14_000, 2, false],
    [30_000, 3, false],
    [59_999, 3, false],
    [60_000, 3, true],
  ])('a three-phase scan at %i ms is in stage %i (taking longer %s)', (elapsed, stage, takingLonger) => {
    expect(importClockAt(threePhase, 'consumer_unit', working, elapsed)).toMatchObject({stage, takingLonger});
  });

  it('runs activities 1.5 times slower on a three-phase scan', () => {
    // Stage 1 starts at 4 s; "Reading protective devices" is due 2000 ms × 1.5 later.
    expect(importClockAt(threePhase, 'consumer_unit', working, 6_999).activityIndex).toBe(0);
    expect(importClockAt(threePhase, 'consumer_unit', working, 7_000).activityIndex).toBe(1);
    expect(importClockAt(threePhase, 'consumer_unit', working, 6_000).nextChangeIn).toBe(1_000);
  });

  it('jumps to the last stage on the first row and to the end on completion', () => {
    const clock = importClockAt(IMPORT_PROGRESS_PROFILES.default, 'consumer_unit', {status: 'working', hasReceivedRows: true}, 100);
    expect(clock.stage).toBe(3);
    expect(stageActivities('consumer_unit', 3)[clock.activityIndex]!.chip).toBe('Table');
    expect(importClockAt(IMPORT_PROGRESS_PROFILES.default, 'test_sheets', {status: 'complete'}, 100)).toMatchObject({stage: 4, nextChangeIn: null});
  });

  it('words units and picks activity lists by upload type', () => {
    expect([importUnitWord('test_sheets', 1), importUnitWord('consumer_unit', 2), importUnitWord('pat_assets', 3)]).toEqual(['row', 'circuits', 'assets']);
    expect(stageActivities('test_sheets', 1)[0]!.active).toBe('Finding circuit descriptions');
    expect(stageActivities('pat_assets', 1)[0]).toMatchObject({
      active: 'Finding appliance descriptions',
      complete: 'Appliance descriptions located',
      chip: 'Assets',
    });
    expect(stageActivities('pat_assets', 2)[0]).toMatchObject({active: 'Matching asset references', complete: 'Asset references matched'});
    expect(stageActivities('consumer_unit', 0)[0]!.chip).toBe('Photo');
  });
});
