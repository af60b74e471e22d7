import {useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore} from 'react';
import {mobileBridge, mobilePlatform} from '../platform/host.ts';
import {useScreenWakeLock} from '../platform/wakeLock.ts';
import {currentBleEnvironment, MeggerBleLink, type BleEnvironment, type BleLinkState} from './bleLink.ts';
import type {BluetoothLePlugin} from './bluetoothTypes.ts';
import type {MeasurementHandler} from './types.ts';

export interface MeggerBleView extends BleLinkState {
  isSupported: boolean;
  isConnected: boolean;
  connect(): Promise<void>;
  disconnect(): Promise<void>;
}

/** The mobile shell on Android or iOS with its `BluetoothLe` plugin, else null. */
function mobileBluetooth(): BleEnvironment['mobile'] {
  const bridge = mobileBridge();
  const platform = mobilePlatform();
  if (!bridge || (platform !== 'android' && platform !== 'ios')) return null;
  return {platform, plugin: (bridge.plugins?.BluetoothLe as BluetoothLePlugin | undefined) ?? null};
}

/**
 * The Megger MFT-X1 over Bluetooth LE. Every reading goes once to the latest
 * `onMeasurementReceived`, after `lastMeasurement` holds it; the screen stays
 * awake while connected.
 */
export function useMeggerBLE({onMeasurementReceived}: {onMeasurementReceived: MeasurementHandler}): MeggerBleView {
  const handler = useRef(onMeasurementReceived);
  useLayoutEffect(() => {
    handler.current = onMeasurementReceived;
  });
  const [link] = useState(() => new MeggerBleLink(currentBleEnvironment(mobileBluetooth()), (reading) => handler.current(reading)));
  const state = useSyncExternalStore(link.subscribe, link.getSnapshot);
  useEffect(() => () => link.dispose(), [link]);
  useScreenWakeLock(state.status === 'connected');
  return {
    ...state,
    isSupported: link.isSupported,
    isConnected: state.status === 'connected',
    connect: () => link.connect(),
    disconnect: () => link.disconnect(),
  };
}
