import {useState, type ReactNode} from 'react';
import {BluetoothIcon, ChevronRightIcon, CableIcon, CpuIcon, HelpCircleIcon, InfoIcon, SmartphoneIcon, TrafficConeIcon, WifiIcon} from 'lucide-react';
import {cn} from './cn.ts';
import {Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle} from './dialog.tsx';

export type GuidePage = 'x1' | '1741';

/** One collapsible section of the connection guide. */
export function GuideSection({title, icon, children, defaultOpen = false}: {title: string; icon: ReactNode; children: ReactNode; defaultOpen?: boolean}) {
  const [open, setOpen] = useState(defaultOpen);
  return (
    <section data-slot="guide-section" className="rounded-md border">
      <button
        type="button"
        className="flex w-full items-center gap-2 px-3 py-2 text-left text-sm font-medium"
        aria-expanded={open}
        onClick={() => setOpen((was) => !was)}
      >
        <span className="text-muted-foreground [&_svg]:size-4" aria-hidden>
          {icon}
        </span>
        <span className="flex-1">{title}</span>
        <ChevronRightIcon className={cn('size-4 transition-transform', open && 'rotate-90')} aria-hidden />
      </button>
      {open ? <div className="space-y-2 px-3 pb-3 text-sm text-muted-foreground">{children}</div> : null}
    </section>
  );
}

export interface ConnectionGuideProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  page: GuidePage;
  onPageChange: (page: GuidePage) => void;
  /** An iPhone or iPad user outside the mobile app: the iPhone section opens first. */
  iosBrowser: boolean;
  /** The App Store page of the Bluefy browser, opened outside the app; absent when not configured. */
  onOpenBluefy?: () => void;
  /** The tester's pairing PIN as configured for this build. */
  pairingPin?: string;
  /** Where the iOS shortcut profile is served; absent when the build names no hosted web app. */
  webClipProfileUrl?: string;
  /** Whether that profile is signed, so iOS names its signer instead of warning. */
  webClipProfileSigned?: boolean;
}

function X1Guide({
  iosBrowser,
  onOpenBluefy,
  webClipProfileUrl,
  webClipProfileSigned,
}: Pick<ConnectionGuideProps, 'iosBrowser' | 'onOpenBluefy' | 'webClipProfileUrl' | 'webClipProfileSigned'>) {
  return (
    <div className="space-y-2">
      <GuideSection title="1. Enable Network on MFT-X1" icon={<WifiIcon />} defaultOpen={!iosBrowser}>
        <p>Power on the MFT-X1, open Settings, choose Network Connection and set it to ON.</p>
        <p>
          <strong>First time or switching devices?</strong> Clear Network Pairing on the tester first.
        </p>
      </GuideSection>
      <GuideSection title="2. Connect from the App" icon={<BluetoothIcon />}>
        <p>Tap “Find my MFT-X1” in the Veltrace menu and pick your tester. A soft green glow shows the connection.</p>
        <p>
          <strong>Always-on:</strong> readings flow automatically. The tester asks for the circuit number, phase and measurement type; on three-phase boards
          choose L1, L2 or L3.
        </p>
      </GuideSection>
      <GuideSection title="3. iPhone / iPad Setup" icon={<SmartphoneIcon />} defaultOpen={iosBrowser}>
        <p>The Kelvanor iOS app connects directly. Safari and Chrome on iOS offer no Web Bluetooth, so the website needs the Bluefy browser.</p>
        <p>
          <strong>Step 1: Get Bluefy</strong>
        </p>
        {onOpenBluefy ? (
          <button type="button" className="text-primary underline-offset-4 hover:underline" onClick={onOpenBluefy}>
            Download from App Store
          </button>
        ) : null}
        {webClipProfileUrl ? (
          <>
            <p>
              <strong>Step 2: Install Kelvanor Shortcut</strong>
            </p>
            <a href={webClipProfileUrl} download="kelvanor-bluefy.mobileconfig" className="text-primary underline-offset-4 hover:underline">
              Install Kelvanor Shortcut
            </a>
            <p>
              {webClipProfileSigned
                ? 'Safari says “Profile Downloaded”. Open Settings, tap “Profile Downloaded”, then Install.'
                : 'Safari says “Profile Downloaded”. Open Settings, tap “Profile Downloaded”, then Install. iOS shows “Profile Not Signed”: that is expected, tap Install again.'}{' '}
              The Kelvanor icon on your home screen opens Kelvanor in Bluefy.
            </p>
          </>
        ) : null}
        <p>
          <strong>Step 3: You're Done!</strong> Open Kelvanor in Bluefy, go to Circuit Schedule and tap “Find my MFT-X1”.
        </p>
      </GuideSection>
      <GuideSection title="4. How It Works" icon={<CpuIcon />}>
        <p>Each reading carries the circuit number and measurement type and fills the matching cell.</p>
        <p>
          Connect once, choose the circuit, the phase on three-phase boards (or select the row in Kelvanor when the phase is empty), the measurement type, then
          move to the next circuit.
        </p>
        <p>
          <strong>Note:</strong> Existing values are never overwritten. Clear a cell first to receive new data.
        </p>
      </GuideSection>
      <GuideSection title="5. System Requirements" icon={<InfoIcon />}>
        <ul className="list-disc pl-5">
          <li>Android: Kelvanor app or Chrome</li>
          <li>Desktop: Chrome, Edge</li>
          <li>iPhone / iPad: Kelvanor app or Bluefy</li>
          <li>Not supported: Safari, Chrome on iOS, Firefox</li>
        </ul>
      </GuideSection>
      <GuideSection title="6. Troubleshooting" icon={<HelpCircleIcon />}>
        <p>A tester paired in the phone’s own Bluetooth settings blocks the app: choose Forget Device there, then Clear Network Pairing on the tester.</p>
        <p>If the connection drops, refresh the page and reconnect. Otherwise contact support through live chat.</p>
      </GuideSection>
    </div>
  );
}

