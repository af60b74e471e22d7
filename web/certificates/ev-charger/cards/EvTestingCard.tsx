import type {InstrumentLike} from '../../../domain/officeRules.ts';
import {Label} from '../../../ui/label.tsx';
import {TestInstrumentPicker} from '../../signing/TestInstrumentPicker.tsx';
import {EV_FUNCTIONAL_CHECKS, EV_RESULTS, evTestInstrument} from '../evChargerKind.ts';
import {EvCheckField, EvPartCard, EvSectionHeading, EvSelectField, EvTextField, partBinder, textOf, type EvCardProps} from './evFields.tsx';

const GRID = 'grid gap-4 sm:grid-cols-2 lg:grid-cols-3';
const MULTIFUNCTION = 'Multifunction Tester';

export interface EvTestingCardProps extends EvCardProps {
  /** The company's test instruments. */
  userEquipment: readonly InstrumentLike[];
}

/** "Part 4": the electrical test results, the functional checks, the instrument and the outcome. */
export function EvTestingCard({report, updateReport, disabled, userEquipment}: EvTestingCardProps) {
  const f = partBinder(report, updateReport, disabled, 'part4_inspection_testing');
  const chooseInstrument = (serial: string, instrument: InstrumentLike | undefined) => {
    const known = instrument ?? userEquipment.find((item) => textOf(item.serialNumber).trim() === serial.trim() && serial.trim() !== '');
    f.write('testInstrument', evTestInstrument(serial, known));
  };
  return (
    <EvPartCard
      id="ev-part-4"
      title="Part 4: Inspection, testing and commissioning"
      description="Record electrical test results and the functional checks completed at the charge point."
      disabled={disabled}
    >
      <EvSectionHeading>Electrical test results</EvSectionHeading>
      <div className={GRID}>
        <EvTextField id="ev-continuity" label="Continuity R1+R2 (Ω)" {...f.text('continuityR1R2Ohms')} />
        <EvTextField id="ev-ir-ln" label="Insulation resistance L-N (MΩ)" {...f.text('insulationResistanceLnMohms')} />
        <EvTextField id="ev-ir-le" label="Insulation resistance L-E (MΩ)" {...f.text('insulationResistanceLeMohms')} />
        <EvTextField id="ev-test-voltage" label="Test voltage (V)" {...f.text('insulationTestVoltageV')} />
        <EvTextField id="ev-zs" label="Earth fault loop impedance Zs (Ω)" {...f.text('earthFaultLoopImpedanceZsOhms')} />
        <EvTextField id="ev-rcd-trip-time" label="RCD trip time (ms)" {...f.text('rcdTripTimeMs')} />
      </div>

      <EvSectionHeading>Functional checks</EvSectionHeading>
      <p className="text-sm text-muted-foreground">Tick only checks that were completed with a satisfactory result.</p>
      <div className="grid gap-2 sm:grid-cols-2">
        {EV_FUNCTIONAL_CHECKS.map((check) => (
          <EvCheckField key={check.key} id={`ev-check-${check.key}`} label={check.label} {...f.check(check.key)} />
        ))}
      </div>

      <EvSectionHeading>Test instrument</EvSectionHeading>
      <div className="grid max-w-md content-start gap-1.5">
        <Label htmlFor="ev-test-instrument">Multifunction Tester</Label>
        <TestInstrumentPicker
          id="ev-test-instrument"
          allInstruments={userEquipment}
          instrumentCategory={MULTIFUNCTION}
          value={textOf(f.get('testInstrument.serialNumber'))}
          onChange={chooseInstrument}
          disabled={disabled}
        />
      </div>

      <EvSectionHeading>Outcome</EvSectionHeading>
      <div className="grid gap-4 sm:grid-cols-[16rem_1fr]">
        <EvSelectField
          id="ev-overall-result"
          label="Overall result"
          value={f.get('overallResult')}
          options={EV_RESULTS}
          onChange={(v) => f.write('overallResult', v)}
          disabled={disabled}
        />
        <EvTextField id="ev-comments" label="Comments / limitations" rows={3} {...f.text('comments')} />
      </div>
    </EvPartCard>
  );
}
