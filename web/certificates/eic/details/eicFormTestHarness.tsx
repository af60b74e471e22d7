import {useState, type ReactNode} from 'react';
import {ReadOnlyProvider} from '../../../ui/read-only.tsx';
import {applyReportPatch} from '../../../domain/reportPatch.ts';
import {EICContextAdapter, EICFormContextProvider, type EICFormContextValue} from '../EICFormProvider.tsx';
import type {EICCertificateType, EICReport} from '../eicRecord.ts';

export interface EICTestFormProps {
  initial: Record<string, unknown>;
  certificateType?: EICCertificateType;
  readOnly?: boolean;
  isPristine?: boolean;
  allUsers?: Array<Record<string, unknown>>;
  allClients?: Array<Record<string, unknown>>;
  signSingleBlock?: EICFormContextValue['signSingleBlock'];
  signAllEmptyFields?: EICFormContextValue['signAllEmptyFields'];
  /** Every change handed to updateReport, in order. */
  onUpdate?: (changes: Record<string, unknown>) => void;
  /** The current record after every render. */
  probe?: (report: Record<string, unknown>) => void;
  children: ReactNode;
}

const noop = () => {};

/** An EIC form over plain state, for the steps' component tests: edits apply at once, nothing is stored. */
export function EICTestForm({
  initial,
  certificateType = 'EIC',
  readOnly = false,
  isPristine,
  allUsers = [],
  allClients = [],
  signSingleBlock = noop,
  signAllEmptyFields = noop,
  onUpdate,
  probe,
  children,
}: EICTestFormProps) {
  const [report, setReport] = useState(initial);
  probe?.(report);
  const value = {
    report: report as unknown as EICReport,
    reportId: (report.id as string) || null,
    certificateType,
    updateReport: async (changes: unknown) => {
      const map = (typeof changes === 'function' ? changes(report) : changes) as Record<string, unknown>;
      onUpdate?.(map);
      setReport((current) => applyReportPatch(current, map));
      return {locallySaved: true};
    },
    isPristine: isPristine ?? (!report.id && !report.clientId),
    isLocked: !!report.lockReferenceNumber,
    allUsers,
    allClients,
    kanbanColumns: [],
    setActiveField: noop,
    signSingleBlock,
    signAllEmptyFields,
  } as unknown as EICFormContextValue;
  return (
    <EICFormContextProvider value={value}>
      <ReadOnlyProvider readOnly={readOnly}>
        <EICContextAdapter>{children}</EICContextAdapter>
      </ReadOnlyProvider>
    </EICFormContextProvider>
  );
}
