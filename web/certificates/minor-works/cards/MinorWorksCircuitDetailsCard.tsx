import {setAtDottedPath} from '../../../output/printData.ts';
import {readReportPath} from '../../kit/useCertificateField.tsx';
import {CircuitTabs, tabsOf} from './CircuitTabs.tsx';
import type {CircuitCardProps} from './circuitCardProps.ts';
import {MwPartCard, SubHeading, TextField} from './mwCardParts.tsx';

export interface MinorWorksCircuitDetailsCardProps extends CircuitCardProps {
  sharedDbReference: string;
  sharedDbLocation: string;
}

interface DeviceField {
  key: string;
  label: string;
  placeholder: string;
  am4Only?: boolean;
}

const DEVICES: {block: string; path: string; fields: DeviceField[]}[] = [
  {
    block: 'Overcurrent Device',
    path: 'overcurrent',
    fields: [
      {key: 'bsEn', label: 'BS EN', placeholder: '60898'},
      {key: 'type', label: 'Type', placeholder: 'B'},
      {key: 'rating', label: 'Rating (A)', placeholder: '32'},
      {key: 'breakingCapacityKa', label: 'Breaking Capacity (kA)', placeholder: '6', am4Only: true},
    ],
  },
  {
    block: 'RCD',
    path: 'rcd',
    fields: [
      {key: 'bsEn', label: 'BS EN', placeholder: '61008'},
      {key: 'type', label: 'Type', placeholder: 'AC'},
      {key: 'ratedTimeDelayMs', label: 'Rated Time Delay (ms)', placeholder: '0', am4Only: true},
      {key: 'rating', label: 'Rating (A)', placeholder: '63'},
      {key: 'operatingCurrent', label: 'IΔn (mA)', placeholder: '30'},
    ],
  },
  {
    block: 'AFDD',
    path: 'afdd',
    fields: [
      {key: 'bsEn', label: 'BS EN', placeholder: 'N/A'},
      {key: 'type', label: 'Type', placeholder: 'N/A'},
      {key: 'rating', label: 'Rating (A)', placeholder: 'N/A'},
    ],
  },
  {
    block: 'SPD',
    path: 'spd',
    fields: [
      {key: 'bsEn', label: 'BS EN', placeholder: 'N/A'},
      {key: 'type', label: 'Type', placeholder: 'N/A'},
    ],
  },
];

/** "Part 3": the board once for all circuits, then the active circuit's cabling and protective devices. */
export function MinorWorksCircuitDetailsCard(props: MinorWorksCircuitDetailsCardProps) {
  const {circuits, activeCircuitIdx, onUpdateCircuit, isContentLocked: disabled, onUpdateShared, isAm4, sharedDbReference, sharedDbLocation} = props;
  const circuit = circuits[activeCircuitIdx] ?? {};
  const field = (path: string) => ({
    value: readReportPath(circuit, `circuitDetails.${path}`),
    onChange: (text: string) => {
      if (!disabled) onUpdateCircuit(activeCircuitIdx, setAtDottedPath({...circuit}, `circuitDetails.${path}`, text));
    },
    disabled,
  });
  return (
    <MwPartCard
      id="mw-part-3"
      title="Part 3: Circuit Details"
      description="DB reference, cabling, and protective device specifications"
      isContentLocked={disabled}
      headerAside={<CircuitTabs {...tabsOf(props)} />}
    >
      <SubHeading>Distribution Board Reference</SubHeading>
      <div className="grid gap-3 sm:grid-cols-2">
        <TextField
          label="DB / Consumer Unit Ref No"
          placeholder="e.g. D.B. LP5"
          value={sharedDbReference}
          onChange={(text) => !disabled && onUpdateShared({dbReference: text})}
          disabled={disabled}
        />
        <TextField
          label="Location and Type"
          placeholder="e.g. ELECTRIC/METER ROOM"
          value={sharedDbLocation}
          onChange={(text) => !disabled && onUpdateShared({dbLocation: text})}
          disabled={disabled}
        />
      </div>

      <SubHeading>Circuit Characteristics</SubHeading>
      <TextField label="Description and Ref No" placeholder="e.g. 11R - LIGHTS - SIM ROOM" {...field('circuitDescription')} />
      <div className={isAm4 ? 'grid gap-3 sm:grid-cols-3' : 'grid gap-3 sm:grid-cols-4'}>
        <TextField label="Ref Method" placeholder="e.g. B" {...field('installationReferenceMethod')} />
        {isAm4 ? null : <TextField label="No. Conductors" placeholder="e.g. 2" inputMode="numeric" {...field('numberOfConductors')} />}
        <TextField label="CSA Live" unit="mm²" placeholder="1.5" inputMode="decimal" {...field('csaLiveMm2')} />
        <TextField label="CSA CPC" unit="mm²" placeholder="1.0" inputMode="decimal" {...field('csaCpcMm2')} />
      </div>

      <SubHeading>Protective Devices</SubHeading>
      <div className="grid gap-4 lg:grid-cols-2">
        {DEVICES.map((device) => (
          <fieldset key={device.path} className="grid gap-3 rounded-lg border p-3">
            <legend className="px-1 text-sm font-semibold">{device.block}</legend>
            <div className="grid gap-3 sm:grid-cols-2">
              {device.fields
                .filter((f) => isAm4 || !f.am4Only)
                .map((f) => (
                  <TextField key={f.key} label={f.label} placeholder={f.placeholder} {...field(`${device.path}.${f.key}`)} />
                ))}
            </div>
          </fieldset>
        ))}
      </div>
    </MwPartCard>
  );
}
