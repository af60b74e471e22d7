import {useEffect, useRef, useState} from 'react';
import {BookOpenIcon, BluetoothIcon, PlayIcon, SquareIcon, UnplugIcon, UsbIcon} from 'lucide-react';
import {isIosDevice} from '../platform/devices.ts';
import {isNativeMobileApp, mobilePlatform} from '../platform/host.ts';
import {openOutside} from '../platform/openExternalUrl.ts';
import type {TesterMeasurement} from './types.ts';
import {Button} from '../ui/button.tsx';
import {cn} from '../ui/cn.ts';
import {ConnectionGuide, PageSwitch, type GuidePage} from '../ui/connection-guide.tsx';
import {DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuSeparator, DropdownMenuTrigger} from '../ui/dropdown-menu.tsx';
import {toast} from '../ui/toast.tsx';

export type VeltraceSerialStatus = 'disconnected' | 'paired' | 'semaphore' | 'connected' | 'reading';
export type VeltraceBleStatus = 'disconnected' | 'connecting' | 'connected' | 'error';

export interface VeltraceMenuProps {
  serialStatus: VeltraceSerialStatus;
  serialSupported: boolean;
  semaphoreMode: boolean;
  onSelectDevice: () => void;
  onStartSemaphore: () => void;
  onStopSemaphore: () => void;
  onSerialDisconnect: () => void;
  bleStatus: VeltraceBleStatus;
  bleSupported: boolean;
  bleDeviceName: string | null;
  onBLEConnect: () => void;
  onBLEDisconnect: () => void;
  lastMeasurement: TesterMeasurement | null;
  error: string | null;
  disabled?: boolean;
}

// Build settings: the Bluefy App Store page and the MFT 1741's pairing PIN.
const BLUEFY_APP_STORE_URL = import.meta.env.VITE_BLUEFY_APP_STORE_URL?.trim() || '';
// The build emits the iOS shortcut profile only when it names the hosted web app.
const WEB_CLIP_PROFILE_URL = import.meta.env.VITE_HOSTED_APP_URL?.trim().startsWith('https://') ? '/kelvanor-bluefy.mobileconfig' : undefined;
const MFT1741_PAIRING_PIN = import.meta.env.VITE_MFT1741_PAIRING_PIN?.trim() || '';

type Tone = 'green' | 'amber' | 'red' | 'yellow' | 'muted';
const DOT: Record<Tone, string> = {
  green: 'bg-emerald-500',
  amber: 'bg-amber-500 animate-pulse',
  red: 'bg-rose-500',
  yellow: 'bg-yellow-400',
  muted: 'bg-slate-400',
};

function buttonLook(p: VeltraceMenuProps): {label: string; tone: Tone} {
  if (p.bleStatus === 'connected') return {label: p.bleDeviceName || 'MFT-X1 Connected', tone: 'green'};
  if (p.bleStatus === 'connecting') return {label: 'Connecting...', tone: 'amber'};
  if (p.bleStatus === 'error') return {label: 'Connection issue', tone: 'red'};
  if (p.serialStatus === 'paired') return {label: 'MFT Paired', tone: 'yellow'};
  if (p.serialStatus === 'semaphore') return {label: 'Auto Sync Active', tone: 'amber'};
  if (p.serialStatus === 'connected' || p.serialStatus === 'reading') return {label: 'MFT Connected', tone: 'green'};
  return {label: 'Veltrace', tone: 'muted'};
}

function serialUnsupportedToast(): void {
  if (isNativeMobileApp()) {
    toast.error('MFT 1741 Not Available', {
      description:
        mobilePlatform() === 'ios'
          ? 'The MFT 1741 uses Bluetooth Classic, which is not available to iPhone or iPad apps.'
          : 'The MFT 1741 uses Bluetooth Serial, which is not yet supported inside the Android app. Use Kelvanor in Chrome for this tester.',
    });
    return;
  }
  toast.error('Browser Not Supported', {description: 'Veltrace requires Chrome on Android, Windows, or Linux. macOS and iOS are not supported.'});
}

