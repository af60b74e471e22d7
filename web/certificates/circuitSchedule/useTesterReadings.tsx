import {useCallback, useRef, type MutableRefObject} from 'react';
import type {ReportPatchMap} from '../../domain/reportPatch.ts';
import type {MeasurementHandler, TesterMeasurement} from '../../instruments/types.ts';
import type {PlainObject} from '../../base/merge.ts';
import {toast} from '../../ui/toast.tsx';
import {planTesterMeasurement, type ReadingOutcome, type SupplyPaths} from '../../schedules/tools/testerReadings.ts';

export interface TesterReadingsOptions {
  updateReport: (changes: (current: PlainObject) => ReportPatchMap) => Promise<{locallySaved: boolean}>;
  boardId: () => string | null | undefined;
  /** The row last selected in the grid; a reading matched by its circuit number moves it. */
  selectedRow: MutableRefObject<number | null>;
  supply: SupplyPaths;
  locked: () => boolean;
  /** Called with the row a reading was matched to, so the grid can show it. */
  onRowMatched?: (row: number) => void;
}

function show({toast: message}: ReadingOutcome): void {
  const options = message.description === undefined ? undefined : {description: message.description};
  toast[message.kind](message.title, options);
}

/**
 * The one handler both instrument links are given. Each reading is planned
 * inside the report update, on the report as it is at that moment, so two
 * readings in quick succession both land and neither overwrites a value.
 */
export function useTesterReadings(options: TesterReadingsOptions): MeasurementHandler {
  const latest = useRef(options);
  latest.current = options;
  return useCallback((reading: TesterMeasurement) => {
    const {updateReport, boardId, selectedRow, supply, locked, onRowMatched} = latest.current;
    if (locked()) {
      toast.error('This report is locked', {description: 'Unlock it before recording readings.'});
      return;
    }
    let outcome: ReadingOutcome | null = null;
    const saved = updateReport((current) => {
      outcome = planTesterMeasurement(reading, {report: current, boardId: boardId(), selectedRow: selectedRow.current, supply});
      return outcome.patch ?? {};
    });
    // The updater has run: the matched row becomes the selected row at once, so a
    // following reading without a circuit number lands on it.
    const matched = (outcome as ReadingOutcome | null)?.selectRow;
    if (matched !== undefined) {
      selectedRow.current = matched;
      onRowMatched?.(matched);
    }
    void saved
      .then(({locallySaved}) => {
        const result = outcome as ReadingOutcome | null;
        if (!result) return;
        if (result.patch && !locallySaved) {
          toast.error('The reading could not be saved', {description: 'Check the report save status before sending it again.'});
          return;
        }
        show(result);
      })
      .catch(() => toast.error('The reading could not be saved', {description: 'Check the report save status before sending it again.'}));
  }, []);
}
