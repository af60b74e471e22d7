import {
  AlertTriangleIcon,
  ArrowLeftIcon,
  BatteryChargingIcon,
  ChevronDownIcon,
  ChevronRightIcon,
  ClipboardCheckIcon,
  FileTextIcon,
  FlameIcon,
  LayoutTemplateIcon,
  LightbulbIcon,
  SunIcon,
  WindIcon,
  ZapIcon,
  type LucideIcon,
} from 'lucide-react';
import {AnimatePresence, motion, useReducedMotion} from 'motion/react';
import {useEffect, useRef, useState, type KeyboardEvent} from 'react';
import {useNavigate} from '../../platform/router.tsx';
import {Button} from '../../ui/button.tsx';
import {cn} from '../../ui/cn.ts';
import {DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuLabel, DropdownMenuSeparator, DropdownMenuTrigger} from '../../ui/dropdown-menu.tsx';

type Callback = () => void;

export interface NewReportMenuProps {
  layoutGroupId?: string;
  buttonId?: string;
  className?: string;
  onNewEicr?: Callback;
  onNewEIC?: Callback;
  onNewCOC?: Callback;
  onNewMinorWorks?: Callback;
  onNewDangerNotice?: Callback;
  onNewELTest?: Callback;
  onNewELInstall?: Callback;
  onNewFireAlarm?: Callback;
  onNewEVCharger?: Callback;
  onNewSolarArrayTest?: Callback;
  onNewPATTesting?: Callback;
  onNewVentilationTest?: Callback;
  onStartFromTemplate?: Callback;
  eicEnabled?: boolean;
  cocEnabled?: boolean;
  minorWorksEnabled?: boolean;
  dangerNoticeEnabled?: boolean;
  emergencyLightTestEnabled?: boolean;
  emergencyLightInstallEnabled?: boolean;
  fireAlarmEnabled?: boolean;
  evChargerEnabled?: boolean;
  solarArrayTestEnabled?: boolean;
  patTestingEnabled?: boolean;
  ventilationTestEnabled?: boolean;
}

interface ReportEntry {
  id: string;
  label: string;
  description: string;
  icon: LucideIcon;
  iconClassName?: string;
  enabled: (props: NewReportMenuProps) => boolean;
  /** A callback name, or a route the menu opens itself. */
  action: keyof NewReportMenuProps | {route: string};
}

interface Category {
  id: string;
  label: string;
  icon: LucideIcon;
  reports: readonly ReportEntry[];
}

const always = () => true;
const flag = (name: keyof NewReportMenuProps) => (props: NewReportMenuProps) => props[name] === true;

