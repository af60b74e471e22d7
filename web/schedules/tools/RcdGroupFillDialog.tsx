import {useState} from 'react';
import {Button} from '../../ui/button.tsx';
import {Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle} from '../../ui/dialog.tsx';
import {Input} from '../../ui/input.tsx';
import {Label} from '../../ui/label.tsx';
import type {CircuitGridRow} from '../../data/boardRecords.ts';
import {isNamedCircuit, isRowInFillScope, type FillContext, type FillRow, type FillScope} from '../columnFill.ts';
import type {EarthingFamily} from '../earthingSystem.ts';
import {FillScopePicker} from '../grid/ColumnFillDialog.tsx';
import {isRcboStandard} from '../deviceStandards.ts';
import {
  groupRecordedRcdDetails,
  hasCompleteRcdDetails,
  planRcdDetailFill,
  RCD_DETAIL_FIELDS,
  RCD_DETAIL_INPUTS,
  readRcdDetails,
  type RcdDetails,
} from './rcdGroupFill.ts';

/** A row of the board as the dialog sees it: the fill scope's row plus its grid index and RCD details. */
export interface RcdFillRow extends FillRow {
  index: number;
  details: RcdDetails;
}

export interface RcdFillContext extends FillContext {
  rows: RcdFillRow[];
}

/**
 * The board's rows for the dialog. A row matches when it is a named circuit,
 * not an RCBO (either standard), and all four RCD fields are blank: those are
 * the rows a fill completes without asking.
 */
export function rcdFillContext(boardId: string, earthingSystem: EarthingFamily, rows: readonly CircuitGridRow[]): RcdFillContext {
  return {
    boardId,
    earthingSystem,
    rows: rows.map((row, index) => {
      const details = readRcdDetails(row);
      const blank = RCD_DETAIL_FIELDS.every((f) => details[f] === '');
      const eligible = isNamedCircuit(row.description) && !isRcboStandard(row.opd_bsEn) && !isRcboStandard(row.rcd_bsEn);
      const description = typeof row.description === 'string' && row.description.trim() ? row.description : '';
      const number = typeof row.circuitNumber === 'string' && row.circuitNumber.trim() ? row.circuitNumber.trim() : String(index + 1);
      return {id: row.id, number, description, matches: eligible && blank, currentValue: '', index, details};
    }),
  };
}

/** Every cell change of a fill over the rows in scope, and how many rows change; conflicting rows are skipped. */
export function planRcdGroupFill(
  context: RcdFillContext,
  details: RcdDetails,
  replace: boolean,
  scope: FillScope,
): {changes: [number, string, string][]; rows: number} {
  const changes: [number, string, string][] = [];
  let rows = 0;
  for (const row of context.rows) {
    if (!isRowInFillScope(row, scope)) continue;
    const patch = planRcdDetailFill(row.details, details, replace);
    if (!patch || Object.keys(patch).length === 0) continue;
    rows++;
    for (const [field, value] of Object.entries(patch)) changes.push([row.index, field, value]);
  }
  return {changes, rows};
}

export interface RcdGroupFillDialogProps {
  context: RcdFillContext;
  onOpenChange: (open: boolean) => void;
  /** The grid stops listening to keys while the dialog has focus. */
  onOpenAutoFocus?: () => void;
  onFill: (details: RcdDetails, replace: boolean, scope: FillScope) => void;
  /** Puts focus back where the dialog was opened from; true when it did. */
  restoreFocus?: () => boolean;
}

const EMPTY: RcdDetails = {rcd_bsEn: '', rcd_type: '', rcd_ratingA: '', rcd_operatingCurrentMa: ''};

/** Copies the four RCD device details together onto the named circuits whose RCD fields are blank (or, replacing, onto them all). */
export function RcdGroupFillDialog({context, onOpenChange, onOpenAutoFocus, onFill, restoreFocus}: RcdGroupFillDialogProps) {
  const recorded = groupRecordedRcdDetails(context.rows);
  const [details, setDetails] = useState<RcdDetails>(recorded.length === 1 ? recorded[0]!.details : EMPTY);
  const [scope, setScope] = useState<FillScope>({boardId: context.boardId, mode: 'matching', selectedCircuitIds: []});
  const complete = hasCompleteRcdDetails(details);
  const inScope = context.rows.filter((r) => isRowInFillScope(r, scope));
  const count = (replace: boolean, test: (plan: ReturnType<typeof planRcdDetailFill>) => boolean) =>
    complete ? inScope.filter((r) => test(planRcdDetailFill(r.details, details, replace))).length : 0;
  const conflicts = count(false, (plan) => plan === null);
  const blanks = count(false, (plan) => plan !== null && Object.keys(plan).length > 0);
  const replacing = count(true, (plan) => plan !== null && Object.keys(plan).length > 0);
  const same = (d: RcdDetails) => RCD_DETAIL_FIELDS.every((f) => d[f] === details[f]);
  return (
    <Dialog open onOpenChange={onOpenChange}>
      <DialogContent
        onOpenAutoFocus={() => onOpenAutoFocus?.()}
        onCloseAutoFocus={(event) => {
          if (restoreFocus?.()) event.preventDefault();
        }}
      >
        <DialogHeader>
          <DialogTitle>Fill RCD details</DialogTitle>
          <DialogDescription>Copy all four device details together.</DialogDescription>
        </DialogHeader>
        {recorded.length > 0 ? (
          <div className="space-y-1">
            <p className="text-sm font-medium">Recorded on this board</p>
            <div role="group" aria-label="Recorded RCD combinations" className="flex flex-wrap gap-2">
              {recorded.map(({details: d, count: n}) => (
                <Button
                  key={RCD_DETAIL_FIELDS.map((f) => d[f]).join('|')}
                  type="button"
                  size="sm"
                  variant="outline"
                  aria-pressed={same(d)}
                  onClick={() => setDetails(d)}
                >
                  {`${d.rcd_bsEn} · ${d.rcd_type} · ${d.rcd_ratingA} A · ${d.rcd_operatingCurrentMa} mA`}{' '}
                  <span className="text-muted-foreground">{`${n}×`}</span>
                </Button>
              ))}
            </div>
          </div>
        ) : null}
        <div className="grid grid-cols-2 gap-2">
          {RCD_DETAIL_INPUTS.map(({field, label, placeholder}) => (
            <div key={field} className="space-y-1">
              <Label htmlFor={`rcd-fill-${field}`}>{label}</Label>
              <Input
                id={`rcd-fill-${field}`}
                placeholder={placeholder}
                inputMode={field === 'rcd_ratingA' || field === 'rcd_operatingCurrentMa' ? 'numeric' : undefined}
                value={details[field]}
                onChange={(event) => setDetails({...details, [field]: event.target.value})}
              />
            </div>
          ))}
        </div>
        <FillScopePicker
          context={context}
          selection={scope}
          onChange={setScope}
          matchingHint="Named circuits with blank RCD details. RCBOs, blank and spare rows are skipped."
        />
        <DialogFooter className="items-center sm:justify-between">
          <span className="text-sm">{`${inScope.length} ${inScope.length === 1 ? 'circuit' : 'circuits'} selected${conflicts > 0 ? ` · ${conflicts} conflicting` : ''}`}</span>
          <span className="flex gap-2">
            <Button type="button" variant="outline" disabled={replacing === 0} onClick={() => (onFill(details, true, scope), onOpenChange(false))}>
              {`Replace values (${replacing})`}
            </Button>
            <Button type="button" disabled={blanks === 0} onClick={() => (onFill(details, false, scope), onOpenChange(false))}>
              {`Fill blanks (${blanks})`}
            </Button>
          </span>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