/**
 * The one control through which a tester connects a Megger instrument:
 * the live state of both links on its button, a tab for each link and the
 * connection guide. Device names and readings are the instrument's own text
 * and are only ever rendered as text.
 */
export function VeltraceMenu(props: VeltraceMenuProps) {
  const {serialStatus, serialSupported, semaphoreMode, bleStatus, lastMeasurement, disabled = false} = props;
  const [open, setOpen] = useState(false);
  const [tab, setTab] = useState<GuidePage>('x1');
  const [guideOpen, setGuideOpen] = useState(false);
  const [guidePage, setGuidePage] = useState<GuidePage>('x1');
  const mobile = isNativeMobileApp();
  const iosBrowser = !mobile && isIosDevice();
  const serialActive = serialStatus !== 'disconnected';
  const bleActive = bleStatus === 'connected';
  const {label, tone} = buttonLook(props);

  const previousBle = useRef(bleStatus);
  useEffect(() => {
    if (bleStatus === 'connected' && previousBle.current !== 'connected') {
      toast.success('MFT-X1 connected', {description: 'Ready to receive test results.'});
    }
    previousBle.current = bleStatus;
  }, [bleStatus]);

  useEffect(() => {
    if (disabled) setOpen(false);
  }, [disabled]);

  const openGuide = (page: GuidePage) => {
    setOpen(false);
    setGuidePage(page);
    setGuideOpen(true);
  };

  return (
    <>
      <DropdownMenu open={open && !disabled} onOpenChange={(next) => setOpen(next && !disabled)}>
        <DropdownMenuTrigger asChild disabled={disabled}>
          <Button
            variant="outline"
            size="sm"
            data-slot="veltrace-menu-trigger"
            data-active={serialActive || bleActive}
            className={cn(serialActive || bleActive ? 'border-emerald-500/60 bg-emerald-500/5' : undefined)}
          >
            <span data-slot="veltrace-dot" data-tone={tone} className={cn('size-2 rounded-full', DOT[tone])} aria-hidden />
            <span className="max-w-40 truncate">{label}</span>
          </Button>
        </DropdownMenuTrigger>
        <DropdownMenuContent align="end" className="w-64" data-slot="veltrace-menu">
          <PageSwitch page={tab} onPageChange={setTab} active={{x1: bleActive, '1741': serialActive}} />
          <div className="py-1">
            {tab === 'x1' ? (
              <X1Items {...props} iosBrowser={iosBrowser} mobile={mobile} onGuide={() => openGuide('x1')} />
            ) : (
              <SerialItems
                serialStatus={serialStatus}
                serialSupported={serialSupported}
                semaphoreMode={semaphoreMode}
                onSelectDevice={props.onSelectDevice}
                onStartSemaphore={props.onStartSemaphore}
                onStopSemaphore={props.onStopSemaphore}
                onSerialDisconnect={props.onSerialDisconnect}
              />
            )}
          </div>
          <DropdownMenuSeparator />
          {lastMeasurement ? (
            <p data-slot="veltrace-last" className="px-2 py-1 text-xs text-muted-foreground">
              {`Last: ${lastMeasurement.type} — ${lastMeasurement.value} ${lastMeasurement.unit}`}
            </p>
          ) : null}
          <DropdownMenuItem onSelect={() => openGuide(tab)}>
            <BookOpenIcon aria-hidden />
            Connection Guide
          </DropdownMenuItem>
        </DropdownMenuContent>
      </DropdownMenu>
      <ConnectionGuide
        open={guideOpen}
        onOpenChange={setGuideOpen}
        page={guidePage}
        onPageChange={setGuidePage}
        iosBrowser={iosBrowser}
        onOpenBluefy={BLUEFY_APP_STORE_URL ? () => openOutside(BLUEFY_APP_STORE_URL) : undefined}
        pairingPin={MFT1741_PAIRING_PIN}
        webClipProfileUrl={WEB_CLIP_PROFILE_URL}
        webClipProfileSigned={import.meta.env.VITE_WEB_CLIP_SIGNED === 'true'}
      />
    </>
  );
}

