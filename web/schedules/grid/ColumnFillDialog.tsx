import {useEffect, useMemo, useRef, useState, type ReactNode} from 'react';
import {Badge} from '../../ui/badge.tsx';
import {Button} from '../../ui/button.tsx';
import {Checkbox} from '../../ui/checkbox.tsx';
import {Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle} from '../../ui/dialog.tsx';
import {Input} from '../../ui/input.tsx';
import {Label} from '../../ui/label.tsx';
import {
  fillNeedsDescription,
  isBlankCell,
  isRowInFillScope,
  pluralCount,
  requiredDeviceLabel,
  type FillColumnConfig,
  type FillContext,
  type FillOptions,
  type FillScope,
} from '../columnFill.ts';
import type {CalculatedColumn} from '../maxZs.ts';

function words(rowLabel: string | undefined) {
  return rowLabel === 'appliance'
    ? {
        plural: 'appliances',
        container: 'building',
        unnamed: 'Unnamed appliance',
        all: 'Every appliance row in this building, including unnamed rows.',
        custom: 'Choose any appliance rows in this building.',
      }
    : {
        plural: 'circuits',
        container: 'board',
        unnamed: 'Unnamed circuit',
        all: 'Every row on this board, including blank and spare rows, regardless of device type.',
        custom: 'Choose any rows on this board, regardless of device type.',
      };
}

export interface FillScopePickerProps {
  context: FillContext;
  selection: FillScope;
  onChange: (scope: FillScope) => void;
  matchingHint: string;
}

/** Which rows a fill touches: matching rows, every row, or a hand-picked list. */
export function FillScopePicker({context, selection, onChange, matchingHint}: FillScopePickerProps) {
  const [expanded, setExpanded] = useState(false);
  const [search, setSearch] = useState('');
  const wording = words(context.rowLabel);
  const inScope = context.rows.filter((row) => isRowInFillScope(row, selection));
  const query = search.trim().toLowerCase();
  const listed = query
    ? context.rows.filter((row) => `${row.number} ${row.description.trim() || wording.unnamed}`.toLowerCase().includes(query))
    : context.rows;
  const hint = selection.mode === 'matching' ? matchingHint : selection.mode === 'all' ? wording.all : wording.custom;
  const toggle = (id: string, on: boolean) => {
    const ids = new Set(selection.selectedCircuitIds);
    if (on) ids.add(id);
    else ids.delete(id);
    onChange({...selection, mode: 'custom', selectedCircuitIds: context.rows.map((row) => row.id).filter((rowId) => ids.has(rowId))});
  };
  return (
    <div className="grid gap-2" data-fill-scope={selection.mode}>
      <div className="flex flex-wrap items-center gap-3">
        <Label className="flex min-h-11 items-center gap-2">
          <Checkbox
            checked={selection.mode === 'matching'}
            onCheckedChange={(checked) => {
              setExpanded(false);
              onChange({...selection, mode: checked === true ? 'matching' : 'all'});
            }}
          />
          {`Matching ${wording.plural} only`}
        </Label>
        <Button
          type="button"
          variant="outline"
          size="sm"
          aria-expanded={selection.mode === 'custom' && expanded}
          onClick={() => {
            if (selection.mode === 'custom') {
              setExpanded((open) => !open);
              return;
            }
            setExpanded(true);
            onChange({...selection, mode: 'custom', selectedCircuitIds: inScope.map((row) => row.id)});
          }}
        >
          {`Choose ${wording.plural}`}
          <span aria-hidden="true">{selection.mode === 'custom' && expanded ? '▴' : '▾'}</span>
        </Button>
      </div>
      <p className="text-muted-foreground text-xs">{hint}</p>
      {selection.mode === 'custom' && expanded && (
        <div className="grid gap-2 rounded-md border p-2">
          <div className="flex items-center gap-2 text-sm">
            <span aria-live="polite">{`${inScope.length} selected`}</span>
            <Button type="button" variant="ghost" size="sm" onClick={() => onChange({...selection, selectedCircuitIds: context.rows.map((row) => row.id)})}>
              Select all
            </Button>
            <Button type="button" variant="ghost" size="sm" onClick={() => onChange({...selection, selectedCircuitIds: []})}>
              Clear
            </Button>
          </div>
          {context.rows.length > 8 && (
            <Input
              aria-label={`Search ${wording.plural}`}
              placeholder="Search by number or description"
              value={search}
              onChange={(event) => setSearch(event.target.value)}
            />
          )}
          <div className="max-h-48 overflow-y-auto" role="group" aria-label={`Choose ${wording.plural}`}>
            {listed.length === 0 ? (
              <p className="text-muted-foreground p-2 text-sm">
                {query ? `No ${wording.plural} found. Try another number or description.` : `No ${wording.plural} on this ${wording.container}.`}
              </p>
            ) : (
              listed.map((row) => (
                <Label key={row.id} className="flex min-h-11 items-center gap-2 px-1 font-normal">
                  <Checkbox checked={selection.selectedCircuitIds.includes(row.id)} onCheckedChange={(checked) => toggle(row.id, checked === true)} />
                  <span className="font-mono tabular-nums">{row.number}</span>
                  <span className="truncate">{row.description.trim() || wording.unnamed}</span>
                </Label>
              ))
            )}
          </div>
        </div>
      )}
    </div>
  );
}

