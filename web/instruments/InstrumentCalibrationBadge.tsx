import {AlertTriangleIcon, CheckIcon, ClockIcon, HelpCircleIcon} from 'lucide-react';
import {useEffect, useId, useRef, useState} from 'react';
import {cn} from '../ui/cn.ts';
import {formatInstrumentName, type InstrumentLike} from '../domain/officeRules.ts';
import {getCalibrationStatus, type CalibrationKind} from '../domain/detailsRules.ts';

const KIND_LOOK: Record<CalibrationKind, {Icon: typeof CheckIcon; className: string}> = {
  overdue: {Icon: AlertTriangleIcon, className: 'text-destructive'},
  soon: {Icon: ClockIcon, className: 'text-primary'},
  unknown: {Icon: HelpCircleIcon, className: 'text-muted-foreground'},
  current: {Icon: CheckIcon, className: 'text-muted-foreground'},
};

const HOVER_OPEN_MS = 250;
const LEAVE_CLOSE_MS = 150;

/**
 * The calibration state of one instrument on the test date, with a small panel
 * that opens on hover, on keyboard focus or pinned by a click.
 */
export type BadgeInstrument = Pick<InstrumentLike, 'make' | 'model' | 'instrumentType' | 'serialNumber' | 'calibrationDate'>;

export function InstrumentCalibrationBadge({instrument, testDate}: {instrument: BadgeInstrument; testDate?: string | null}) {
  const status = getCalibrationStatus(instrument.calibrationDate, testDate);
  const name = formatInstrumentName({...instrument});
  const {Icon, className} = KIND_LOOK[status.kind];
  const [open, setOpen] = useState(false);
  const [pinned, setPinned] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const panelId = useId();
  const clear = () => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
  };
  useEffect(() => clear, []);
  const later = (ms: number, next: boolean) => {
    clear();
    timer.current = setTimeout(() => setOpen(next), ms);
  };
  const leave = () => {
    if (!pinned) later(LEAVE_CLOSE_MS, false);
  };
  return (
    <span
      className="relative inline-flex"
      onMouseLeave={leave}
      onBlur={leave}
      onKeyDown={(event) => {
        if (event.key === 'Escape') {
          clear();
          setPinned(false);
          setOpen(false);
        }
      }}
    >
      <button
        type="button"
        className={cn('inline-flex size-6 items-center justify-center rounded-full hover:bg-muted', className)}
        aria-label={`${status.label} for ${name}`}
        aria-expanded={open}
        aria-controls={open ? panelId : undefined}
        data-kind={status.kind}
        onMouseEnter={() => {
          if (!open) later(HOVER_OPEN_MS, true);
          else clear();
        }}
        onFocus={() => {
          clear();
          setOpen(true);
        }}
        onClick={() => {
          clear();
          if (pinned) {
            setPinned(false);
            setOpen(false);
          } else {
            setPinned(true);
            setOpen(true);
          }
        }}
      >
        <Icon className="size-4" aria-hidden />
      </button>
      {open ? (
        <div
          id={panelId}
          role="dialog"
          aria-label="Instrument calibration"
          className="absolute right-0 top-7 z-50 w-64 rounded-md border bg-popover p-3 text-xs text-popover-foreground shadow-md"
          onMouseEnter={clear}
        >
          <p className="font-medium">{status.label}</p>
          <p className="text-muted-foreground">
            {name} · S/N {instrument.serialNumber || 'Not recorded'}
          </p>
          <dl className="mt-2 grid grid-cols-[auto_1fr] gap-x-3 gap-y-0.5">
            <dt className="text-muted-foreground">Last calibrated</dt>
            <dd>{status.calibrated ?? 'Not recorded'}</dd>
            <dt className="text-muted-foreground">Due</dt>
            <dd>{status.due ?? 'Unknown'}</dd>
            {status.reference ? (
              <>
                <dt className="text-muted-foreground">Test date</dt>
                <dd>{status.reference}</dd>
              </>
            ) : null}
          </dl>
          <p className="mt-2 text-muted-foreground">Based on the app’s annual calibration reminder. Check the instrument’s records for suitability.</p>
        </div>
      ) : null}
    </span>
  );
}