export const NEW_REPORT_CATEGORIES: readonly Category[] = [
  {
    id: 'electrical',
    label: 'Electrical',
    icon: ZapIcon,
    reports: [
      {id: 'eicr', label: 'EICR', description: 'Electrical Installation Condition Report', icon: FileTextIcon, enabled: always, action: 'onNewEicr'},
      {id: 'eic', label: 'EIC', description: 'Electrical Installation Certificate', icon: FileTextIcon, enabled: flag('eicEnabled'), action: 'onNewEIC'},
      {id: 'coc', label: 'COC', description: 'Certificate of Construction (Scotland)', icon: FileTextIcon, enabled: flag('cocEnabled'), action: 'onNewCOC'},
      {
        id: 'minor-works',
        label: 'Minor Works',
        description: 'Minor Electrical Installation Works',
        icon: FileTextIcon,
        enabled: flag('minorWorksEnabled'),
        action: 'onNewMinorWorks',
      },
      {
        id: 'danger-notice',
        label: 'Danger Notice',
        description: 'Electrical Danger Notification',
        icon: AlertTriangleIcon,
        iconClassName: 'text-destructive',
        enabled: flag('dangerNoticeEnabled'),
        action: 'onNewDangerNotice',
      },
    ],
  },
  {
    id: 'emergency-lighting',
    label: 'Emergency lighting',
    icon: LightbulbIcon,
    reports: [
      {
        id: 'el-logbook',
        label: 'Emergency Lighting Logbook',
        description: 'Site register, monthly and annual visits',
        icon: FileTextIcon,
        enabled: always,
        action: {route: '/emergency-lighting/logbooks'},
      },
      {
        id: 'el-test',
        label: 'EL Annual Duration Test',
        description: 'Emergency Lighting Annual Duration Test',
        icon: FileTextIcon,
        enabled: flag('emergencyLightTestEnabled'),
        action: 'onNewELTest',
      },
      {
        id: 'el-install',
        label: 'EL Installation',
        description: 'Emergency Lighting Installation Certificate',
        icon: FileTextIcon,
        enabled: flag('emergencyLightInstallEnabled'),
        action: 'onNewELInstall',
      },
    ],
  },
  {
    id: 'fire-alarm',
    label: 'Fire alarm',
    icon: FlameIcon,
    reports: [
      {
        id: 'fire-alarm',
        label: 'Domestic Fire Alarm',
        description: 'Domestic Fire Alarm Certificate',
        icon: FileTextIcon,
        enabled: flag('fireAlarmEnabled'),
        action: 'onNewFireAlarm',
      },
    ],
  },
  {
    id: 'ev-charging',
    label: 'EV charging',
    icon: BatteryChargingIcon,
    reports: [
      {
        id: 'ev-charger',
        label: 'EV Charger',
        description: 'EV Charging Equipment Installation Certificate',
        icon: FileTextIcon,
        enabled: flag('evChargerEnabled'),
        action: 'onNewEVCharger',
      },
    ],
  },
  {
    id: 'solar-pv',
    label: 'Solar PV',
    icon: SunIcon,
    reports: [
      {
        id: 'solar-array-test',
        label: 'Solar Array Test',
        description: 'Solar PV Array Test Report',
        icon: FileTextIcon,
        enabled: flag('solarArrayTestEnabled'),
        action: 'onNewSolarArrayTest',
      },
    ],
  },
  {
    id: 'pat-testing',
    label: 'PAT testing',
    icon: ClipboardCheckIcon,
    reports: [
      {
        id: 'pat-testing',
        label: 'PAT Testing',
        description: 'Portable Appliance Testing Certificate',
        icon: FileTextIcon,
        enabled: flag('patTestingEnabled'),
        action: 'onNewPATTesting',
      },
    ],
  },
  {
    id: 'ventilation',
    label: 'Ventilation',
    icon: WindIcon,
    reports: [
      {
        id: 'ventilation-test',
        label: 'Ventilation Test',
        description: 'Approved Document F Ventilation Test Certificate',
        icon: FileTextIcon,
        enabled: flag('ventilationTestEnabled'),
        action: 'onNewVentilationTest',
      },
    ],
  },
];

const RESET_AFTER_CLOSE_MS = 200;
const reportCount = (n: number) => `${n} ${n === 1 ? 'report' : 'reports'}`;