export interface ColumnFillDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  onOpenAutoFocus?: () => void;
  columnConfig: FillColumnConfig | null;
  onFill: (value: string | boolean, options: FillOptions) => void;
  onCalculateZs?: (scope: FillScope) => void;
  onCalculateCircuitColumn?: (column: CalculatedColumn, scope: FillScope, percentage?: number) => void;
  zdbValue?: string | null;
  presentation?: 'compact';
  scopeContext: FillContext | null;
  renderValueInput?: (value: string, setValue: (value: string) => void) => ReactNode;
}

function prefersFieldAutofocus(): boolean {
  if (typeof window.matchMedia !== 'function') return true;
  return !window.matchMedia('(max-width: 767px)').matches && !window.matchMedia('(pointer: coarse)').matches;
}

function initialSelection(context: FillContext | null): FillScope {
  return {boardId: context?.boardId ?? '', mode: 'matching', selectedCircuitIds: context?.rows.filter((row) => row.matches).map((row) => row.id) ?? []};
}

/** Fill a whole column of the board: presets or a typed value, blanks or every row in scope. */
export function ColumnFillDialog(props: ColumnFillDialogProps) {
  const {
    open,
    onOpenChange,
    onOpenAutoFocus,
    columnConfig: config,
    onFill,
    onCalculateZs,
    onCalculateCircuitColumn,
    zdbValue,
    scopeContext: context,
    renderValueInput,
  } = props;
  const [value, setValue] = useState('');
  const [clearMode, setClearMode] = useState(false);
  const [selection, setSelection] = useState<FillScope>(() => initialSelection(context));
  const valueRef = useRef<HTMLInputElement>(null);
  const returnFocus = useRef<Element | null>(null);
  const resetKey = open ? `${context?.boardId ?? ''}:${config?.dataKey ?? ''}` : '';

  // Every opening, and a change of board or column while open, starts afresh.
  useEffect(() => {
    if (!open) return;
    setValue('');
    setClearMode(false);
    setSelection(initialSelection(context));
    // The rows are read when the key changes only; later edits keep the choices.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [resetKey]);

  useEffect(() => {
    if (!open) return;
    returnFocus.current = document.activeElement;
    onOpenAutoFocus?.();
    if (config?.type !== 'checkbox' && prefersFieldAutofocus()) {
      const timer = setTimeout(() => valueRef.current?.focus({preventScroll: true}), 100);
      return () => clearTimeout(timer);
    }
    return undefined;
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);

  const counts = useMemo(() => {
    const rows = context?.rows ?? [];
    const scoped = config ? rows.filter((row) => isRowInFillScope(row, selection)) : [];
    const blanks = config ? scoped.filter((row) => isBlankCell(row.currentValue, config)) : [];
    return {
      inScope: scoped.length,
      blanks: blanks.length,
      filled: scoped.length - blanks.length,
      calculable: scoped.filter((row) => row.calculatedValue !== undefined).length,
      calculable80: scoped.filter((row) => row.calculated80Value !== undefined).length,
      emptyCalculable: blanks.filter((row) => row.calculatedValue !== undefined).length,
    };
  }, [context, config, selection]);

  if (!config || !context) return null;
  const zdbText = (zdbValue ?? '').trim();
  const zdbValid = zdbText !== '' && Number.isFinite(Number.parseFloat(zdbText));
  const trimmed = value.trim();
  const device = requiredDeviceLabel(config);
  const matchingHint =
    context.matchingHint ??
    (device
      ? `Only circuits with ${device}. Blank and spare rows are skipped.`
      : fillNeedsDescription(config)
        ? 'Only circuits with a description. Blank and spare rows are skipped.'
        : 'All circuits on this board.');
  const close = () => {
    onOpenChange(false);
    const back = returnFocus.current;
    if (back instanceof HTMLElement && back.isConnected) back.focus({preventScroll: true});
  };
  const act = (fn: () => void) => () => {
    fn();
    close();
  };
  const isText = config.type !== 'checkbox';

  return (
    <Dialog open={open} onOpenChange={(next) => (next ? onOpenChange(true) : close())}>
      <DialogContent className="max-h-[90vh] overflow-y-auto sm:max-w-md" data-column-fill={config.dataKey}>
        <DialogHeader>
          <DialogTitle>{`Fill ${config.label}`}</DialogTitle>
          <DialogDescription>{config.description}</DialogDescription>
        </DialogHeader>

        {config.dataKey === 'maxZsMeasuredOhms' && onCalculateZs && (
          <section className="grid gap-2 rounded-md border p-3">
            <div className="flex items-center gap-2 font-medium">
              Calculate measured Zs
              {zdbValid && <Badge variant="secondary">{`Zdb ${zdbText} Ω`}</Badge>}
            </div>
            <p className="text-muted-foreground text-sm">Uses Zdb plus R1+R2, falling back to R2 where needed.</p>
            <Button type="button" disabled={!zdbValid || counts.emptyCalculable === 0} onClick={act(() => onCalculateZs(selection))}>
              {`Calculate empty rows (${counts.emptyCalculable})`}
            </Button>
            {!zdbValid && <p className="text-sm text-destructive">Add a valid Zdb in board details first.</p>}
          </section>
        )}

        {isText && (
          <section className="grid gap-2">
            <Label>Presets</Label>
            <div className="flex flex-wrap gap-2">
              {config.presets.map((preset) => (
                <Button
                  key={preset.label}
                  type="button"
                  size="sm"
                  variant={!clearMode && value === preset.value ? 'default' : 'outline'}
                  aria-pressed={!clearMode && value === preset.value}
                  onClick={() => {
                    setValue(String(preset.value));
                    setClearMode(false);
                  }}
                >
                  {preset.label}
                </Button>
              ))}
              <Button
                type="button"
                size="sm"
                variant={clearMode ? 'destructive' : 'outline'}
                aria-pressed={clearMode}
                onClick={() => {
                  setValue('');
                  setClearMode((on) => !on);
                }}
              >
                {`Clear ${config.label.toLowerCase()}`}
              </Button>
            </div>
          </section>
        )}

        {(config.dataKey === 'maxDisconnectionTimeSecs' || config.dataKey === 'opd_capacityKa') && onCalculateCircuitColumn && (
          <Button
            type="button"
            variant="outline"
            disabled={counts.calculable === 0}
            onClick={act(() => onCalculateCircuitColumn(config.dataKey as CalculatedColumn, selection))}
          >
            Autofill
          </Button>
        )}

        {config.dataKey === 'opd_maxZsOhms' && onCalculateCircuitColumn && (
          <section className="grid gap-2 rounded-md border p-3">
            <div className="font-medium">Calculate from circuit details</div>
            <div className="flex gap-2">
              <Button
                type="button"
                variant="outline"
                disabled={counts.calculable === 0}
                onClick={act(() => onCalculateCircuitColumn('opd_maxZsOhms', selection, 100))}
              >
                Calculate 100%
              </Button>
              <Button
                type="button"
                variant="outline"
                disabled={counts.calculable80 === 0}
                onClick={act(() => onCalculateCircuitColumn('opd_maxZsOhms', selection, 80))}
              >
                Calculate 80%
              </Button>
            </div>
            {context.earthingSystem === 'TT' && <p className="text-muted-foreground text-sm">TT uses the 100% RCD limit; the 80% correction does not apply.</p>}
          </section>
        )}

        {isText && config.allowCustom !== false && (
          <section className="grid gap-2">
            <Label htmlFor="column-fill-value">Value</Label>
            {renderValueInput ? (
              renderValueInput(value, (next) => {
                setValue(next);
                setClearMode(false);
              })
            ) : (
              <Input
                id="column-fill-value"
                ref={valueRef}
                className="font-mono"
                placeholder={config.placeholder}
                value={value}
                onChange={(event) => {
                  setValue(event.target.value);
                  setClearMode(false);
                }}
                onKeyDown={(event) => {
                  if (event.key === 'Enter' && trimmed !== '' && counts.blanks > 0) {
                    event.preventDefault();
                    act(() => onFill(trimmed, {overrideExisting: false, scope: selection}))();
                  }
                }}
              />
            )}
          </section>
        )}

        <FillScopePicker context={context} selection={selection} onChange={setSelection} matchingHint={matchingHint} />

        <DialogFooter className="flex-col gap-2 sm:flex-col">
          <p className="text-muted-foreground text-sm" aria-live="polite">
            {`${counts.inScope} rows selected${isText ? ` · ${pluralCount(counts.blanks, 'blank cell')}` : ''}`}
          </p>
          {!isText ? (
            <div className="flex gap-2">
              <Button
                type="button"
                title="Mark selected rows."
                disabled={counts.inScope === 0}
                onClick={act(() => onFill(true, {overrideExisting: true, scope: selection}))}
              >
                {`Check (${counts.inScope})`}
              </Button>
              <Button
                type="button"
                variant="outline"
                title="Clear selected rows."
                disabled={counts.inScope === 0}
                onClick={act(() => onFill(false, {overrideExisting: true, scope: selection}))}
              >
                {`Uncheck (${counts.inScope})`}
              </Button>
            </div>
          ) : clearMode ? (
            <Button
              type="button"
              variant="destructive"
              disabled={counts.filled === 0}
              onClick={act(() => onFill('', {overrideExisting: true, scope: selection}))}
            >
              {`Clear values (${counts.filled})`}
            </Button>
          ) : (
            <div className="flex gap-2">
              <Button
                type="button"
                variant="outline"
                disabled={trimmed === '' || counts.inScope === 0}
                onClick={act(() => onFill(trimmed, {overrideExisting: true, scope: selection}))}
              >
                {`Replace values (${counts.inScope})`}
              </Button>
              <Button
                type="button"
                disabled={trimmed === '' || counts.blanks === 0}
                onClick={act(() => onFill(trimmed, {overrideExisting: false, scope: selection}))}
              >
                {`Fill blanks (${counts.blanks})`}
              </Button>
            </div>
          )}
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
