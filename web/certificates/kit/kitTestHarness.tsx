import {useMemo, useState, type ReactNode} from 'react';
import {ReadOnlyProvider} from '../../ui/read-only.tsx';
import {applyReportPatch} from '../../domain/reportPatch.ts';
import {CertificateContext, type CertificateContextValue} from './CertificateContext.tsx';
import {useValueStore} from './reportStore.ts';

export interface KitHarnessProps {
  initial: Record<string, unknown>;
  isLocked?: boolean;
  isPristine?: boolean;
  readOnly?: boolean;
  onPatch?: (patch: Record<string, unknown>) => void;
  onActiveField?: (path: string | null) => void;
  children: ReactNode;
  /** Receives the current record after every render, for assertions. */
  probe?: (report: Record<string, unknown>) => void;
}

/** A certificate context over plain state, for the kit's and sections' component tests. */
export function KitHarness({initial, isLocked = false, isPristine = false, readOnly = false, onPatch, onActiveField, children, probe}: KitHarnessProps) {
  const [report, setReport] = useState(initial);
  probe?.(report);
  const reportStore = useValueStore<Record<string, unknown> | null>(report);
  const value = useMemo<CertificateContextValue>(
    () => ({
      reportStore,
      isLocked,
      isPristine,
      updateReport: (patch) => {
        onPatch?.(patch);
        setReport((current) => applyReportPatch(current, patch));
      },
      setActiveField: (path) => onActiveField?.(path),
    }),
    [reportStore, isLocked, isPristine, onPatch, onActiveField],
  );
  return (
    <CertificateContext.Provider value={value}>
      <ReadOnlyProvider readOnly={readOnly}>{children}</ReadOnlyProvider>
    </CertificateContext.Provider>
  );
}
