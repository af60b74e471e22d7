import {useEffect, useRef} from 'react';

// "Lock & Print PDF" asks for the lock and stops; the print follows once the
// lock's reference has reached the form and no lock is running any more. The
// short pause lets the lock's own toast be read before the PDF's replaces it.

export const PRINT_AFTER_LOCK_DELAY_MS = 300;

export interface PrintAfterLockState {
  printAfterLock: boolean;
  setPrintAfterLock: (on: boolean) => void;
  lockReference: unknown;
  lockBusy: boolean;
  print: () => void | Promise<void>;
}

export function usePrintAfterLock({printAfterLock, setPrintAfterLock, lockReference, lockBusy, print}: PrintAfterLockState): void {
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
    if (!printAfterLock || !lockReference || lockBusy) return;
    setPrintAfterLock(false);
    timer.current = setTimeout(() => void printRef.current(), PRINT_AFTER_LOCK_DELAY_MS);
  }, [printAfterLock, lockReference, lockBusy, setPrintAfterLock]);
}