function X1Items(p: VeltraceMenuProps & {iosBrowser: boolean; mobile: boolean; onGuide: () => void}) {
  if (p.bleStatus === 'connecting') {
    return (
      <p className="flex items-center gap-2 px-2 py-1.5 text-sm">
        <span className={cn('size-2 rounded-full', DOT.amber)} aria-hidden />
        Scanning for device...
      </p>
    );
  }
  if (p.bleStatus === 'connected') {
    return (
      <>
        <p className="px-2 py-1.5 text-sm">{`${p.bleDeviceName || 'MFT-X1'} — listening for measurements`}</p>
        <DropdownMenuItem variant="destructive" onSelect={p.onBLEDisconnect}>
          <UnplugIcon aria-hidden />
          Disconnect
        </DropdownMenuItem>
      </>
    );
  }
  if (p.bleStatus === 'error') {
    return (
      <>
        <p role="alert" className="px-2 py-1.5 text-sm text-destructive">
          {p.error || 'Connection failed. Check the tester and try again.'}
        </p>
        <DropdownMenuItem onSelect={p.onBLEConnect}>
          <BluetoothIcon aria-hidden />
          Retry connection
        </DropdownMenuItem>
      </>
    );
  }
  return (
    <>
      {p.mobile ? (
        <div className="px-2 py-1.5 text-xs">
          <p className="font-medium">Before you connect</p>
          <p className="text-muted-foreground">Turn on Network Connection on your MFT-X1. On the next screen, tap the tester showing your serial number.</p>
        </div>
      ) : null}
      {p.bleSupported ? (
        <DropdownMenuItem onSelect={p.onBLEConnect}>
          <BluetoothIcon aria-hidden />
          Find my MFT-X1
        </DropdownMenuItem>
      ) : p.iosBrowser ? (
        <DropdownMenuItem onSelect={p.onGuide}>
          <BluetoothIcon aria-hidden />
          Set up Bluetooth on iPhone / iPad
        </DropdownMenuItem>
      ) : (
        <DropdownMenuItem
          data-unavailable
          className="opacity-50"
          onSelect={() => toast.error('Bluetooth Not Available', {description: 'Use the Kelvanor app or a Bluetooth-capable Chrome or Edge browser.'})}
        >
          <BluetoothIcon aria-hidden />
          Find my MFT-X1
        </DropdownMenuItem>
      )}
    </>
  );
}

function SerialItems(
  p: Pick<
    VeltraceMenuProps,
    'serialStatus' | 'serialSupported' | 'semaphoreMode' | 'onSelectDevice' | 'onStartSemaphore' | 'onStopSemaphore' | 'onSerialDisconnect'
  >,
) {
  return (
    <>
      {p.serialStatus === 'disconnected' ? (
        <DropdownMenuItem
          data-unavailable={p.serialSupported ? undefined : true}
          className={cn(!p.serialSupported && 'opacity-50')}
          onSelect={p.serialSupported ? p.onSelectDevice : serialUnsupportedToast}
        >
          <UsbIcon aria-hidden />
          Select MFT Device
        </DropdownMenuItem>
      ) : p.semaphoreMode ? (
        <DropdownMenuItem onSelect={p.onStopSemaphore}>
          <SquareIcon aria-hidden />
          Stop Auto Sync
        </DropdownMenuItem>
      ) : p.serialStatus === 'paired' ? (
        <DropdownMenuItem onSelect={p.onStartSemaphore}>
          <PlayIcon aria-hidden />
          Start Auto Sync
        </DropdownMenuItem>
      ) : null}
      {p.serialStatus !== 'disconnected' ? (
        <>
          <DropdownMenuSeparator />
          <DropdownMenuItem variant="destructive" onSelect={p.onSerialDisconnect}>
            <UnplugIcon aria-hidden />
            Disconnect
          </DropdownMenuItem>
        </>
      ) : null}
    </>
  );
}
