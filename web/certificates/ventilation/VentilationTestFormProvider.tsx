import {useEffect, useRef, type ReactNode} from 'react';
import {namedQueries} from '../../data/queries.ts';
import {ReadOnlyProvider} from '../../ui/read-only.tsx';
import {useCertificateFormCore, type CertificateFormValue} from '../shell/createCertificateForm.tsx';
import {createFormStore} from '../shell/formStore.tsx';
import {createVentilationTestReport, trimVentilationRows, ventilationTrimKey, VTC_PATH_PREFIX, type VentilationTestReport} from './ventilationRecord.ts';

// One ventilation certificate being edited: every accepted change is stored
// locally at once and reaches the server through the journal. On opening, the
// record loses its trailing empty rows once, and that shorter record is saved.

export const VENTILATION_FORM_MISSING = 'useVentilationTestForm must be used within VentilationTestFormProvider';

export type VentilationTestFormValue = CertificateFormValue<VentilationTestReport>;

/** The form behind a store: the page and its cards subscribe to the parts they show. */
export const VentilationTestFormStore = createFormStore<VentilationTestFormValue>(VENTILATION_FORM_MISSING);

/** The whole form: the caller re-renders on every edit. */
export const useVentilationTestForm = VentilationTestFormStore.useForm;

/** The bare context, for component tests of the cards and page without persistence. */
export const VentilationTestFormContextProvider = VentilationTestFormStore.Provider;

const rowQuery = (id: string) => namedQueries.ventilation_test_reports_2657fd5e({p0: id});
const redirectPath = (id: string) => `${VTC_PATH_PREFIX}${id}`;

export interface VentilationTestFormProviderProps {
  children?: ReactNode;
  reportId: string | null;
  initialReport?: VentilationTestReport | null;
}

export function VentilationTestFormProvider({children, reportId, initialReport = null}: VentilationTestFormProviderProps) {
  const core = useCertificateFormCore<VentilationTestReport>({
    reportId,
    initialReport,
    create: (user) => createVentilationTestReport(user),
    redirectPath,
    rowQuery,
  });
  const {report, persistence, role} = core;

  // Once per record: by its id, or under the new-record key until its first save gives it one.
  const cleaned = useRef(new Set<string>());
  useEffect(() => {
    const key = ventilationTrimKey(report, role);
    if (!key || !report || cleaned.current.has(key)) return;
    cleaned.current.add(key);
    const trimmed = trimVentilationRows(report);
    if (trimmed === report) return;
    // Not a user's edit: the shorter record is saved as it stands, without marking parts dirty.
    const committed = persistence.reconcileServerState(trimmed);
    if (committed && committed.id) void persistence.triggerSave(committed).catch(() => undefined);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [report, role]);

  const value: VentilationTestFormValue = {
    report,
    updateReport: core.updateReport,
    applyAuthoritativeReportFieldChanges: persistence.applyAuthoritativeFields,
    isPristine: !reportId && !!report && !report.clientId,
    prepareForLock: core.prepareForLock,
    syncStatus: persistence.syncStatus,
    allUsers: core.allUsers,
    allClients: core.allClients,
    kanbanColumns: core.kanbanColumns,
  };
  return (
    <VentilationTestFormStore.Provider value={value}>
      <ReadOnlyProvider readOnly={core.readOnly}>{children}</ReadOnlyProvider>
    </VentilationTestFormStore.Provider>
  );
}
