import {AlertTriangle, Link2} from 'lucide-react';
import {Input} from '../../ui/input.tsx';
import {Label} from '../../ui/label.tsx';
import type {ReportBoard} from '../../data/boardRecords.ts';
import {textAtPath} from '../textAtPath.ts';

export interface BoardSupplySectionProps {
  activeBoard: ReportBoard;
  isLocked: boolean;
  handleBoardFieldChange: (path: string, value: unknown) => void;
  setActiveField: (name: string | null) => void;
  showMaximumZsSource?: boolean;
}

const DEVICE_FIELDS: readonly (readonly [string, string])[] = [
  ['bsEn', 'BS (EN)'],
  ['type', 'Type'],
  ['nominalVoltageV', 'Nominal Voltage (V)'],
  ['ratingA', 'Rating (A)'],
  ['numberOfPhases', 'No. of Phases'],
];

const RCD_FIELDS: readonly (readonly [string, string])[] = [
  ['bsEn', 'BS (EN)'],
  ['type', 'Type'],
  ['ratingA', 'Rating (A)'],
  ['operatingCurrentMa', 'IΔn (mA)'],
  ['numberOfPoles', 'No. of Poles'],
  ['operatingTimeMs', 'Operating Time'],
];

/** The text at a dotted path of a board, '' when absent. */
export function boardText(board: ReportBoard, path: string): string {
  return textAtPath(board, path);
}

export function boardFieldId(path: string): string {
  return `board-${path.replace(/\./g, '-')}`;
}

interface BoardTextFieldProps {
  board: ReportBoard;
  path: string;
  label: string;
  placeholder?: string;
  isLocked: boolean;
  handleBoardFieldChange: (path: string, value: unknown) => void;
  setActiveField: (name: string | null) => void;
}

export function BoardTextField({board, path, label, placeholder, isLocked, handleBoardFieldChange, setActiveField}: BoardTextFieldProps) {
  const id = boardFieldId(path);
  return (
    <div>
      <Label htmlFor={id} className="mb-1.5">
        {label}
      </Label>
      <Input
        id={id}
        className="navigable-form-input"
        placeholder={placeholder}
        value={boardText(board, path)}
        disabled={isLocked}
        onChange={(event) => handleBoardFieldChange(path, event.target.value)}
        onFocus={() => setActiveField(`boards.${path}`)}
        onBlur={() => setActiveField(null)}
      />
    </div>
  );
}

export function BoardSupplySection({activeBoard, isLocked, handleBoardFieldChange, setActiveField, showMaximumZsSource = false}: BoardSupplySectionProps) {
  const field = {board: activeBoard, isLocked, handleBoardFieldChange, setActiveField};
  return (
    <section className="space-y-3">
      <h4 className="text-sm font-semibold">Supply to Distribution Board</h4>
      <p className="flex flex-wrap items-center gap-1 text-xs text-muted-foreground">
        <AlertTriangle aria-hidden className="size-3.5 text-amber-500" />
        <span>Autofills when you use</span>
        <Link2 aria-hidden className="size-3.5" />
        <span>“Feed Distribution Board…”</span>
        <span>in the circuit schedule.</span>
      </p>
      <BoardTextField {...field} path="dbSupplyDetails.supplyFrom" label="Supply to DB is from:" placeholder="e.g., Main Switchboard A, Distribution Board 1" />
      {showMaximumZsSource ? (
        <BoardTextField
          {...field}
          path="dbSupplyDetails.maximumZsSource"
          label="Source of board-level maximum Zs"
          placeholder="State source when not taken from BS 7671"
        />
      ) : null}
      <div className="grid gap-4 md:grid-cols-2">
        <div className="space-y-2">
          <h5 className="text-xs font-semibold">Overcurrent Protective Device for Distribution Circuit</h5>
          {DEVICE_FIELDS.map(([key, label]) => (
            <BoardTextField key={key} {...field} path={`dbSupplyDetails.overcurrentProtectiveDevice.${key}`} label={label} />
          ))}
        </div>
        <div className="space-y-2">
          <h5 className="text-xs font-semibold">Associated RCD (if applicable)</h5>
          {RCD_FIELDS.map(([key, label]) => (
            <BoardTextField key={key} {...field} path={`dbSupplyDetails.associatedRcd.${key}`} label={label} />
          ))}
        </div>
      </div>
    </section>
  );
}
