import {useId, useState} from 'react';
import {Checkbox} from '../../../ui/checkbox.tsx';
import {DatePicker} from '../../../ui/date-picker.tsx';
import {Label} from '../../../ui/label.tsx';
import {Select, SelectContent, SelectItem, SelectTrigger, SelectValue} from '../../../ui/select.tsx';
import type {MinorWorksFormContextValue, MinorWorksReport} from '../minorWorksFormContext.ts';
import {MwPartCard, NAVIGABLE, QuickStatus, SubHeading, TextField, textOf} from './mwCardParts.tsx';
import {earthingBoxKey, quickStatusKey, SELECTED_NA, YES_NO_NA} from './quickStatus.ts';

type Row = Record<string, unknown>;
const rowOf = (value: unknown): Row => (value && typeof value === 'object' && !Array.isArray(value) ? (value as Row) : {});

export const AM4_SYSTEM_TYPES = ['TN-C-S PME', 'TN-C-S PNB', 'TN-S', 'TT'] as const;

const EARTHING_BOXES = [
  {key: 'tnc', label: 'TNC'},
  {key: 'tns', label: 'TNS'},
  {key: 'tncs', label: 'TN-C-S'},
  {key: 'tt', label: 'TT'},
  {key: 'it', label: 'IT'},
] as const;

const CONDUCTORS = [
  {key: 'earthingConductor', label: 'Earthing Conductor'},
  {key: 'bondingWater', label: 'Bonding to Water'},
  {key: 'bondingGas', label: 'Bonding to Gas'},
  {key: 'bondingOil', label: 'Bonding to Oil'},
  {key: 'bondingOther', label: 'Bonding to Other'},
] as const;

export interface MinorWorksWorkDetailsCardProps {
  report: MinorWorksReport | null;
  updateReport: MinorWorksFormContextValue['updateReport'];
  isContentLocked: boolean;
  isAm4: boolean;
}

const P = 'part2_details';

