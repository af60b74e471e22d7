import {useCallback, useEffect, useRef, useState, type ReactNode} from 'react';
import {Button} from '../../ui/button.tsx';
import {cn} from '../../ui/cn.ts';
import {Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle} from '../../ui/dialog.tsx';
import {MIXED_CABLE_CONTEXT, type CableContext} from './boardScan.ts';

// The cable most circuits on a three-phase board use: the reader predicts
// sizes and methods from it, so the scan asks for it first.

type Family = 'armoured' | 'singles' | 'twin';

export const CABLE_FAMILIES: readonly {value: Family; label: string; description: string; context: CableContext}[] = [
  {
    value: 'armoured',
    label: 'Armoured',
    description: 'SWA cable',
    context: {cable_type: 'G', reference_method: 'E', cpc_arrangement: 'armour_only', use_twin_and_earth: false, source: 'user'},
  },
  {
    value: 'singles',
    label: 'Singles',
    description: 'Individual insulated wires',
    context: {cable_type: 'D', reference_method: 'B', cpc_arrangement: 'copper', use_twin_and_earth: false, source: 'user'},
  },
  {
    value: 'twin',
    label: 'Twin & earth',
    description: 'Flat sheathed cable',
    context: {cable_type: 'A', reference_method: '100', cpc_arrangement: 'copper', use_twin_and_earth: true, source: 'user'},
  },
];

const WIRING_TYPES: Record<Family, readonly [CableContext['cable_type'], string][]> = {
  armoured: [
    ['G', 'XLPE / SWA'],
    ['F', 'PVC / SWA'],
  ],
  singles: [
    ['D', 'PVC in metal trunking'],
    ['E', 'PVC in plastic trunking'],
    ['B', 'PVC in metal conduit'],
    ['C', 'PVC in plastic conduit'],
  ],
  twin: [['A', 'PVC / PVC · Twin & earth']],
};

const METHODS: readonly [CableContext['reference_method'], string][] = [
  ['E', 'Multicore on tray, in free air'],
  ['B', 'Surface conduit / trunking'],
  ['C', 'Clipped direct'],
  ['D', 'Underground / ducting'],
  ['A', 'Conduit in an insulated wall'],
  ['F', 'Single-core cables touching on tray'],
  ['G', 'Cables spaced in free air'],
  ['100', 'Ceiling · insulation up to 100 mm'],
  ['101', 'Ceiling · insulation over 100 mm'],
  ['102', 'Stud wall · touching plasterboard'],
  ['103', 'Stud wall · surrounded by insulation'],
];
const TWIN_METHODS = new Set(['100', '101', '102', '103']);

const CPC: readonly [CableContext['cpc_arrangement'], string][] = [
  ['armour_only', 'Cable armour'],
  ['copper', 'Copper earth conductor'],
  ['armour_and_copper', 'Armour and copper earth conductor'],
];

export const CHOOSE_CABLE_FIRST = 'Choose a cable, or select Mixed cables / I’m not sure.';

export interface CableContextPickerProps {
  open: boolean;
  sessionKey: number;
  onResolve(context: CableContext): void;
  onCancel(): void;
  onCloseAutoFocus?: (event: Event) => void;
}

export function CableContextPicker(props: CableContextPickerProps) {
  return (
    <Dialog open={props.open} onOpenChange={(open) => !open && props.onCancel()}>
      <DialogContent onCloseAutoFocus={props.onCloseAutoFocus}>
        <CableForm key={props.sessionKey} {...props} />
      </DialogContent>
    </Dialog>
  );
}

function methodsFor(family: Family) {
  return METHODS.filter(([value]) => (family === 'twin') === TWIN_METHODS.has(value));
}

