import {StrictMode, useRef, useState} from 'react';
import {createRoot} from 'react-dom/client';
import {useMegger1741Serial} from '../../web/instruments/useMegger1741Serial.ts';
import {useMeggerBLE} from '../../web/instruments/useMeggerBLE.ts';
import type {TesterMeasurement} from '../../web/instruments/types.ts';
import {MeterViewportGlow} from '../../web/ui/meter-viewport-glow.tsx';
import {SemaphoreOverlay} from '../../web/ui/semaphore-overlay.tsx';
import {Toaster} from '../../web/ui/toaster.tsx';
import {VeltraceMenu} from '../../web/instruments/veltrace-menu.tsx';
import './instruments.css';

declare global {
  interface Window {
    /** Every reading delivered, with the render whose callback received it. */
    __readings: (TesterMeasurement & {byRender: number; latestRender: number; at: number})[];
    __liveLinkRenders: number;
  }
}
window.__readings = [];
window.__liveLinkRenders = 0;

/** Mounts both links on one callback, as a schedule screen does. */
function LiveLink({disabled}: {disabled: boolean}) {
  const renders = useRef(0);
  renders.current += 1;
  window.__liveLinkRenders = renders.current;
  const thisRender = renders.current;
  const [received, setReceived] = useState<TesterMeasurement[]>([]);
  // A new function every render: the links must always call the latest one.
  const onMeasurementReceived = (reading: TesterMeasurement) => {
    window.__readings.push({...reading, byRender: thisRender, latestRender: window.__liveLinkRenders, at: performance.now()});
    setReceived((list) => [...list, reading]);
  };
  const serial = useMegger1741Serial({onMeasurementReceived});
  const ble = useMeggerBLE({onMeasurementReceived});
  const state = {
    ble: {status: ble.status, deviceName: ble.deviceName, error: ble.error, isSupported: ble.isSupported, last: ble.lastMeasurement?.value ?? null},
    serial: {
      status: serial.status,
      error: serial.error,
      isSupported: serial.isSupported,
      semaphoreMode: serial.semaphoreMode,
      light: serial.semaphoreLight,
      countdown: serial.semaphoreCountdown,
      attempt: serial.semaphoreAttempt,
      portInfo: serial.portInfo,
      last: serial.lastMeasurement?.value ?? null,
    },
  };
  return (
    <main className="space-y-4 p-6">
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
      <pre data-testid="state">{JSON.stringify(state)}</pre>
      <ol data-testid="received">
        {received.map((reading, index) => (
          <li key={index}>{`${reading.type} ${reading.value} ${reading.unit}`}</li>
        ))}
      </ol>
      <button type="button" data-testid="under-overlay" onClick={() => document.body.setAttribute('data-clicked', 'yes')}>
        Under the overlay
      </button>
    </main>
  );
}

function Harness() {
  const params = new URLSearchParams(location.search);
  const [mounted, setMounted] = useState(true);
  return (
    <>
      <button type="button" data-testid="unmount" onClick={() => setMounted(false)}>
        Close screen
      </button>
      {mounted ? <LiveLink disabled={params.get('disabled') === '1'} /> : <p>Screen closed</p>}
      <Toaster />
    </>
  );
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <Harness />
  </StrictMode>,
);
