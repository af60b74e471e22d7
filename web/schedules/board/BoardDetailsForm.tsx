import {Calculator, Download} from 'lucide-react';
import {memo, type ReactNode} from 'react';
import {Card, CardContent, CardDescription, CardHeader, CardTitle} from '../../ui/card.tsx';
import {cn} from '../../ui/cn.ts';
import {Label} from '../../ui/label.tsx';
import {toast} from '../../ui/toast.tsx';
import type {ReportBoard} from '../../data/boardRecords.ts';
import {calculateIpf, isMainBoard, leadingNumber, validateZdb} from '../boardSummary.ts';
import {BoardNavigator} from './BoardNavigator.tsx';
import {BoardSupplySection, BoardTextField, boardFieldId, boardText} from './BoardSupplySection.tsx';
import {CheckTile} from './CheckTile.tsx';
import {ImpedanceInput, InputWithAction} from '../impedance/ImpedanceInput.tsx';

/** The origin's supply values a board's Zdb and Ipf can be taken from. */
export interface BoardSupplyParameters {
  nominalVoltageV?: string | number | null;
  zeOhms?: string | number | null;
  ipfKA?: string | number | null;
}

type Notify = Pick<typeof toast, 'success' | 'error' | 'warning'>;

/** What the board's Zdb check reports when the user logs its warning as an observation. */
export interface LoopObservation {
  code: string;
  observationText: string;
}

export interface BoardDetailsFormProps {
  activeBoard: ReportBoard;
  activeBoardId: string | null;
  report: {boards: readonly ReportBoard[]};
  isLocked: boolean;
  setActiveBoardId: (id: string) => void;
  setActiveField: (name: string | null) => void;
  handleBoardFieldChange: (path: string, value: unknown) => void;
  handleBoardFieldChangeBatch?: (patch: Record<string, unknown>) => void;
  addNewBoard: () => void;
  onDuplicateBoard: (id: string) => void;
  onDeleteBoard: (id: string) => void;
  partPrefix?: string;
  supplyParameters?: BoardSupplyParameters | null;
  /** The report's system-type boxes; the main board's Zdb warns above the typical maximum of its earthing. */
  systemTypeAndEarthing?: Readonly<Record<string, unknown>> | null;
  showMaximumZsSource?: boolean;
  /** Logs the Zdb warning as an observation; without it the warning offers no log. */
  onLogLoopObservation?: (observation: LoopObservation) => void;
  notify?: Notify;
}

const present = (value: unknown) => value !== null && value !== undefined && String(value).trim() !== '';

/** Writes the origin's Ze and Ipf to the board's Zdb and Ipf, replacing what is there. */
export function pullFromOrigin(
  supply: BoardSupplyParameters | null | undefined,
  write: (patch: Record<string, unknown>) => void,
  notify: Notify = toast,
): void {
  if (!supply) {
    notify.error('Supply parameters not available', {description: 'Complete Part 7 (EICR) or Part 5 (EIC) supply characteristics first'});
    return;
  }
  const hasZe = present(supply.zeOhms);
  const hasIpf = present(supply.ipfKA);
  if (!hasZe && !hasIpf) {
    notify.error('No origin values found', {description: 'Ze and Ipf are not set in supply parameters'});
    return;
  }
  const patch: Record<string, unknown> = {};
  const parts: string[] = [];
  if (hasZe) {
    patch.zdbOhms = String(supply.zeOhms);
    parts.push(`Zdb = ${String(supply.zeOhms)}Ω`);
  }
  if (hasIpf) {
    patch.ipfAtDbkA = String(supply.ipfKA);
    parts.push(`Ipf = ${String(supply.ipfKA)}kA`);
  }
  write(patch);
  notify.success('Values pulled from origin', {description: parts.join(', ')});
}

