import {useCallback, useContext, useMemo, useRef, type ReactNode} from 'react';
import {namedQueries} from '../../data/queries.ts';
import {ReadOnlyProvider} from '../../ui/read-only.tsx';
import {useCertificateFormCore} from '../shell/createCertificateForm.tsx';
import type {PATApplianceRow} from './applianceRows.ts';
import {PAT_FORM_MISSING, PATTestingFormContext, type PATTestingFormContextValue, type PATTestingReport} from './patFormContext.ts';
import {createPATTestingReport, importMarkerOf, overImportedRows, PAT_PATH_PREFIX, withImportedRows, type ImportMarker} from './patKind.ts';

// One PAT report being edited: every accepted change is stored locally at
// once and reaches the server through the journal. Rows an import added on
// the server are shown at once and survive a server copy older than the import.

const rowQuery = (id: string) => namedQueries.pat_testing_reports_6b6ba594({p0: id});
const redirectPath = (id: string) => `${PAT_PATH_PREFIX}${id}`;

export function usePATTestingForm(): PATTestingFormContextValue {
  const value = useContext(PATTestingFormContext);
  if (!value) throw new Error(PAT_FORM_MISSING);
  return value;
}

export interface PATTestingFormProviderProps {
  children?: ReactNode;
  reportId: string | null;
  initialReport?: PATTestingReport | null;
}

export function PATTestingFormProvider({children, reportId, initialReport = null}: PATTestingFormProviderProps) {
  const marker = useRef<ImportMarker | null>(null);
  const local = useRef<PATTestingReport | null>(null);
  const serverCopy = useMemo(() => {
    if (!initialReport) return initialReport;
    const {copy, marker: still} = overImportedRows(initialReport, local.current, marker.current);
    marker.current = still;
    return copy;
  }, [initialReport]);

  const core = useCertificateFormCore<PATTestingReport>({
    reportId,
    initialReport: serverCopy,
    create: (user) => createPATTestingReport(user),
    redirectPath,
    rowQuery,
  });
  const {report, persistence, reportRef} = core;
  local.current = report;

  const receiveImportedRows = useCallback(
    (id: string, tableId: string, rows: readonly PATApplianceRow[], updatedAt: string | null) => {
      marker.current = importMarkerOf(id, updatedAt);
      const next = withImportedRows(reportRef.current, id, tableId, rows);
      // The server already holds these rows: taken in as its state, not saved again as an edit.
      if (next) persistence.reconcileServerState(next);
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [persistence.reconcileServerState],
  );

  const value: PATTestingFormContextValue = {
    report,
    updateReport: core.updateReport,
    applyAuthoritativeReportFieldChanges: persistence.applyAuthoritativeFields,
    isPristine: !reportId && !!report && !report.clientId,
    prepareForLock: core.prepareForLock,
    syncStatus: persistence.syncStatus,
    allUsers: core.allUsers,
    allClients: core.allClients,
    kanbanColumns: core.kanbanColumns,
    receiveImportedRows,
  };
  return (
    <PATTestingFormContext.Provider value={value}>
      <ReadOnlyProvider readOnly={core.readOnly}>{children}</ReadOnlyProvider>
    </PATTestingFormContext.Provider>
  );
}
