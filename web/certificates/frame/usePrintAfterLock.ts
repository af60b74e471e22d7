import {useEffect, useRef} from 'react';

// "Lock & Print PDF" asks for the lock and stops; the print follows once the
// lock's reference has reached the form, no lock is running any more and the
// record is the one the server issued (recordReady). The short pause lets the
// lock's own toast be read before the PDF's replaces it.

export const PRINT_AFTER_LOCK_DELAY_MS = 300;

export interface PrintAfterLockState {
  printAfterLock: boolean;
  setPrintAfterLock: (on: boolean) => void;
  lockReference: unknown;
  lockBusy: boolean;
  /** False while the locked record the print needs has not reached the device; left out, the reference is enough. */
  recordReady?: boolean;
  print: () => void | Promise<void>;
}

export function usePrintAfterLock({printAfterLock, setPrintAfterLock, lockReference, lockBusy, recordReady = true, print}: PrintAfterLockState): void {
  const printRef = useRef(print);
  printRef.current = print;
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );
  useEffect(() => {
    if (!printAfterLock || !lockReference || lockBusy || !recordReady) return;
    setPrintAfterLock(false);
    timer.current = setTimeout(() => void printRef.current(), PRINT_AFTER_LOCK_DELAY_MS);
  }, [printAfterLock, lockReference, lockBusy, recordReady, setPrintAfterLock]);
}
