import type {PlainObject} from '../../../base/merge.ts';
import {Label} from '../../../ui/label.tsx';
import {Select, SelectContent, SelectItem, SelectTrigger, SelectValue} from '../../../ui/select.tsx';
import {normalizeEicRevision} from '../../../data/reportTypes.ts';
import {readPath} from '../../eicr/summaryRules.ts';
import {CertificateInput} from '../../kit/fields.tsx';
import {SegmentedControl} from '../../../ui/SegmentedControl.tsx';
import {useEICFormActions, useEICFormSelector} from '../EICFormProvider.tsx';
import {ConductorTemplatePicker, MainSwitchTemplatePicker, type ConductorTemplateValues, type MainSwitchValues} from '../templatePickers.tsx';
import {PartTickGrid, PartTickTile, TechnicalCard, TechnicalSection, usePartMerge, usePartWrite, useTechnicalDisabled} from './technicalParts.tsx';
import {bondingConnectionOptions, MEANS_OF_EARTHING_OPTIONS, withConductorValues} from './technicalRules.ts';

const PART = 'part6_particulars';

const DEMAND_UNITS = [
  {value: 'A', label: 'A', ariaLabel: 'Amperes'},
  {value: 'kVA', label: 'kVA', ariaLabel: 'Kilovolt-amperes'},
];

function Conductor({base, title, badge, write}: {base: string; title: string; badge: string; write: (path: string, value: unknown) => unknown}) {
  return (
    <TechnicalSection title={title} badge={badge}>
      <CertificateInput path={`${PART}.${base}.material`} label="Material" placeholder="Enter material type" />
      <CertificateInput path={`${PART}.${base}.csaMm2`} label="CSA (mm²)" placeholder="Enter CSA" />
      <PartTickTile part={PART} path={`${base}.connectionContinuityVerified`} label="Connection/continuity verified" write={write} />
    </TechnicalSection>
  );
}

const storedText = (report: unknown, key: string) => {
  const value = readPath(report, `${PART}.${key}`);
  return typeof value === 'string' ? value : '';
};

// The template pickers are their own components: they follow the values they offer to replace as
// those are typed, the card around them does not.
function ConductorsPicker() {
  const {updateReport} = useEICFormActions();
  const earthing = useEICFormSelector((form) => readPath(form.report, `${PART}.earthingConductor`));
  const bonding = useEICFormSelector((form) => readPath(form.report, `${PART}.protectiveBondingConductors`));
  // Both conductors in one write, each keeping its other fields; a template's verified flag false clears the tick.
  const applyConductors = (values: ConductorTemplateValues) =>
    void updateReport((latest) => {
      const current = (readPath(latest, PART) ?? {}) as PlainObject;
      return {
        [PART]: {
          ...current,
          earthingConductor: withConductorValues(current.earthingConductor, values.earthingConductor),
          protectiveBondingConductors: withConductorValues(current.protectiveBondingConductors, values.protectiveBondingConductors),
        },
      } as never;
    });
  return (
    <ConductorTemplatePicker
      currentValues={{
        earthingMaterial: readPath(earthing, 'material'),
        earthingCsaMm2: readPath(earthing, 'csaMm2'),
        earthingVerified: readPath(earthing, 'connectionContinuityVerified'),
        bondingMaterial: readPath(bonding, 'material'),
        bondingCsaMm2: readPath(bonding, 'csaMm2'),
        bondingVerified: readPath(bonding, 'connectionContinuityVerified'),
      }}
      onApply={applyConductors}
    />
  );
}

function MainSwitchPicker() {
  const merge = usePartMerge(PART);
  const mainSwitch = useEICFormSelector((form) => readPath(form.report, `${PART}.mainSwitch`) as PlainObject | undefined);
  return <MainSwitchTemplatePicker currentValues={mainSwitch} onApply={(values: MainSwitchValues) => void merge('mainSwitch', values)} />;
}