/** "New Report": a category, then a certificate type, or a saved template. */
export function NewReportMenu(props: NewReportMenuProps) {
  const {layoutGroupId = 'new-report', buttonId, className, onStartFromTemplate} = props;
  const navigate = useNavigate();
  const reduceMotion = useReducedMotion();
  const [open, setOpen] = useState(false);
  const [categoryId, setCategoryId] = useState<string | null>(null);
  const [lastCategoryId, setLastCategoryId] = useState<string>('electrical');
  const [direction, setDirection] = useState<1 | -1>(1);
  const lastInputKey = useRef(false);
  const resetTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const contentRef = useRef<HTMLDivElement>(null);
  const category = NEW_REPORT_CATEGORIES.find((c) => c.id === categoryId) ?? null;
  const animate = !reduceMotion && !lastInputKey.current;

  useEffect(
    () => () => {
      if (resetTimer.current) clearTimeout(resetTimer.current);
    },
    [],
  );

  // On opening and on every change of view, the back entry or the last category entered takes focus.
  useEffect(() => {
    if (!open) return;
    const frame = requestAnimationFrame(() => {
      const target = contentRef.current?.querySelector<HTMLElement>(category ? '[data-entry="back"]' : `[data-category="${lastCategoryId}"]`);
      target?.focus({preventScroll: true});
    });
    return () => cancelAnimationFrame(frame);
  }, [open, category, lastCategoryId]);

  const onOpenChange = (next: boolean) => {
    if (resetTimer.current) {
      clearTimeout(resetTimer.current);
      resetTimer.current = null;
    }
    if (!next) {
      resetTimer.current = setTimeout(() => {
        setCategoryId(null);
        setLastCategoryId('electrical');
        resetTimer.current = null;
      }, RESET_AFTER_CLOSE_MS);
    }
    setOpen(next);
  };

  const enter = (id: string) => {
    setDirection(1);
    setLastCategoryId(id);
    setCategoryId(id);
  };
  const back = () => {
    setDirection(-1);
    setCategoryId(null);
  };

  const run = (entry: ReportEntry) => {
    if (typeof entry.action === 'object') navigate(entry.action.route);
    else (props[entry.action] as Callback | undefined)?.();
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    lastInputKey.current = true;
    if (event.key === 'ArrowLeft' && category) {
      event.preventDefault();
      back();
    }
  };

  return (
    <DropdownMenu open={open} onOpenChange={onOpenChange} modal={false}>
      <DropdownMenuTrigger asChild>
        <Button id={buttonId} size="lg" aria-label="Create new report" className={cn('w-full gap-2 sm:w-auto', className)}>
          New Report
          <ChevronDownIcon aria-hidden className={cn('size-4 transition-transform', open && 'rotate-180')} />
        </Button>
      </DropdownMenuTrigger>
      <DropdownMenuContent
        ref={contentRef}
        id={`${layoutGroupId}-new-report-menu`}
        align="end"
        collisionPadding={8}
        className="w-[min(22rem,calc(100vw-1rem))] overflow-hidden p-1"
        onKeyDown={onKeyDown}
        onPointerDown={() => {
          lastInputKey.current = false;
        }}
      >
        <AnimatePresence mode="popLayout" initial={false} custom={direction}>
          <motion.div
            key={category?.id ?? 'categories'}
            custom={direction}
            initial={animate ? {x: `${direction * 100}%`, opacity: 0, filter: 'blur(50px)'} : false}
            animate={{x: 0, opacity: 1, filter: 'blur(0px)'}}
            exit={animate ? {x: `${-direction * 100}%`, opacity: 0, filter: 'blur(50px)'} : {opacity: 0}}
            transition={animate ? {type: 'spring', bounce: 0.1, duration: 0.38} : {duration: 0}}
          >
            {category ? (
              <div>
                <DropdownMenuItem
                  data-entry="back"
                  onSelect={(event) => {
                    event.preventDefault();
                    back();
                  }}
                >
                  <ArrowLeftIcon aria-hidden />
                  Back to categories
                </DropdownMenuItem>
                <DropdownMenuLabel className="flex items-center gap-2">
                  <category.icon aria-hidden className="size-4" />
                  {category.label}
                </DropdownMenuLabel>
                <DropdownMenuSeparator />
                <p className="px-2 py-1 text-xs text-muted-foreground">{reportCount(category.reports.length)}</p>
                {category.reports.map((entry) => {
                  const enabled = entry.enabled(props);
                  return (
                    <DropdownMenuItem
                      key={entry.id}
                      data-report={entry.id}
                      aria-disabled={enabled ? undefined : true}
                      className={cn('items-start gap-3 py-2', !enabled && 'opacity-60')}
                      onSelect={(event) => {
                        // A type still to come keeps the menu open; its action shows the caller's notice.
                        if (!enabled) event.preventDefault();
                        run(entry);
                      }}
                    >
                      <entry.icon aria-hidden className={cn('mt-0.5 size-4', entry.iconClassName)} />
                      <span className="grid min-w-0 flex-1">
                        <span className="flex items-center gap-2 font-medium">
                          {entry.label}
                          {enabled ? null : <span className="rounded-full bg-muted px-1.5 py-0.5 text-[10px] font-medium">Coming soon</span>}
                        </span>
                        <span className="text-xs text-muted-foreground">{entry.description}</span>
                      </span>
                    </DropdownMenuItem>
                  );
                })}
              </div>
            ) : (
              <div>
                <DropdownMenuLabel className="grid">
                  <span>Create report</span>
                  <span className="text-xs font-normal text-muted-foreground">Choose a certificate category</span>
                </DropdownMenuLabel>
                {NEW_REPORT_CATEGORIES.map((c) => (
                  <DropdownMenuItem
                    key={c.id}
                    data-category={c.id}
                    className="gap-3"
                    onSelect={(event) => {
                      event.preventDefault();
                      enter(c.id);
                    }}
                    onKeyDown={(event) => {
                      if (event.key === 'ArrowRight') {
                        event.preventDefault();
                        lastInputKey.current = true;
                        enter(c.id);
                      }
                    }}
                  >
                    <c.icon aria-hidden className="size-4" />
                    <span className="flex-1">{c.label}</span>
                    <span className="text-xs text-muted-foreground">{c.reports.length}</span>
                    <ChevronRightIcon aria-hidden className="size-4 opacity-60" />
                  </DropdownMenuItem>
                ))}
                <DropdownMenuSeparator />
                <DropdownMenuItem className="gap-3" onSelect={() => onStartFromTemplate?.()}>
                  <LayoutTemplateIcon aria-hidden className="size-4" />
                  <span className="grid">
                    <span className="font-medium">Start from Template</span>
                    <span className="text-xs text-muted-foreground">Use a saved template</span>
                  </span>
                </DropdownMenuItem>
              </div>
            )}
          </motion.div>
        </AnimatePresence>
      </DropdownMenuContent>
    </DropdownMenu>
  );
}
