import {useEffect} from 'react';
import {WifiOff} from 'lucide-react';
import {toast as sonnerToast} from 'sonner';
import {effectiveBrowserOnline, useNetworkState} from '../../platform/networkState.ts';

export const OFFLINE_TOAST_ID = 'offline-toast';

/** One notice while the connection is off (a fixed id, so it never stacks); gone when it returns. */
export function OfflineToast() {
  const online = effectiveBrowserOnline(useNetworkState());
  useEffect(() => {
    if (online) {
      sonnerToast.dismiss(OFFLINE_TOAST_ID);
      return;
    }
    sonnerToast.warning('You are currently offline.', {
      id: OFFLINE_TOAST_ID,
      description: 'Changes will save locally and sync when you are back online.',
      icon: <WifiOff className="size-4" />,
      duration: 6_000,
    });
  }, [online]);
  useEffect(() => () => void sonnerToast.dismiss(OFFLINE_TOAST_ID), []);
  return null;
}
