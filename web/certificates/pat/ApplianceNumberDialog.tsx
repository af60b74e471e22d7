import {Trash2Icon} from 'lucide-react';
import {useEffect, useState} from 'react';
import {isRowInFillScope, type FillContext, type FillScope} from '../../schedules/columnFill.ts';
import {FillScopePicker} from '../../schedules/grid/ColumnFillDialog.tsx';
import {Button} from '../../ui/button.tsx';
import {Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle} from '../../ui/dialog.tsx';
import {Input} from '../../ui/input.tsx';
import {Label} from '../../ui/label.tsx';
import type {ApplianceNumberingOptions} from './applianceRows.ts';
import {numberingPreview, readNumberingInput, type NumberingInput} from './applianceFill.ts';

export const APPLIANCE_MATCHING_HINT = 'Only appliances with a name or Number ID. Empty rows are skipped.';

export interface ApplianceNumberDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  defaultStart?: number;
  /** The rows of the building, each with its Number ID as the current value. */
  scopeContext: FillContext | null;
  onApply(options: ApplianceNumberingOptions, scope: FillScope): void;
  onClear(scope: FillScope): void;
}

const digitsOnly = (text: string) => text.replace(/\D/g, '');

/** One group of radio choices under its legend. */
function Choice<T extends string>({
  legend,
  name,
  value,
  options,
  onChange,
}: {
  legend: string;
  name: string;
  value: T;
  options: readonly [T, string][];
  onChange(value: T): void;
}) {
  return (
    <fieldset className="grid gap-1">
      <legend className="mb-1 text-sm font-medium">{legend}</legend>
      {options.map(([option, label]) => (
        <Label key={option} className="flex min-h-9 items-center gap-2 font-normal">
          <input type="radio" name={name} value={option} checked={value === option} onChange={() => onChange(option)} className="accent-primary size-4" />
          {label}
        </Label>
      ))}
    </fieldset>
  );
}

function initialScope(context: FillContext | null): FillScope {
  return {boardId: context?.boardId ?? '', mode: 'matching', selectedCircuitIds: context?.rows.filter((row) => row.matches).map((row) => row.id) ?? []};
}

/** "Generate appliance numbers": a sequence or prefix + number over the rows in scope, or clearing them. */
export function ApplianceNumberDialog({open, onOpenChange, defaultStart = 1, scopeContext: context, onApply, onClear}: ApplianceNumberDialogProps) {
  const [input, setInput] = useState<NumberingInput>({mode: 'numeric', start: String(defaultStart), step: '1', prefix: 'PAT', applyMode: 'all'});
  const [error, setError] = useState<string | null>(null);
  const [clearing, setClearing] = useState(false);
  const [scope, setScope] = useState<FillScope>(() => initialScope(context));

  // Every opening starts afresh.
  useEffect(() => {
    if (!open) return;
    setInput({mode: 'numeric', start: String(defaultStart), step: '1', prefix: 'PAT', applyMode: 'all'});
    setError(null);
    setClearing(false);
    setScope(initialScope(context));
    // The rows are read at opening only; later edits keep the choices.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);

  if (!context) return null;
  const inScope = context.rows.filter((row) => isRowInFillScope(row, scope));
  const numbered = inScope.filter((row) => String(row.currentValue ?? '').trim() !== '').length;
  const set = (changes: Partial<NumberingInput>) => {
    setInput((current) => ({...current, ...changes}));
    setError(null);
  };
  const apply = () => {
    const read = readNumberingInput(input);
    if ('error' in read) {
      setError(read.error);
      return;
    }
    onApply(read.options, scope);
    onOpenChange(false);
  };

  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent className="max-h-[90vh] overflow-y-auto sm:max-w-md" data-slot="appliance-number-dialog">
        <DialogHeader>
          <DialogTitle>Generate appliance numbers</DialogTitle>
          <DialogDescription>Fill the Number ID column for this building.</DialogDescription>
        </DialogHeader>
        <Choice
          legend="Number format"
          name="appliance-number-mode"
          value={input.mode}
          options={[
            ['numeric', 'Number sequence'],
            ['prefix', 'Prefix + number'],
          ]}
          onChange={(mode) => set({mode})}
        />
        <Choice
          legend="Apply to"
          name="appliance-number-apply"
          value={input.applyMode}
          options={[
            ['all', 'Replace selected rows'],
            ['blank', 'Only blank numbers'],
          ]}
          onChange={(applyMode) => set({applyMode})}
        />
        <div className="grid grid-cols-3 gap-2">
          {input.mode === 'prefix' && (
            <div className="grid gap-1.5">
              <Label htmlFor="appliance-number-prefix">Prefix</Label>
              <Input id="appliance-number-prefix" placeholder="PAT" value={input.prefix} onChange={(e) => set({prefix: e.target.value})} />
            </div>
          )}
          <div className="grid gap-1.5">
            <Label htmlFor="appliance-number-start">Start</Label>
            <Input id="appliance-number-start" inputMode="numeric" value={input.start} onChange={(e) => set({start: digitsOnly(e.target.value)})} />
          </div>
          <div className="grid gap-1.5">
            <Label htmlFor="appliance-number-step">Step</Label>
            <Input id="appliance-number-step" inputMode="numeric" value={input.step} onChange={(e) => set({step: digitsOnly(e.target.value)})} />
          </div>
        </div>
        <p className="text-sm">
          <span className="text-muted-foreground">Preview: </span>
          <span className="font-mono" data-slot="appliance-number-preview">
            {numberingPreview(input, inScope.length, defaultStart)}
          </span>
        </p>
        <FillScopePicker context={context} selection={scope} onChange={setScope} matchingHint={context.matchingHint ?? APPLIANCE_MATCHING_HINT} />
        {error ? (
          <p role="alert" className="text-sm text-destructive">
            {error}
          </p>
        ) : null}
        <DialogFooter className="flex-col gap-2 sm:flex-col">
          <p className="text-muted-foreground text-sm" aria-live="polite">{`${inScope.length} rows selected`}</p>
          <div className="flex gap-2">
            <Button
              type="button"
              variant={clearing ? 'destructive' : 'outline'}
              size="icon"
              aria-label="Clear number IDs"
              title="Clear number IDs"
              aria-pressed={clearing}
              onClick={() => setClearing((on) => !on)}
            >
              <Trash2Icon aria-hidden />
            </Button>
            <Button type="button" variant="outline" onClick={() => onOpenChange(false)}>
              Cancel
            </Button>
            {clearing ? (
              <Button
                type="button"
                variant="destructive"
                disabled={numbered === 0}
                onClick={() => {
                  onClear(scope);
                  onOpenChange(false);
                }}
              >
                {`Clear values (${numbered})`}
              </Button>
            ) : (
              <Button type="button" disabled={inScope.length === 0} onClick={apply}>
                {`Apply numbers (${inScope.length})`}
              </Button>
            )}
          </div>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
