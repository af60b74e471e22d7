import type {PlainObject} from '../../../base/merge.ts';
import {normalizeEicRevision} from '../../../data/reportTypes.ts';
import {readPath} from '../../eicr/summaryRules.ts';
import {CertificateInput} from '../../kit/fields.tsx';
import {ImpedanceInput} from '../../../schedules/impedance/ImpedanceInput.tsx';
import {useEICFormActions, useEICFormSelector} from '../EICFormProvider.tsx';
import {SupplyDeviceTemplatePicker, type SupplyDeviceValues} from '../templatePickers.tsx';
import {
  PartTickGrid,
  PartTickTile,
  TechnicalCard,
  TechnicalSection,
  useFillOnOpen,
  usePartMerge,
  usePartWrite,
  useTechnicalDisabled,
} from './technicalParts.tsx';
import {LIVE_CONDUCTOR_OPTIONS, supplyDefaultsPatch, systemTypeOptions} from './technicalRules.ts';

const PART = 'part5_supply';
const ZE = 'supplyParameters.earthFaultLoopImpedanceZeOhms';

/** Its own component: it follows the device as it is typed, the card around it does not. */
function DevicePicker() {
  const merge = usePartMerge(PART);
  const device = useEICFormSelector((form) => readPath(form.report, `${PART}.supplyProtectiveDevice`) as PlainObject | undefined);
  return <SupplyDeviceTemplatePicker currentValues={device} onApply={(values: SupplyDeviceValues) => void merge('supplyProtectiveDevice', values)} />;
}

/** Part 5: supply characteristics and earthing arrangements. */
export function EICSupplyCard() {
  const {setActiveField} = useEICFormActions();
  const write = usePartWrite(PART);
  const disabled = useTechnicalDisabled();
  // Uo 230 V and 50 Hz where they are empty, never over a typed value.
  useFillOnOpen(PART, supplyDefaultsPatch);
  const am4 = useEICFormSelector((form) => normalizeEicRevision(form.report?.certificateRevision) === 'AM4');
  const ze = useEICFormSelector((form) => readPath(form.report, `${PART}.${ZE}`));
  const systemTypeAndEarthing = useEICFormSelector((form) => readPath(form.report, `${PART}.systemTypeAndEarthing`) as PlainObject | undefined);

  return (
    <TechnicalCard
      id="eic-part-5"
      title="PART 5: SUPPLY CHARACTERISTICS AND EARTHING ARRANGEMENTS"
      subtitle="System type, earthing arrangements, and supply characteristics"
    >
      <h3 className="text-base font-semibold">System Configuration &amp; Earthing</h3>
      <TechnicalSection title="System type and earthing" badge="Configuration">
        <PartTickGrid part={PART} base="systemTypeAndEarthing" options={systemTypeOptions(am4)} write={write} />
      </TechnicalSection>
      <TechnicalSection title="Supply protective device" badge="Protection" className="sm:grid-cols-2" aside={disabled ? null : <DevicePicker />}>
        <CertificateInput path={`${PART}.supplyProtectiveDevice.bsEn`} label="BS (EN)" placeholder="Enter BS standard" />
        <CertificateInput path={`${PART}.supplyProtectiveDevice.type`} label="Type" placeholder="Enter device type" />
        <CertificateInput path={`${PART}.supplyProtectiveDevice.ratedCurrentA`} label="Rated current (A)" placeholder="Enter current rating" />
        {am4 ? (
          <CertificateInput path={`${PART}.supplyProtectiveDevice.breakingCapacityKa`} label="Breaking capacity (kA)" placeholder="Enter breaking capacity" />
        ) : null}
      </TechnicalSection>
      <TechnicalSection title="Number and type of live conductors" badge="Conductors">
        <PartTickGrid part={PART} base="liveConductors" options={LIVE_CONDUCTOR_OPTIONS} write={write} />
        <CertificateInput path={`${PART}.liveConductors.other`} label="Other" placeholder="Specify" />
      </TechnicalSection>
      <PartTickTile part={PART} path="supplyPolarityConfirmed" label="Confirmation of supply polarity" write={write} />
      <TechnicalSection title="Other sources of supply" badge="Reference" className={am4 ? 'sm:grid-cols-2' : undefined}>
        <CertificateInput path={`${PART}.otherSourcesOfSupply`} placeholder={am4 ? 'Describe or reference source' : 'Enter page number or reference'} />
        {am4 ? <CertificateInput path={`${PART}.otherSourcesPageNos`} placeholder="Page no(s)" /> : null}
      </TechnicalSection>
      <TechnicalSection title="Nature of supply parameters" badge="Parameters" className="sm:grid-cols-2">
        <CertificateInput path={`${PART}.supplyParameters.nominalVoltageBetweenLinesV`} label="Nominal voltage U (V)" placeholder="Enter voltage" />
        <CertificateInput path={`${PART}.supplyParameters.nominalVoltageToEarthV`} label="Nominal voltage Uo (V)" placeholder="Enter voltage to earth" />
        <CertificateInput path={`${PART}.supplyParameters.nominalFrequencyHz`} label="Nominal frequency ƒ (Hz)" placeholder="Enter frequency" />
        <CertificateInput
          path={`${PART}.supplyParameters.prospectiveFaultCurrentIpfKA`}
          label="Prospective fault current, Ipf (kA)"
          placeholder="Enter fault current"
        />
        <ImpedanceInput
          id="eic-part5-ze"
          label="External earth fault loop impedance, Ze (Ω)"
          placeholder="Enter impedance"
          value={ze}
          systemTypeAndEarthing={systemTypeAndEarthing}
          disabled={disabled}
          onChange={(text) => void write(ZE, text)}
          onFocus={() => setActiveField(`${PART}.${ZE}`)}
          onBlur={() => setActiveField(null)}
        />
      </TechnicalSection>
    </TechnicalCard>
  );
}
