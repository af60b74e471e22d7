import {SearchIcon} from 'lucide-react';
import {useId, useState} from 'react';
import type {InstrumentLike} from '../../../domain/officeRules.ts';
import {Label} from '../../../ui/label.tsx';
import {InputWithAction} from '../../../schedules/impedance/ImpedanceInput.tsx';
import {AssociatedCertificatePicker} from '../../associated/AssociatedCertificatePicker.tsx';
import {MwPartCard, NAVIGABLE, SubHeading, textOf} from '../../minor-works/cards/mwCardParts.tsx';
import {TestInstrumentPicker} from '../../signing/TestInstrumentPicker.tsx';
import {NO_SOUND_METERS} from '../fireAlarmPageRules.ts';
import {objectOf, TickGrid, usePartWriter, type FireAlarmCardProps} from './faCardParts.tsx';
import {soundPressureInstrumentFor} from './fireAlarmRules.ts';

export const SOUND_METER = 'Sound Pressure Level Meter';

export const COMMISSIONING_CHECKS = [
  ['testButtonsChecked', 'Test buttons checked'],
  ['allAlarmWarningDevicesOperate', 'All alarm warning devices operate'],
  ['silencingSystemChecked', 'Silencing system checked'],
  ['simulatedSmokeOrAerosolTest', 'Simulated smoke or aerosol test'],
  ['heatTest', 'Heat test'],
  ['bedroomSoundPressureLevel', 'Bedroom sound pressure level (Clause 13.2e)'],
  ['dedicatedCircuitsProvided', 'Dedicated circuit(s) provided'],
  ['protectiveDeviceLabelled', 'Protective device labelled'],
  ['audibleAndVisualIndicationOfMainsFailure', 'Audible and visual indication of mains failure'],
] as const;

const ASSOCIATED_TEXT = 'Serial Number of associated Electrical Installation Certificate or Minor Electrical Installation Works Certificate';

export interface FireAlarmCommissioningCardProps extends FireAlarmCardProps {
  /** The company's test instruments. */
  equipment: readonly InstrumentLike[];
}

const shown = (value: unknown) => textOf(value) || '—';

/** "Part 4": the nine checks, the sound pressure level meter used and the associated electrical certificate. */
export function FireAlarmCommissioningCard(props: FireAlarmCommissioningCardProps) {
  const {current, write} = usePartWriter(props, 'part4_commissioning');
  const disabled = props.isContentLocked;
  const [searching, setSearching] = useState(false);
  const pickerId = useId();
  const serialId = useId();
  const instrument = objectOf(current.soundPressureInstrument);
  const serial = textOf(instrument.serialNo);
  const meters = props.equipment.filter((i) => i.instrumentType === SOUND_METER);
  return (
    <MwPartCard
      id="part-4"
      title="Part 4: Commissioning"
      description="Tick in the bracket to indicate the inspection or test has been performed and the result is satisfactory"
      isContentLocked={disabled}
    >
      <SubHeading>Commissioning Checklist</SubHeading>
      <TickGrid items={COMMISSIONING_CHECKS} values={current} disabled={disabled} onChange={(key, on) => write({[key]: on})} />

      <SubHeading>Sound Pressure Level Test Instrument Used</SubHeading>
      <div className="grid gap-1.5">
        <Label htmlFor={pickerId}>Select Instrument</Label>
        <TestInstrumentPicker
          id={pickerId}
          allInstruments={props.equipment}
          instrumentCategory={SOUND_METER}
          value={serial}
          disabled={disabled}
          onChange={(chosen, registered) => write({soundPressureInstrument: soundPressureInstrumentFor(chosen, registered)})}
        />
        {meters.length === 0 ? <p className="text-sm text-muted-foreground">{NO_SOUND_METERS}</p> : null}
      </div>
      {serial ? (
        <dl className="grid gap-2 rounded-lg bg-muted/60 p-3 text-sm sm:grid-cols-3" data-slot="sound-meter-panel">
          {(
            [
              ['Manufacturer', instrument.manufacturer],
              ['Model', instrument.model],
              ['Serial No.', instrument.serialNo],
            ] as const
          ).map(([label, value]) => (
            <div key={label}>
              <dt className="text-xs text-muted-foreground">{label}</dt>
              <dd className="font-medium">{shown(value)}</dd>
            </div>
          ))}
        </dl>
      ) : null}

      <SubHeading>Associated Electrical Installation Certificate</SubHeading>
      <p className="text-sm">{ASSOCIATED_TEXT}</p>
      <div className="grid max-w-md gap-1.5">
        <Label htmlFor={serialId}>Serial No.</Label>
        <InputWithAction
          id={serialId}
          className={NAVIGABLE}
          placeholder="e.g., EIC-26050-I7"
          value={textOf(current.associatedCertificateSerialNo)}
          onChange={(text) => write({associatedCertificateSerialNo: text})}
          actionIcon={<SearchIcon className="size-4" aria-hidden />}
          actionTooltip="Search certificates"
          onAction={() => setSearching(true)}
          disabled={disabled}
        />
      </div>
      <AssociatedCertificatePicker
        isOpen={searching}
        onOpenChange={setSearching}
        onSelect={(formatted) => {
          write({associatedCertificateSerialNo: formatted});
          setSearching(false);
        }}
      />
    </MwPartCard>
  );
}
