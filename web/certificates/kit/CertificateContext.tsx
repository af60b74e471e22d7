import {createContext, useContext} from 'react';

export type ReportPatch = Record<string, unknown>;

/** What the field kit and the shared sections need of a certificate form. */
export interface CertificateContextValue {
  // The record's shape depends on the certificate type; the kit reads it by path.
  report: Record<string, unknown> | null;
  updateReport: (patch: ReportPatch) => unknown;
  isLocked: boolean;
  isPristine: boolean;
  setActiveField: (path: string | null) => void;
  allUsers?: readonly unknown[];
}

export const CertificateContext = createContext<CertificateContextValue | null>(null);

export const CERTIFICATE_CONTEXT_MISSING =
  'useCertificateContext must be used within a CertificateContextProvider. Wrap your component with EICContextAdapter, EICRContextAdapter, or MinorWorksContextAdapter.';

export function useCertificateContext(): CertificateContextValue {
  const value = useContext(CertificateContext);
  if (!value) throw new Error(CERTIFICATE_CONTEXT_MISSING);
  return value;
}
