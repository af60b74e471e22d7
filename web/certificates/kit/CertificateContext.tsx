import {createContext, useContext} from 'react';
import type {ValueStore} from './reportStore.ts';

export type ReportPatch = Record<string, unknown>;

// The record's shape depends on the certificate type; the kit reads it by path.
export type CertificateRecord = Record<string, unknown> | null;

/**
 * What the field kit and the shared sections need of a certificate form. The
 * record itself is behind a store, so that the value stays the same object
 * across edits and a control re-renders only for the part it reads.
 */
export interface CertificateContextValue {
  reportStore: ValueStore<CertificateRecord>;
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