function CableForm({onResolve}: CableContextPickerProps) {
  const [family, setFamily] = useState<Family | null>(null);
  const [context, setContext] = useState<CableContext | null>(null);
  const [changed, setChanged] = useState(false);
  const [editing, setEditing] = useState(false);
  const [error, setError] = useState('');
  const firstFamily = useRef<HTMLButtonElement>(null);
  const resolved = useRef(false);
  const resolve = (value: CableContext) => {
    if (resolved.current) return;
    resolved.current = true;
    onResolve(value);
  };
  const choose = (value: Family) => {
    setFamily(value);
    setContext({...CABLE_FAMILIES.find((f) => f.value === value)!.context});
    setChanged(false);
    setError('');
  };
  const edit = <K extends 'cable_type' | 'reference_method' | 'cpc_arrangement'>(key: K, value: string) => {
    if (!value || !context) return;
    setContext({...context, [key]: value});
    setChanged(true);
  };
  const submit = () => {
    if (!context) {
      setError(CHOOSE_CABLE_FIRST);
      firstFamily.current?.focus();
      return;
    }
    resolve(context);
  };
  const wiringLabel = family && context ? WIRING_TYPES[family].find(([code]) => code === context.cable_type)?.[1] : undefined;
  const methodLabel = context ? METHODS.find(([code]) => code === context.reference_method)?.[1] : undefined;
  return (
    <>
      <DialogHeader>
        <p className="text-xs font-medium text-muted-foreground">Cable settings</p>
        <DialogTitle>What cable is used?</DialogTitle>
        <DialogDescription>Choose the cable used for most circuits on this board.</DialogDescription>
      </DialogHeader>
      <div role="radiogroup" aria-label="Cable" className="grid grid-cols-3 gap-2">
        {CABLE_FAMILIES.map((item, index) => (
          <button
            key={item.value}
            ref={index === 0 ? firstFamily : undefined}
            type="button"
            role="radio"
            aria-checked={family === item.value}
            onClick={() => choose(item.value)}
            className={cn('rounded-md border p-3 text-left', family === item.value && 'border-primary ring-2 ring-primary')}
          >
            <span className="block text-sm font-medium">{item.label}</span>
            <span className="block text-xs text-muted-foreground">{item.description}</span>
          </button>
        ))}
      </div>
      {!family || !context ? (
        <p className="text-sm text-muted-foreground">Choose a cable to preview the settings.</p>
      ) : (
        <section aria-label="Settings to use" className="flex flex-col gap-2 rounded-md border p-3 text-sm">
          <p className="font-medium">Settings to use</p>
          <p className="text-xs text-muted-foreground">{changed ? 'Includes your changes' : 'Assumed unless changed'}</p>
          <p>
            Cable type: {wiringLabel} · {context.cable_type}
          </p>
          <p>
            Installation: {methodLabel} · {context.reference_method}
          </p>
          <Button type="button" variant="link" className="self-start px-0" aria-expanded={editing} onClick={() => setEditing(!editing)}>
            Change settings
          </Button>
          {editing ? (
            <div className="flex flex-col gap-2">
              {family !== 'twin' ? (
                <Select label="Cable type" value={context.cable_type} onChange={(v) => edit('cable_type', v)}>
                  {WIRING_TYPES[family].map(([code, label]) => (
                    <option key={code} value={code}>{`${code} · ${label}`}</option>
                  ))}
                </Select>
              ) : null}
              <Select label="Installation method" value={context.reference_method} onChange={(v) => edit('reference_method', v)}>
                {methodsFor(family).map(([code, label]) => (
                  <option key={code} value={code}>{`${code} · ${label}`}</option>
                ))}
              </Select>
              {family === 'armoured' ? (
                <Select label="Earth connection (CPC)" value={context.cpc_arrangement} onChange={(v) => edit('cpc_arrangement', v)}>
                  {CPC.map(([code, label]) => (
                    <option key={code} value={code}>
                      {label}
                    </option>
                  ))}
                </Select>
              ) : null}
            </div>
          ) : null}
        </section>
      )}
      {error ? (
        <p role="alert" className="text-sm text-destructive">
          {error}
        </p>
      ) : null}
      <DialogFooter>
        <Button type="button" variant="outline" onClick={() => resolve({...MIXED_CABLE_CONTEXT})}>
          Mixed cables / I’m not sure
        </Button>
        <Button type="button" onClick={submit}>
          Use for this board
        </Button>
      </DialogFooter>
    </>
  );
}

function Select({label, value, onChange, children}: {label: string; value: string; onChange: (value: string) => void; children: ReactNode}) {
  return (
    <label className="flex flex-col gap-1 text-xs">
      {label}
      <select className="rounded-md border bg-background p-2 text-sm" value={value} onChange={(event) => onChange(event.target.value)}>
        {children}
      </select>
    </label>
  );
}

/** A promise-style prompt for the cable: one pending request at a time; closing settles it with null. */
export function useCableContextPrompt() {
  const [open, setOpen] = useState(false);
  const [sessionKey, setSessionKey] = useState(0);
  const pending = useRef<{promise: Promise<CableContext | null>; settle: (value: CableContext | null) => void} | null>(null);
  const focusBack = useRef<HTMLElement | null>(null);
  const settle = useCallback((value: CableContext | null) => {
    const request = pending.current;
    pending.current = null;
    setOpen(false);
    request?.settle(value);
  }, []);
  useEffect(() => () => pending.current?.settle(null), []);
  const requestContext = useCallback(() => {
    if (pending.current) return pending.current.promise;
    focusBack.current = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    let settleFn!: (value: CableContext | null) => void;
    const promise = new Promise<CableContext | null>((resolve) => (settleFn = resolve));
    pending.current = {promise, settle: settleFn};
    setSessionKey((key) => key + 1);
    setOpen(true);
    return promise;
  }, []);
  const dismiss = useCallback(() => settle(null), [settle]);
  const onCloseAutoFocus = useCallback((event: Event) => {
    event.preventDefault();
    const target = focusBack.current;
    requestAnimationFrame(() => {
      if (target?.isConnected && !(target as HTMLButtonElement).disabled) target.focus();
    });
  }, []);
  const dialog = (
    <CableContextPicker open={open} sessionKey={sessionKey} onResolve={(value) => settle(value)} onCancel={dismiss} onCloseAutoFocus={onCloseAutoFocus} />
  );
  return {requestContext, dismiss, dialog};
}