/** Part 6: particulars of the installation referred to in the certificate. */
export function EICParticularsCard() {
  const write = usePartWrite(PART);
  const disabled = useTechnicalDisabled();
  const am4 = useEICFormSelector((form) => normalizeEicRevision(form.report?.certificateRevision) === 'AM4');
  const unit = useEICFormSelector((form) => storedText(form.report, 'maximumDemandUnit') || 'A');
  const basis = useEICFormSelector((form) => storedText(form.report, 'earthElectrodeMeasurementBasis') || 'RA');

  return (
    <TechnicalCard
      id="eic-part-6"
      title="PART 6: PARTICULARS OF INSTALLATION REFERRED TO IN THIS CERTIFICATE"
      subtitle="Installation characteristics, earthing arrangements, and protective devices"
    >
      <h3 className="text-base font-semibold">Installation Load &amp; Demand</h3>
      <TechnicalSection title="Maximum demand (load)" badge="Load" className={am4 ? 'sm:grid-cols-[1fr_auto] sm:items-end' : undefined}>
        <CertificateInput path={`${PART}.maximumDemandLoad`} placeholder="Enter maximum demand" />
        {am4 ? (
          <SegmentedControl
            value={unit}
            options={DEMAND_UNITS}
            ariaLabel="Maximum demand unit"
            disabled={disabled}
            onValueChange={(next) => void write('maximumDemandUnit', next)}
          />
        ) : null}
      </TechnicalSection>

      <h3 className="text-base font-semibold">Earthing Arrangements &amp; Methods</h3>
      <TechnicalSection title="Means of Earthing" badge="Methods">
        <PartTickGrid part={PART} base="meansOfEarthing" options={MEANS_OF_EARTHING_OPTIONS} write={write} className="lg:grid-cols-2" />
      </TechnicalSection>
      <TechnicalSection title="Earth Electrode Details" badge="Specifications" className="sm:grid-cols-2">
        <CertificateInput path={`${PART}.earthElectrodeType`} label="Earth electrode type" placeholder="Enter electrode type" />
        <CertificateInput path={`${PART}.earthElectrodeLocation`} label="Location" placeholder="Enter electrode location" />
        <CertificateInput path={`${PART}.electrodeResistanceToEarthOhms`} label="Electrode resistance to Earth (Ω)" placeholder="Enter resistance value" />
        {am4 ? (
          <div>
            <Label htmlFor="eic-part6-measurement-basis" className="mb-1.5">
              Measurement recorded as
            </Label>
            <Select value={basis} disabled={disabled} onValueChange={(next) => void write('earthElectrodeMeasurementBasis', next)}>
              <SelectTrigger id="eic-part6-measurement-basis" aria-label="Earth electrode measurement basis" className="navigable-form-input w-full">
                <SelectValue />
              </SelectTrigger>
              <SelectContent>
                <SelectItem value="RA">RA</SelectItem>
                <SelectItem value="Ze">Ze</SelectItem>
              </SelectContent>
            </Select>
          </div>
        ) : null}
      </TechnicalSection>

      <div className="flex items-center justify-between gap-2">
        <h3 className="text-base font-semibold">Main Protective Conductors</h3>
        {disabled ? null : <ConductorsPicker />}
      </div>
      <div className="grid gap-3 lg:grid-cols-2">
        <Conductor base="earthingConductor" title="Earthing conductor" badge="Primary" write={write} />
        <Conductor base="protectiveBondingConductors" title="Main protective bonding conductors" badge="Bonding" write={write} />
      </div>

      <h3 className="text-base font-semibold">Main Protective Bonding Connections</h3>
      <TechnicalSection title="Bonding connection status" badge="Connections">
        <PartTickGrid part={PART} base="bondingConnections" options={bondingConnectionOptions(am4)} write={write} />
        <CertificateInput path={`${PART}.bondingConnections.other`} label="Other (state)" placeholder="Specify other connections" />
      </TechnicalSection>

      <div className="flex items-center justify-between gap-2">
        <h3 className="text-base font-semibold">Main Switch &amp; Protection Devices</h3>
        {disabled ? null : <MainSwitchPicker />}
      </div>
      <TechnicalSection title="Main switch / Switch-fuse / Circuit-breaker / RCD" badge="Protection" className="sm:grid-cols-2">
        <CertificateInput path={`${PART}.mainSwitch.location`} label="Location" placeholder="Enter switch location" />
        <CertificateInput path={`${PART}.mainSwitch.bsEn`} label="BS (EN)" placeholder="Enter BS standard" />
        <CertificateInput path={`${PART}.mainSwitch.type`} label="Type" placeholder="Enter device type" />
        <CertificateInput path={`${PART}.mainSwitch.noOfPoles`} label="No. of Poles" placeholder="e.g. 2" />
        <CertificateInput path={`${PART}.mainSwitch.voltageRatingV`} label="Voltage Rating (V)" placeholder="e.g. 230" />
        <CertificateInput path={`${PART}.mainSwitch.currentRatingA`} label="Current Rating (A)" placeholder="e.g. 100" />
        <CertificateInput path={`${PART}.mainSwitch.ratingSettingOfDeviceA`} label="Rating / setting of device (A)" placeholder="Enter rating" />
        {am4 ? (
          <>
            <CertificateInput path={`${PART}.mainSwitch.overcurrentDeviceType`} label="Overcurrent device type" placeholder="e.g. fuse or circuit-breaker" />
            <CertificateInput path={`${PART}.mainSwitch.otherDeviceType`} label="Other device type" placeholder="Specify if applicable" />
            <CertificateInput path={`${PART}.mainSwitch.breakingCapacityKa`} label="Breaking capacity (kA)" placeholder="Enter capacity" />
          </>
        ) : null}
      </TechnicalSection>
      <TechnicalSection title="RCD (if main switch)" className="sm:grid-cols-2">
        <CertificateInput path={`${PART}.rcdAsMainSwitch.rcdRatedResidualOperatingCurrentmA`} label="Rated Current IΔn (mA)" placeholder="i.e. 30" />
        <CertificateInput path={`${PART}.rcdAsMainSwitch.rcdType`} label="RCD Type" placeholder="i.e. AC, A, B, F" />
        <CertificateInput path={`${PART}.rcdAsMainSwitch.measuredOperatingTimeMs`} label="Operating Time (ms)" placeholder="i.e. 25" />
        <CertificateInput path={`${PART}.rcdAsMainSwitch.ratedTimeDelayMs`} label="Rated Time Delay (ms)" placeholder="i.e. 0" />
        {am4 ? <CertificateInput path={`${PART}.rcdAsMainSwitch.breakingCapacityKa`} label="Breaking capacity (kA)" placeholder="Enter capacity" /> : null}
      </TechnicalSection>
    </TechnicalCard>
  );
}