/** Works out the board's Ipf from its Zdb and the supply voltage, warning on an implausible Zdb. */
export function calculateBoardIpf(
  zdbOhms: string,
  supply: BoardSupplyParameters | null | undefined,
  write: (value: string) => void,
  notify: Notify = toast,
): void {
  if (zdbOhms.trim() === '') {
    notify.error('Enter Zdb value first', {description: 'A valid impedance value is required to calculate Ipf'});
    return;
  }
  const warning = validateZdb(zdbOhms);
  if (warning) notify.warning('Zdb validation', {description: warning});
  const voltage = (supply && leadingNumber(supply.nominalVoltageV)) ?? 230;
  const ipf = calculateIpf(zdbOhms, voltage);
  if (ipf === null) {
    notify.error('Cannot calculate Ipf', {description: 'Invalid Zdb value'});
    return;
  }
  write(String(ipf));
  notify.success(`Ipf calculated: ${ipf} kA`, {description: `Formula: ${voltage}V ÷ ${zdbOhms}Ω ÷ 1000`});
}

function Section({title, children}: {title: string; children: ReactNode}) {
  return (
    <section className="space-y-3">
      <h4 className="text-sm font-semibold">{title}</h4>
      {children}
    </section>
  );
}

function BoardDetailsFormImpl(props: BoardDetailsFormProps) {
  const {
    activeBoard,
    activeBoardId,
    report,
    isLocked,
    setActiveBoardId,
    setActiveField,
    handleBoardFieldChange,
    handleBoardFieldChangeBatch,
    addNewBoard,
    onDuplicateBoard,
    onDeleteBoard,
    partPrefix = '11',
    supplyParameters,
    systemTypeAndEarthing,
    showMaximumZsSource = false,
    onLogLoopObservation,
    notify = toast,
  } = props;
  const mainBoard = isMainBoard(activeBoard);
  const zdb = boardText(activeBoard, 'zdbOhms');
  const focus = (path: string) => () => setActiveField(`boards.${path}`);
  const blur = () => setActiveField(null);
  const writePatch = (patch: Record<string, unknown>) => {
    if (handleBoardFieldChangeBatch) handleBoardFieldChangeBatch(patch);
    else for (const [path, value] of Object.entries(patch)) handleBoardFieldChange(path, value);
  };
  const field = {board: activeBoard, isLocked, handleBoardFieldChange, setActiveField};
  const tile = (path: string, label: string, description: string, compact = false) => (
    <CheckTile
      id={boardFieldId(path)}
      label={label}
      description={description}
      compact={compact}
      checked={boardText(activeBoard, path) === 'true'}
      disabled={isLocked}
      onChange={(checked) => handleBoardFieldChange(path, checked)}
      onFocus={focus(path)}
      onBlur={blur}
    />
  );
  return (
    <Card className={cn('transition-opacity', isLocked && 'opacity-60 grayscale-[40%]')} data-testid="board-details-form">
      <CardHeader className="flex flex-col gap-4 md:flex-row md:items-start md:justify-between">
        <div className="space-y-1.5">
          <CardTitle>Part {partPrefix}A: Distribution Board (DB) Details</CardTitle>
          <CardDescription>
            Provide comprehensive details for the distribution board including location, electrical characteristics, and safety features
          </CardDescription>
        </div>
        <div data-eicr-skeleton-region="board-navigation">
          <BoardNavigator
            boards={report.boards}
            activeBoardId={activeBoardId}
            isLocked={isLocked}
            onSelectBoard={setActiveBoardId}
            onAddBoard={addNewBoard}
            onDuplicateBoard={onDuplicateBoard}
            onDeleteBoard={onDeleteBoard}
          />
        </div>
      </CardHeader>
      <CardContent className="space-y-6">
        <Section title="Distribution Board Identification">
          <div className="grid gap-4 md:grid-cols-2">
            <BoardTextField {...field} path="designation" label="DB Designation" placeholder="e.g., DB-01, Main Board, Sub-DB-A" />
            <BoardTextField {...field} path="location" label="Location of DB" placeholder="e.g., Ground Floor Utility Room, Basement Plant Room" />
          </div>
        </Section>
        <Section title="Electrical Characteristics">
          <div className="grid gap-4 md:grid-cols-2">
            <ImpedanceInput
              id={boardFieldId('zdbOhms')}
              label="Zdb (Ω)"
              placeholder="e.g., 0.35, 0.28, 0.42"
              value={zdb}
              disabled={isLocked}
              onChange={(value) => handleBoardFieldChange('zdbOhms', value)}
              onFocus={focus('zdbOhms')}
              onBlur={blur}
              systemTypeAndEarthing={systemTypeAndEarthing}
              validationKind="zdb"
              // The typical maxima are the origin's: a sub-board's Zdb adds its sub-main.
              validationEnabled={mainBoard}
              onLogObservation={onLogLoopObservation ? (fault) => onLogLoopObservation({code: fault.code, observationText: fault.observationText}) : undefined}
              actionIcon={<Download className="size-4" aria-hidden />}
              onAction={() => pullFromOrigin(supplyParameters, writePatch, notify)}
              actionTooltip={mainBoard ? 'Pull Ze & Ipf from origin' : 'Only available for main board'}
              actionDisabled={!mainBoard || !supplyParameters}
            />
            <div>
              <Label htmlFor={boardFieldId('ipfAtDbkA')} className="mb-1.5">
                Ipf at DB (kA)
              </Label>
              <InputWithAction
                id={boardFieldId('ipfAtDbkA')}
                inputMode="decimal"
                className="navigable-form-input"
                placeholder="e.g., 6, 10, 16"
                value={boardText(activeBoard, 'ipfAtDbkA')}
                disabled={isLocked}
                onChange={(value) => handleBoardFieldChange('ipfAtDbkA', value)}
                onFocus={focus('ipfAtDbkA')}
                onBlur={blur}
                actionIcon={<Calculator className="size-4" aria-hidden />}
                onAction={() => calculateBoardIpf(zdb, supplyParameters, (value) => handleBoardFieldChange('ipfAtDbkA', value), notify)}
                actionTooltip="Calculate Ipf from Zdb"
                actionDisabled={zdb.trim() === ''}
              />
            </div>
          </div>
        </Section>
        <Section title="Safety Verification">
          <div className="grid gap-3 md:grid-cols-2">
            {tile('supplyPolarityConfirmed', 'Confirmation of Supply Polarity', 'Verified correct polarity')}
            {tile('phaseSequenceConfirmed', 'Phase Sequence Confirmed', 'Verified correct phase sequence for 3-phase systems')}
          </div>
        </Section>
        <Section title="Surge Protection Device (SPD) Details">
          <p className="text-xs text-muted-foreground">SPD Type Classification:</p>
          <div className="grid grid-cols-2 gap-2 md:grid-cols-4">
            {tile('spdDetails.typeT1', 'Type T1', 'Class I', true)}
            {tile('spdDetails.typeT2', 'Type T2', 'Class II', true)}
            {tile('spdDetails.typeT3', 'Type T3', 'Class III', true)}
            {showMaximumZsSource ? tile('spdDetails.notApplicable', 'N/A', 'No SPD fitted or applicable', true) : null}
          </div>
          {tile('statusIndicatorChecked', 'Status Indicator Checked', 'Visual confirmation of SPD status')}
        </Section>
        <BoardSupplySection
          activeBoard={activeBoard}
          isLocked={isLocked}
          handleBoardFieldChange={handleBoardFieldChange}
          setActiveField={setActiveField}
          showMaximumZsSource={showMaximumZsSource}
        />
      </CardContent>
    </Card>
  );
}

/** The active board's details above the circuit grid; memoised so typing in the grid leaves it alone. */
export const BoardDetailsForm = memo(BoardDetailsFormImpl);
