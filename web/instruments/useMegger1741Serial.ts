import {useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore} from 'react';
import {useScreenWakeLock} from '../platform/wakeLock.ts';
import {currentSerial, Megger1741SerialLink, type SerialLinkState} from './serialLink.ts';
import type {MeasurementHandler} from './types.ts';

export interface Megger1741SerialView extends SerialLinkState {
  isSupported: boolean;
  isConnected: boolean;
  selectDevice(): Promise<void>;
  startSemaphoreMode(): Promise<void>;
  stopSemaphoreMode(): void;
  disconnect(): Promise<void>;
}

/**
 * The Megger MFT 1741 over a Bluetooth serial port, with its auto-sync light.
 * Every reading goes once to the latest `onMeasurementReceived`; the screen
 * stays awake while auto-sync runs or the port is open.
 */
export function useMegger1741Serial({onMeasurementReceived}: {onMeasurementReceived: MeasurementHandler}): Megger1741SerialView {
  const handler = useRef(onMeasurementReceived);
  useLayoutEffect(() => {
    handler.current = onMeasurementReceived;
  });
  const [link] = useState(() => new Megger1741SerialLink(currentSerial(), (reading) => handler.current(reading)));
  const state = useSyncExternalStore(link.subscribe, link.getSnapshot);
  useEffect(() => () => link.dispose(), [link]);
  useScreenWakeLock(state.semaphoreMode || state.status === 'connected' || state.status === 'reading');
  return {
    ...state,
    isSupported: link.isSupported,
    isConnected: state.status === 'connected' || state.status === 'reading',
    selectDevice: () => link.selectDevice(),
    startSemaphoreMode: () => link.startSemaphoreMode(),
    stopSemaphoreMode: () => link.stopSemaphoreMode(),
    disconnect: () => link.disconnect(),
  };
}