/** "Part 2": what was done and when, the earthing, Zs at the board, the main protective conductors and the departures. */
export function MinorWorksWorkDetailsCard({report, updateReport, isContentLocked, isAm4}: MinorWorksWorkDetailsCardProps) {
  const [openMenu, setOpenMenu] = useState<string | null>(null);
  const dateId = useId();
  const alteredId = useId();
  const systemId = useId();
  const riskId = useId();
  const part2 = rowOf(report?.[P]);
  const earthing = rowOf(part2.systemTypeAndEarthing);
  const conductors = rowOf(part2.protectiveConductors);
  const disabled = isContentLocked;
  const write = (key: string) => (value: unknown) => {
    if (!disabled) updateReport({[`${P}.${key}`]: value});
  };
  const menu = (key: string) => ({
    open: openMenu === key,
    onOpenChange: (open: boolean) => setOpenMenu(open ? key : null),
  });

  return (
    <MwPartCard id="mw-part-2" title="Part 2: Details of Minor Work" description="Scope of work and circuit details" isContentLocked={isContentLocked}>
      <TextField
        label="Description of the Minor Electrical Installation Work"
        rows={4}
        placeholder="e.g., Installation of one new socket-outlet in kitchen to existing ring final circuit."
        value={part2.descriptionOfWork}
        onChange={write('descriptionOfWork')}
        disabled={disabled}
      />
      <div className="grid max-w-xs gap-1.5">
        <Label htmlFor={dateId}>Date Completed</Label>
        <DatePicker id={dateId} inputClassName={NAVIGABLE} value={textOf(part2.dateCompleted)} onChange={write('dateCompleted')} disabled={disabled} />
      </div>

      <SubHeading>Circuit Characteristics</SubHeading>
      {isAm4 ? (
        <div className="grid max-w-sm gap-1.5">
          <Label htmlFor={systemId}>System Type / Earthing</Label>
          <Select value={textOf(part2.systemType) || undefined} onValueChange={write('systemType')} disabled={disabled}>
            <SelectTrigger id={systemId} className={NAVIGABLE}>
              <SelectValue placeholder="Select earthing arrangement" />
            </SelectTrigger>
            <SelectContent>
              {AM4_SYSTEM_TYPES.map((type) => (
                <SelectItem key={type} value={type}>
                  {type}
                </SelectItem>
              ))}
            </SelectContent>
          </Select>
        </div>
      ) : (
        <div className="grid gap-2">
          <p className="flex items-center gap-2 text-sm font-medium">
            System Type <span className="rounded bg-muted px-1.5 py-0.5 text-[10px]">Earthing</span>
          </p>
          <div className="grid gap-2 sm:grid-cols-3 lg:grid-cols-5">
            {EARTHING_BOXES.map((box) => (
              <QuickStatus
                key={box.key}
                label={box.label}
                status={earthingBoxKey(earthing[box.key])}
                options={SELECTED_NA}
                {...menu(`earthing.${box.key}`)}
                disabled={disabled}
                onChoose={(stored) => {
                  if (disabled) return;
                  updateReport({[P]: {...part2, systemTypeAndEarthing: {...earthing, [box.key]: stored}}});
                  setOpenMenu(null);
                }}
              />
            ))}
          </div>
        </div>
      )}
      <TextField
        label={
          <>
            Z<sub>s</sub> at Distribution Board / Consumer Unit
          </>
        }
        unit="Ω"
        inputMode="decimal"
        placeholder="e.g., 0.25"
        value={part2.zsAtDb}
        onChange={write('zsAtDb')}
        disabled={disabled}
        containerClassName="max-w-xs"
      />

      <SubHeading>Protective Conductors</SubHeading>
      <div className="grid gap-2">
        <p className="flex items-center gap-2 text-sm font-medium">
          Presence of adequate main protective conductors <span className="rounded bg-muted px-1.5 py-0.5 text-[10px]">Bonding</span>
        </p>
        <div className="grid gap-2 sm:grid-cols-2 lg:grid-cols-3">
          {CONDUCTORS.map((row) => (
            <QuickStatus
              key={row.key}
              label={row.label}
              status={quickStatusKey(conductors[row.key])}
              options={YES_NO_NA}
              menuTitle="Quick Status"
              {...menu(`conductors.${row.key}`)}
              disabled={disabled}
              onChoose={(stored) => {
                write(`protectiveConductors.${row.key}`)(stored);
                setOpenMenu(null);
              }}
            />
          ))}
        </div>
        <TextField
          label="Other (state):"
          placeholder="Specify other bonding..."
          value={conductors.bondingOtherName}
          onChange={write('protectiveConductors.bondingOtherName')}
          disabled={disabled}
        />
      </div>

      <div className={isAm4 ? 'grid gap-3 sm:grid-cols-[1fr_7rem]' : 'grid'}>
        <TextField
          label="Comments on Existing Installation (see Reg. 644.1.2)"
          rows={3}
          placeholder="e.g., No departures observed. Earthing and bonding verified."
          value={part2.commentsOnExistingInstallation}
          onChange={write('commentsOnExistingInstallation')}
          disabled={disabled}
        />
        {isAm4 ? <TextField label="Page No." placeholder="e.g. 4" value={part2.pageNo} onChange={write('pageNo')} disabled={disabled} /> : null}
      </div>

      <SubHeading>Standards &amp; Departures</SubHeading>
      <TextField
        label={`Details of any departures from BS 7671 (Regulations 120.3,${isAm4 ? ' 133.1.2,' : ''} 133.1.3 & 133.5)`}
        rows={2}
        placeholder="Details of any departures from BS 7671..."
        value={part2.departuresDetails}
        shownDefault="None"
        onChange={write('departuresDetails')}
        disabled={disabled}
      />
      <div className="grid gap-3 sm:grid-cols-2">
        <TextField
          label="BS 7671: 2018, as amended to:"
          placeholder="e.g. 2022"
          value={part2.bs7671AmendmentDate}
          shownDefault={isAm4 ? '' : '2022'}
          onChange={write('bs7671AmendmentDate')}
          disabled={disabled}
        />
        <div className="grid content-start gap-1.5">
          <Label htmlFor={alteredId}>(date) for the circuit altered or extended:</Label>
          <DatePicker
            id={alteredId}
            inputClassName={NAVIGABLE}
            placeholder="Select date"
            value={textOf(part2.circuitAlteredDate)}
            onChange={write('circuitAlteredDate')}
            disabled={disabled}
          />
        </div>
      </div>
      <TextField
        label="Details of permitted exceptions (Reg 411.3.3)"
        placeholder="e.g. N/A"
        value={part2.permittedExceptions}
        shownDefault="N/A"
        onChange={write('permittedExceptions')}
        disabled={disabled}
      />
      <div className="flex items-center gap-2">
        <Checkbox
          id={riskId}
          checked={part2.riskAssessmentAttached === true}
          disabled={disabled}
          onCheckedChange={(on) => write('riskAssessmentAttached')(on === true)}
        />
        <Label htmlFor={riskId}>Where applicable, risk assessment attached</Label>
      </div>
    </MwPartCard>
  );
}
