import {createContext, useContext, useState, type ReactNode} from 'react';
import type {PlainObject} from '../../../web/base/merge.ts';
import {bulkDeleteObservations} from '../../../web/certificates/eicr/bulkDeleteObservations.ts';
import {
  withObservationAdded,
  withObservationNotApplicable,
  withObservationsDeleted,
  withObservationUpdated,
  type EicrEditableReport,
} from '../../../web/data/observationEdits.ts';

// The EICR form state over plain memory, with the real observation edits; the
// page reads the record back through window.__report.

declare global {
  interface Window {
    __report?: Record<string, unknown>;
  }
}

const Context = createContext<PlainObject | null>(null);

export function useApplicationForm() {
  const value = useContext(Context);
  if (!value) throw new Error('useApplicationForm must be used within an ApplicationFormProvider');
  return value;
}

export function HarnessFormProvider({initial, children}: {initial: EicrEditableReport; children: ReactNode}) {
  const [report, setReport] = useState(initial);
  window.__report = report;
  let latest = report;
  const apply = async (change: (r: EicrEditableReport) => object) => {
    try {
      latest = {...latest, ...change(latest)};
    } catch {
      return {locallySaved: false};
    }
    setReport(latest);
    window.__report = latest;
    return {locallySaved: true};
  };
  const value: PlainObject = {
    report,
    isLocked: false,
    experienceMode: 'live',
    hydration: {shellReady: true, observationsReady: true, boardsReady: true, isOffline: false},
    saveObservation: async (o: PlainObject) => ({...(await apply((r) => withObservationAdded(r, o))), observationId: o.id}),
    updateObservation: (id: string, changes: PlainObject) => apply((r) => withObservationUpdated(r, id, changes)),
    deleteObservation: (id: string) => apply((r) => withObservationsDeleted(r, [id])),
    detachObservation: async (id: string, changes: PlainObject) => ({...(await apply((r) => withObservationNotApplicable(r, id, changes))), observationId: id}),
    bulkDeleteObservations: (ids: string[]) =>
      bulkDeleteObservations(ids, {currentReport: () => latest, updateReport: (c) => apply(c as never), notify: {success: () => {}, error: () => {}}}),
  };
  return <Context.Provider value={value}>{children}</Context.Provider>;
}
