import type {InstrumentControlsProps} from './types.ts';
import {MeterViewportGlow} from '../ui/meter-viewport-glow.tsx';
import {SemaphoreOverlay} from '../ui/semaphore-overlay.tsx';
import {VeltraceMenu} from './veltrace-menu.tsx';
import {useMegger1741Serial} from './useMegger1741Serial.ts';
import {useMeggerBLE} from './useMeggerBLE.ts';

/**
 * The live instrument link of a schedule screen: one Bluetooth LE link and one
 * serial link, both handing their readings to the screen's one handler, with
 * the menu that drives them, the auto-sync overlay and the connected glow.
 */
export function InstrumentLinkControls({onMeasurementReceived, disabled}: InstrumentControlsProps) {
  const serial = useMegger1741Serial({onMeasurementReceived});
  const ble = useMeggerBLE({onMeasurementReceived});
  return (
    <>
      <VeltraceMenu
        serialStatus={serial.status}
        serialSupported={serial.isSupported}
        semaphoreMode={serial.semaphoreMode}
        onSelectDevice={serial.selectDevice}
        onStartSemaphore={serial.startSemaphoreMode}
        onStopSemaphore={serial.stopSemaphoreMode}
        onSerialDisconnect={serial.disconnect}
        bleStatus={ble.status}
        bleSupported={ble.isSupported}
        bleDeviceName={ble.deviceName}
        onBLEConnect={ble.connect}
        onBLEDisconnect={ble.disconnect}
        lastMeasurement={ble.lastMeasurement ?? serial.lastMeasurement}
        error={serial.error ?? ble.error}
        disabled={disabled}
      />
      <SemaphoreOverlay light={serial.semaphoreLight} active={serial.semaphoreMode} countdown={serial.semaphoreCountdown} attempt={serial.semaphoreAttempt} />
      <MeterViewportGlow connected={ble.isConnected} deviceName={ble.deviceName ?? ''} readingKey={ble.lastMeasurement?.timestamp} />
    </>
  );
}

/** The schedule step's slot for the link, as a stable function so the step never remounts it. */
export const instrumentLinkSlot = (props: InstrumentControlsProps) => <InstrumentLinkControls {...props} />;
