// "Print PDF" of a certificate: a loading toast while the PDF is prepared, then the save
// through the host (the same toast says how it went), or the reason it failed.
import {toast} from '../ui/toast.tsx';
import {savePdfWithToast, type PdfSaveHost} from './pdfSave.ts';

export const PREPARING_PDF = 'Preparing PDF for download...';
export const PDF_PREPARE_FAILED = 'Failed to prepare PDF.';

export interface PrintOptions<Row> {
  /** Row → PDF and file name, or nothing when the user has already been told why not. */
  prepare: (row: Row) => Promise<{blob: Blob; filename: string} | null>;
  /** Marks the row busy while its PDF is prepared, so its entry can be disabled. */
  onBusy?: (busy: boolean) => void;
  host?: PdfSaveHost;
}

/** Resolves true when the PDF was saved, false when nothing was saved. Never throws. */
export async function printCertificatePdf<Row>(row: Row, {prepare, onBusy, host}: PrintOptions<Row>): Promise<boolean> {
  onBusy?.(true);
  const toastId = toast.loading(PREPARING_PDF);
  try {
    const prepared = await prepare(row);
    if (!prepared) {
      toast.dismiss(toastId);
      return false;
    }
    return await savePdfWithToast(prepared.blob, prepared.filename, toastId, host);
  } catch (error) {
    const message = error instanceof Error && error.message ? error.message : 'Please try again.';
    toast.error(PDF_PREPARE_FAILED, {id: toastId, description: message});
    return false;
  } finally {
    onBusy?.(false);
  }
}
