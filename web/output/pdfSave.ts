// Saving a PDF from the server to the user's disk, in the way of the host
// the application runs in: the desktop shell's save dialog, the mobile
// shell's exporter or share sheet, or a browser download.
import {toast, type ToastId} from '../ui/toast.tsx';

export {certificatePdfFileName, safePdfFileName} from './pdfFileName.ts';
import {safePdfFileName} from './pdfFileName.ts';

export const NOT_A_PDF = 'The server did not return a valid PDF. Please try again.';
export const READ_FAILED = 'Could not read the PDF for saving.';
export const READ_ABORTED = 'Reading the PDF was interrupted.';

/** The desktop shell's command bridge. */
export interface DesktopBridge {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
}

/** What the web app needs of the mobile shell to save a PDF. */
export interface MobileBridge {
  platform: 'android' | 'ios';
  savePdf(args: {filename: string; data: string}): Promise<{cancelled?: boolean}>;
  writeCacheFile(args: {path: string; data: string}): Promise<{uri: string}>;
  deleteCacheFile(args: {path: string}): Promise<void>;
  share(args: {title: string; url: string; dialogTitle: string}): Promise<void>;
}

export type PdfSaveHost = {kind: 'desktop-shell'; bridge: DesktopBridge} | {kind: 'mobile'; bridge: MobileBridge} | {kind: 'browser'; document: Document};

/** The host this page runs in. */
export function currentPdfHost(
  win: Window & {__KELVANOR_SHELL__?: unknown; __KELVANOR_BRIDGE__?: DesktopBridge; __KELVANOR_MOBILE__?: MobileBridge} = window,
): PdfSaveHost {
  if (win.__KELVANOR_MOBILE__ && (win.__KELVANOR_MOBILE__.platform === 'android' || win.__KELVANOR_MOBILE__.platform === 'ios')) {
    return {kind: 'mobile', bridge: win.__KELVANOR_MOBILE__};
  }
  if (win.__KELVANOR_SHELL__ === true && win.__KELVANOR_BRIDGE__) return {kind: 'desktop-shell', bridge: win.__KELVANOR_BRIDGE__};
  return {kind: 'browser', document: win.document};
}

function read<T extends 'dataURL' | 'arrayBuffer'>(pdf: Blob, as: T): Promise<T extends 'dataURL' ? string : ArrayBuffer> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result as never);
    reader.onerror = () => reject(new Error(READ_FAILED));
    reader.onabort = () => reject(new Error(READ_ABORTED));
    if (as === 'dataURL') reader.readAsDataURL(pdf);
    else reader.readAsArrayBuffer(pdf);
  });
}

async function readBytes(pdf: Blob): Promise<Uint8Array> {
  return new Uint8Array(await read(pdf, 'arrayBuffer'));
}

async function startsWithPdfMagic(pdf: Blob): Promise<boolean> {
  const head = await readBytes(pdf.slice(0, 5));
  return String.fromCharCode(...head) === '%PDF-';
}

/** The blob as base64: the part after the comma of its data URL. */
async function readBase64(pdf: Blob): Promise<string> {
  const url = await read(pdf, 'dataURL');
  const comma = url.indexOf(',');
  if (comma < 0) throw new Error(READ_FAILED);
  return url.slice(comma + 1);
}

/** Saves the PDF; the completion message, or null when the user cancelled. */
export async function savePdfFile(pdf: Blob, fileName: string, host: PdfSaveHost = currentPdfHost()): Promise<string | null> {
  if (!(await startsWithPdfMagic(pdf))) throw new Error(NOT_A_PDF);
  const name = safePdfFileName(fileName);

  if (host.kind === 'mobile') {
    const data = await readBase64(pdf);
    if (host.bridge.platform === 'android') {
      const answer = await host.bridge.savePdf({filename: name, data});
      return answer?.cancelled ? null : 'PDF saved.';
    }
    const path = `pdf-exports/${crypto.randomUUID()}/${name}`;
    try {
      const {uri} = await host.bridge.writeCacheFile({path, data});
      try {
        await host.bridge.share({title: name, url: uri, dialogTitle: 'Save PDF'});
      } catch (error) {
        if (error instanceof Error && error.message === 'Share canceled') return null;
        throw error;
      }
      return 'PDF exported.';
    } finally {
      await host.bridge.deleteCacheFile({path}).catch(() => {});
    }
  }

  if (host.kind === 'desktop-shell') {
    const path = await host.bridge.invoke('plugin:dialog|save', {
      options: {title: 'Save PDF', defaultPath: name, filters: [{name: 'PDF document', extensions: ['pdf']}]},
    });
    if (typeof path !== 'string' || path === '') return null;
    await host.bridge.invoke('plugin:fs|write_file', {path, data: await readBytes(pdf), options: {}});
    return 'PDF saved.';
  }

  const url = URL.createObjectURL(pdf);
  const link = host.document.createElement('a');
  link.href = url;
  link.download = name;
  link.style.display = 'none';
  host.document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
  return 'PDF download started.';
}

/** Saves and reports success in the toast `toastId` replaces; false when the user cancelled. Errors go to the caller. */
export async function savePdfWithToast(pdf: Blob, fileName: string, toastId?: ToastId, host?: PdfSaveHost): Promise<boolean> {
  const message = await savePdfFile(pdf, fileName, host);
  if (message === null) {
    if (toastId !== undefined) toast.dismiss(toastId);
    return false;
  }
  toast.success(message, toastId === undefined ? undefined : {id: toastId});
  return true;
}
