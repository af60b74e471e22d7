import {useId, useState, type ReactNode} from 'react';
import {Label} from '../../../ui/label.tsx';
import type {InstrumentLike} from '../../../domain/officeRules.ts';
import {setAtDottedPath} from '../../../output/printData.ts';
import {readReportPath} from '../../kit/useCertificateField.tsx';
import {TestInstrumentPicker} from '../../signing/TestInstrumentPicker.tsx';
import {CircuitTabs, tabsOf} from './CircuitTabs.tsx';
import type {CircuitCardProps} from './circuitCardProps.ts';
import {MwPartCard, QuickStatus, SubHeading, TextField, textOf} from './mwCardParts.tsx';
import {quickStatusKey, YES_NO_NA} from './quickStatus.ts';

export interface MinorWorksTestResultsCardProps extends CircuitCardProps {
  /** The company's test instruments. */
  userEquipment: readonly InstrumentLike[];
  sharedTestInstruments: Record<string, unknown>;
}

const MULTIFUNCTION = 'Multifunction Tester';

const present = (value: unknown) => textOf(value) !== '';
/** The first of the values that holds text. */
const firstText = (...values: unknown[]) => textOf(values.find(present));

function PickerField({
  label,
  value,
  onChange,
  disabled,
  instruments,
}: {
  label: string;
  value: string;
  onChange: (serial: string) => void;
  disabled: boolean;
  instruments: readonly InstrumentLike[];
}) {
  const id = useId();
  return (
    <div className="grid content-start gap-1.5">
      <Label htmlFor={id}>{label}</Label>
      <TestInstrumentPicker
        id={id}
        allInstruments={instruments}
        instrumentCategory={MULTIFUNCTION}
        value={value}
        onChange={(serial) => onChange(serial)}
        disabled={disabled}
      />
    </div>
  );
}

/** "Part 4": the active circuit's readings and checks, then the instruments used for all circuits. */
export function MinorWorksTestResultsCard(props: MinorWorksTestResultsCardProps) {
  const {circuits, activeCircuitIdx, onUpdateCircuit, isContentLocked: disabled, onUpdateShared, isAm4, userEquipment, sharedTestInstruments} = props;
  const [openMenu, setOpenMenu] = useState<string | null>(null);
  const circuit = circuits[activeCircuitIdx] ?? {};
  const write = (path: string, value: unknown) => {
    if (!disabled) onUpdateCircuit(activeCircuitIdx, setAtDottedPath({...circuit}, `testResults.${path}`, value));
  };
  const field = (path: string, unit: string, placeholder: string) => ({
    unit,
    placeholder,
    inputMode: 'decimal' as const,
    value: readReportPath(circuit, `testResults.${path}`),
    onChange: (text: string) => write(path, text),
    disabled,
  });
  const status = (path: string, label: ReactNode) => (
    <div className="grid content-start gap-1.5">
      <span className="text-sm font-medium">{label}</span>
      <QuickStatus
        label="Status"
        status={quickStatusKey(readReportPath(circuit, `testResults.${path}`))}
        options={YES_NO_NA}
        open={openMenu === path}
        onOpenChange={(open) => setOpenMenu(open ? path : null)}
        disabled={disabled}
        onChoose={(stored) => {
          write(path, stored);
          setOpenMenu(null);
        }}
      />
    </div>
  );
  const instrument = (key: string) => (text: string) => {
    if (!disabled) onUpdateShared({testInstruments: {...sharedTestInstruments, [key]: text}});
  };

  return (
    <MwPartCard
      id="mw-part-4"
      title="Part 4: Test Results"
      description="Results for the circuit altered or extended"
      isContentLocked={disabled}
      headerAside={<CircuitTabs {...tabsOf(props)} />}
    >
      <SubHeading>Continuity</SubHeading>
      <div className="grid gap-3 sm:grid-cols-2">
        <TextField label="Protective Conductor (R₁ + R₂)" {...field('continuity.r1r2', 'Ω', 'e.g. 1.14')} />
        <TextField label="R₂ (if applicable)" {...field('continuity.r2', 'Ω', 'N/A')} />
      </div>
      <SubHeading>Ring Final Circuit (Loop Values)</SubHeading>
      <div className="grid gap-3 sm:grid-cols-3">
        <TextField label="L/L" {...field('ringContinuity.ll', 'Ω', 'N/A')} />
        <TextField label="N/N" {...field('ringContinuity.nn', 'Ω', 'N/A')} />
        <TextField label="cpc/cpc" {...field('ringContinuity.cpc', 'Ω', 'N/A')} />
      </div>
      <SubHeading>Insulation Resistance</SubHeading>
      <div className="grid gap-3 sm:grid-cols-3">
        <TextField label="L/L" {...field('insulationResistance.ll', 'MΩ', '>999')} />
        <TextField label="L/E" {...field('insulationResistance.le', 'MΩ', '>999')} />
        <TextField label="Test Voltage" {...field('insulationResistance.testVoltage', 'V', '500')} />
      </div>
      <SubHeading>Polarity &amp; Earth Fault Loop Impedance</SubHeading>
      <div className="grid gap-3 sm:grid-cols-2">
        {status('polaritySatisfactory', 'Polarity Satisfactory')}
        <TextField
          label={
            <>
              Maximum Measured Z<sub>s</sub>
            </>
          }
          {...field('maxZsMeasured', 'Ω', 'e.g. 0.99')}
        />
      </div>
      <SubHeading>Functionality Checks</SubHeading>
      <div className="grid gap-3 sm:grid-cols-2 lg:grid-cols-4">
        {status('functionality.rcdTestButton', 'RCD Test Button')}
        {status('functionality.afddTestButton', 'AFDD Test Button')}
        {status('functionality.spdFunctionality', 'SPD Functionality')}
        <TextField
          label={
            <>
              RCD time at I<sub>Δn</sub>
            </>
          }
          {...field('functionality.rcdDisconnectionTime', 'ms', 'N/A')}
        />
      </div>
      <SubHeading>Test Instruments Used</SubHeading>
      {isAm4 ? (
        <div className="grid gap-3 md:grid-cols-3">
          <PickerField
            label="Multifunction Tester Serial No."
            value={firstText(sharedTestInstruments.multifunctionSerial, sharedTestInstruments.multifunction)}
            onChange={instrument('multifunctionSerial')}
            disabled={disabled}
            instruments={userEquipment}
          />
          <TextField
            label="Other Instrument(s)"
            placeholder="State instrument description..."
            value={sharedTestInstruments.otherDescription}
            onChange={instrument('otherDescription')}
            disabled={disabled}
          />
          <TextField
            label="Other Serial No(s)"
            placeholder="Serial numbers..."
            value={firstText(sharedTestInstruments.otherSerialNumbers, sharedTestInstruments.other)}
            onChange={instrument('otherSerialNumbers')}
            disabled={disabled}
          />
        </div>
      ) : (
        <div className="grid gap-3 md:grid-cols-2">
          <PickerField
            label="Multifunction Tester"
            value={textOf(sharedTestInstruments.multifunction)}
            onChange={instrument('multifunction')}
            disabled={disabled}
            instruments={userEquipment}
          />
          <TextField
            label="Other(s)"
            placeholder="Serial numbers of other instruments..."
            value={sharedTestInstruments.other}
            onChange={instrument('other')}
            disabled={disabled}
          />
        </div>
      )}
    </MwPartCard>
  );
}
