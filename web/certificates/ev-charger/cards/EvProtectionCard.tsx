import {EV_EARTHING, EV_RCD_TYPES} from '../evChargerKind.ts';
import {EvCheckField, EvPartCard, EvSectionHeading, EvSelectField, EvTextField, partBinder, type EvCardProps} from './evFields.tsx';

const GRID = 'grid gap-4 sm:grid-cols-2 lg:grid-cols-3';

/** "Part 3": the supply, the dedicated circuit and the protective devices serving the charge point. */
export function EvProtectionCard({report, updateReport, disabled}: EvCardProps) {
  const f = partBinder(report, updateReport, disabled, 'part3_protection');
  return (
    <EvPartCard
      id="ev-part-3"
      title="Part 3: Supply, circuit and protective measures"
      description="Record the Section 722 supply arrangement and the protective devices serving the charge point."
      disabled={disabled}
    >
      <EvSectionHeading>Supply characteristics</EvSectionHeading>
      <div className={GRID}>
        <EvSelectField
          id="ev-earthing"
          label="Earthing arrangement"
          value={f.get('supply.earthingArrangement')}
          options={EV_EARTHING}
          onChange={(v) => f.write('supply.earthingArrangement', v)}
          disabled={disabled}
        />
        <EvTextField id="ev-nominal-voltage" label="Nominal voltage (V)" {...f.text('supply.nominalVoltageV')} />
        <EvTextField id="ev-pfc" label="Prospective fault current (kA)" {...f.text('supply.prospectiveFaultCurrentKa')} />
        <EvTextField id="ev-ze" label="External loop impedance Ze (Ω)" {...f.text('supply.externalLoopImpedanceOhms')} />
        <EvTextField id="ev-electrode-resistance" label="Earth electrode resistance (Ω)" {...f.text('supply.earthElectrodeResistanceOhms')} />
      </div>

      <EvSectionHeading>Dedicated circuit</EvSectionHeading>
      <div className={GRID}>
        <EvTextField id="ev-distribution-board" label="Distribution board" {...f.text('circuit.distributionBoard')} />
        <EvTextField id="ev-circuit-reference" label="Circuit reference" {...f.text('circuit.circuitReference')} />
        <EvTextField id="ev-wiring-system" label="Wiring system / cable type" {...f.text('circuit.wiringSystem')} />
        <EvTextField id="ev-installation-method" label="Installation method" {...f.text('circuit.installationMethod')} />
        <EvTextField id="ev-live-csa" label="Live conductor CSA (mm²)" {...f.text('circuit.liveConductorCsaMm2')} />
        <EvTextField id="ev-cpc-csa" label="CPC CSA (mm²)" {...f.text('circuit.cpcCsaMm2')} />
        <EvTextField id="ev-cable-length" label="Cable length (m)" {...f.text('circuit.cableLengthM')} />
      </div>

      <EvSectionHeading>Overcurrent protection</EvSectionHeading>
      <div className={GRID}>
        <EvTextField id="ev-ocpd-bs-en" label="BS / EN" placeholder="e.g. BS EN 60898-1" {...f.text('overcurrentProtection.bsEn')} />
        <EvTextField id="ev-ocpd-type" label="Type / curve" {...f.text('overcurrentProtection.type')} />
        <EvTextField id="ev-ocpd-rating" label="Rating (A)" {...f.text('overcurrentProtection.ratingA')} />
        <EvTextField id="ev-ocpd-breaking-capacity" label="Breaking capacity (kA)" {...f.text('overcurrentProtection.breakingCapacityKa')} />
      </div>

      <EvSectionHeading>Residual current and DC fault protection</EvSectionHeading>
      <div className={GRID}>
        <EvTextField id="ev-rcd-standard" label="RCD standard" {...f.text('residualProtection.deviceStandard')} />
        <EvSelectField
          id="ev-rcd-type"
          label="RCD type"
          value={f.get('residualProtection.rcdType')}
          options={EV_RCD_TYPES}
          onChange={(v) => f.write('residualProtection.rcdType', v)}
          disabled={disabled}
        />
        <EvTextField id="ev-rcd-rating" label="IΔn (mA)" {...f.text('residualProtection.ratedResidualCurrentMa')} />
        <EvTextField
          id="ev-dc-protection"
          label="DC protection method"
          placeholder="e.g. integral 6 mA RDC-DD"
          {...f.text('residualProtection.dcProtectionMethod')}
        />
        <EvTextField id="ev-rdc-dd-standard" label="RDC-DD standard" placeholder="e.g. BS IEC 62955" {...f.text('residualProtection.rdcDdStandard')} />
      </div>

      <EvSectionHeading>Open-PEN and additional protection</EvSectionHeading>
      <div className={GRID}>
        <EvCheckField id="ev-open-pen-required" label="Open-PEN protection required" {...f.check('openPenProtection.required')} />
        <EvTextField id="ev-open-pen-method" label="Open-PEN protection method" {...f.text('openPenProtection.method')} />
        <EvTextField id="ev-open-pen-device" label="Device make / model" {...f.text('openPenProtection.deviceMakeModel')} />
        <EvCheckField id="ev-spd-present" label="Surge protective device fitted" {...f.check('additionalProtection.spdPresent')} />
        <EvTextField id="ev-spd-details" label="SPD details" {...f.text('additionalProtection.spdDetails')} />
        <EvTextField id="ev-isolation" label="Means of isolation" {...f.text('additionalProtection.meansOfIsolation')} />
        <EvCheckField id="ev-labels-fitted" label="Circuit and equipment labels fitted" {...f.check('additionalProtection.labelsFitted')} />
      </div>
    </EvPartCard>
  );
}