function SerialGuide({pairingPin}: Pick<ConnectionGuideProps, 'pairingPin'>) {
  return (
    <div className="space-y-2">
      <GuideSection title="1. First Time Setup (Pairing)" icon={<CableIcon />} defaultOpen>
        <ol className="list-decimal space-y-1 pl-5">
          <li>Turn the main dial to SET and the small dial to bt.</li>
          <li>Choose StR (stream) with a slot such as bt1.</li>
          <li>Hold the Left/Lock button until the arrows blink (a solid symbol means the tester is asleep).</li>
          <li>
            Pair with “MFT 1xxx” using the tester’s pairing PIN
            {pairingPin ? (
              <>
                {' '}
                (<span data-testid="pairing-pin">{pairingPin}</span>)
              </>
            ) : (
              ' from its manual'
            )}
            .
          </li>
          <li>Leave the menu.</li>
        </ol>
      </GuideSection>
      <GuideSection title="2. How to Send Data (Daily Use)" icon={<TrafficConeIcon />}>
        <p>Select the circuit in the app first, then follow the “Traffic Light”:</p>
        <ul className="space-y-1">
          <li>
            <strong className="text-amber-500">Yellow</strong> Get Ready... (Do not press yet)
          </li>
          <li>
            <strong className="text-emerald-500">Green</strong> PRESS NOW! (You have 2 seconds)
          </li>
          <li>
            <strong className="text-rose-500">Red</strong> Connecting... (Wait for data)
          </li>
        </ul>
      </GuideSection>
      <GuideSection title="3. Android Users: Device Not Found?" icon={<SmartphoneIcon />}>
        <p>Allow Chrome the “Nearby devices” permission in Android settings.</p>
      </GuideSection>
      <GuideSection title="4. System Requirements" icon={<InfoIcon />}>
        <p>Supported: Android (Chrome), Windows, Linux. Not supported: macOS, iPhone &amp; iPad.</p>
      </GuideSection>
      <GuideSection title="5. Troubleshooting" icon={<HelpCircleIcon />}>
        <p>A simple Page Refresh fixes 99% of issues.</p>
        <p>Otherwise contact support through live chat.</p>
      </GuideSection>
    </div>
  );
}

/** How to connect each Megger tester, one page per link. */
export function ConnectionGuide({
  open,
  onOpenChange,
  page,
  onPageChange,
  iosBrowser,
  onOpenBluefy,
  pairingPin,
  webClipProfileUrl,
  webClipProfileSigned,
}: ConnectionGuideProps) {
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent className="max-h-[90vh] overflow-y-auto">
        <DialogHeader>
          <DialogTitle>Connection Guide</DialogTitle>
          <DialogDescription>{page === 'x1' ? 'Guide for Megger MFT-X1' : 'Guide for Megger MFT 1700/1800 series'}</DialogDescription>
        </DialogHeader>
        <PageSwitch page={page} onPageChange={onPageChange} />
        {page === 'x1' ? (
          <X1Guide iosBrowser={iosBrowser} onOpenBluefy={onOpenBluefy} webClipProfileUrl={webClipProfileUrl} webClipProfileSigned={webClipProfileSigned} />
        ) : (
          <SerialGuide pairingPin={pairingPin} />
        )}
      </DialogContent>
    </Dialog>
  );
}

/** The two-way switch between the MFT-X1 and the MFT 1741, with a dot for a live link. */
export function PageSwitch({page, onPageChange, active}: {page: GuidePage; onPageChange: (page: GuidePage) => void; active?: Record<GuidePage, boolean>}) {
  return (
    <div role="tablist" className="grid grid-cols-2 gap-1 rounded-md bg-muted p-1 text-sm">
      {(['x1', '1741'] as const).map((value) => (
        <button
          key={value}
          type="button"
          role="tab"
          aria-selected={page === value}
          className={cn('flex items-center justify-center gap-1.5 rounded-sm px-2 py-1', page === value && 'bg-background font-medium shadow-xs')}
          onClick={(event) => {
            event.preventDefault();
            onPageChange(value);
          }}
        >
          {value === 'x1' ? 'MFT-X1' : 'MFT 1741'}
          {active?.[value] ? <span data-live-dot className="size-1.5 rounded-full bg-emerald-500" aria-label="active" /> : null}
        </button>
      ))}
    </div>
  );
}
