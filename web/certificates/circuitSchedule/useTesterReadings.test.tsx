import '../../ui/test-setup.ts';
import {renderHook, waitFor} from '@testing-library/react';
import {beforeEach, describe, expect, it, vi} from 'vitest';
import type {PlainObject} from '../../base/merge.ts';
import type {ReportPatchMap} from '../../domain/reportPatch.ts';
import type {ReportBoard} from '../../data/boardRecords.ts';
import type {TesterMeasurement} from '../../instruments/types.ts';
import {boardOf} from '../../schedules/tools/fixtures.test-support.ts';
import {EICR_SUPPLY} from '../../schedules/tools/testerReadings.ts';
import {useTesterReadings} from './useTesterReadings.tsx';

const toast = vi.hoisted(() => ({success: vi.fn(), error: vi.fn(), warning: vi.fn(), info: vi.fn()}));
vi.mock('../../ui/toast.tsx', () => ({toast}));

beforeEach(() => Object.values(toast).forEach((fn) => fn.mockClear()));

const rcdReading = (value: string): TesterMeasurement => ({type: 'RCD', value, unit: 'ms', timestamp: '2026-01-01T00:00:00Z', circuitNumber: 2});

/** Runs one reading through the hook on a one-board report and answers with what was saved and the toasts. */
async function send(value: string, locked: boolean) {
  const report: PlainObject = {
    id: 'r1',
    boards: [
      boardOf('db1', [
        {circuitNumber: '1', test: {}},
        {circuitNumber: '2', test: {}},
      ]),
    ],
  };
  const patches: ReportPatchMap[] = [];
  const updateReport = vi.fn(async (changes: (current: PlainObject) => ReportPatchMap) => {
    patches.push(changes(report));
    return {locallySaved: true};
  });
  const {result} = renderHook(() =>
    useTesterReadings({updateReport, boardId: () => 'db1', selectedRow: {current: null}, supply: EICR_SUPPLY, locked: () => locked}),
  );
  result.current(rcdReading(value));
  if (!locked) await waitFor(() => expect(toast.success).toHaveBeenCalled());
  const test = patches[0] ? (patches[0].boards as unknown as ReportBoard[])[0]!.circuit_tests[1]! : null;
  return {updateReport, test};
}

describe('useTesterReadings', () => {
  it.each([
    ['312 ms is stored over range', '312', false, {rcd_operatingTimeMs: '>300', rcd_testButtonOk: undefined}],
    ['24 ms sets the test button flag', '24', false, {rcd_operatingTimeMs: '24', rcd_testButtonOk: 'true'}],
    ['a locked report is refused', '24', true, null],
  ])('%s', async (_name, value, locked, stored) => {
    const {updateReport, test} = await send(value, locked);
    if (stored === null) {
      expect(updateReport).not.toHaveBeenCalled();
      expect(toast.error).toHaveBeenCalledWith('This report is locked', {description: 'Unlock it before recording readings.'});
      return;
    }
    expect({rcd_operatingTimeMs: test?.rcd_operatingTimeMs, rcd_testButtonOk: test?.rcd_testButtonOk}).toEqual(stored);
    expect(toast.error).not.toHaveBeenCalled();
  });
});
