import type {ReactElement, ReactNode} from 'react';
import {toast as sonnerToast, type ExternalToast} from 'sonner';
import {playToastHaptic} from './haptics.ts';
import {LoadingZap} from './loading-zap.tsx';

export type ToastId = string | number;
export type ToastOptions = ExternalToast;
type ToastMessage = ReactNode;

interface LoadingRecord {
  dismissed: boolean;
  onDismiss?: ExternalToast['onDismiss'];
}

// Progress toasts by id, from the first `loading` until a result with the
// same id replaces it. A progress toast the user closed stays hidden for the
// rest of its progress updates.
const loadingRegistry = new Map<ToastId, LoadingRecord>();

/**
 * A result shown under the id of a progress toast replaces it in place; the
 * toast component merges updates into the old toast, so the spinner icon and
 * the infinite duration must be cleared explicitly unless the caller sets them.
 */
function normalise(options?: ToastOptions): ToastOptions | undefined {
  const id = options?.id;
  if (id === undefined || !loadingRegistry.has(id)) return options;
  loadingRegistry.delete(id);
  return {icon: undefined, duration: undefined, ...options};
}

function loading(message: ToastMessage, options?: ToastOptions): ToastId {
  const givenId = options?.id;
  const record: LoadingRecord = (givenId !== undefined ? loadingRegistry.get(givenId) : undefined) ?? {
    dismissed: false,
  };
  if (givenId !== undefined && record.dismissed) return givenId;
  if (options?.onDismiss) record.onDismiss = options.onDismiss;
  const id = sonnerToast(message, {
    icon: <LoadingZap size={16} className="toast-loading-icon" />,
    ...options,
    duration: Number.POSITIVE_INFINITY,
    onDismiss: (shown) => {
      record.dismissed = true;
      record.onDismiss?.(shown);
    },
  });
  loadingRegistry.set(id, record);
  return id;
}

/** Every short message of the application goes through this object. */
export const toast = {
  success(message: ToastMessage, options?: ToastOptions): ToastId {
    playToastHaptic('success');
    return sonnerToast.success(message, normalise(options));
  },
  error(message: ToastMessage, options?: ToastOptions): ToastId {
    playToastHaptic('error');
    return sonnerToast.error(message, normalise(options));
  },
  warning(message: ToastMessage, options?: ToastOptions): ToastId {
    playToastHaptic('warning');
    return sonnerToast.warning(message, normalise(options));
  },
  info(message: ToastMessage, options?: ToastOptions): ToastId {
    playToastHaptic('info');
    return sonnerToast.info(message, normalise(options));
  },
  loading,
  message(message: ToastMessage, options?: ToastOptions): ToastId {
    return sonnerToast.message(message, normalise(options));
  },
  custom(content: (id: ToastId) => ReactElement, options?: ToastOptions): ToastId {
    return sonnerToast.custom(content, normalise(options));
  },
  promise: sonnerToast.promise,
  dismiss(id?: ToastId): void {
    sonnerToast.dismiss(id);
  },
};
