import {useEffect} from 'react';
import {toast} from '../../ui/toast.tsx';
import type {EarthingFamily} from '../earthingSystem.ts';

export interface EarthingAutofillReminderOptions {
  reportId: string | null | undefined;
  earthingSystem: EarthingFamily;
  isLocked: boolean;
  isReady?: boolean;
}

/** Max Zs can only fill itself once the earthing type is known: say so, once per screen and report. */
export function useEarthingAutofillReminder({reportId, earthingSystem, isLocked, isReady = true}: EarthingAutofillReminderOptions): void {
  useEffect(() => {
    if (!reportId || !isReady || isLocked || earthingSystem !== 'Unknown') return;
    const id = `earthing-autofill-reminder-${reportId}`;
    const timer = setTimeout(() => {
      toast.info('Select the earthing type in Supply & Earthing so Max Zs can autofill.', {id, duration: 6000, closeButton: false});
    }, 0);
    return () => {
      clearTimeout(timer);
      toast.dismiss(id);
    };
  }, [reportId, earthingSystem, isLocked, isReady]);
}
