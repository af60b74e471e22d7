import {useCallback, useRef, useState, type KeyboardEvent, type ReactNode} from 'react';
import type {PlainObject} from '../../../base/merge.ts';
import {Checkbox} from '../../../ui/checkbox.tsx';
import {cn} from '../../../ui/cn.ts';
import {useReadOnly} from '../../../ui/read-only.tsx';
import {Separator} from '../../../ui/separator.tsx';
import {toast} from '../../../ui/toast.tsx';
import {createId} from '../../../base/createId.ts';
import {
  EarthingConductorsSnippetPicker,
  HeadingWithPicker,
  MAIN_SWITCH_TEMPLATE_KEYS,
  MainSwitchSnippetPicker,
  PART6_TEMPLATE_KEYS,
  Part6SnippetPicker,
  SUPPLY_DEVICE_TEMPLATE_KEYS,
  SupplyDeviceSnippetPicker,
} from '../../core/SnippetFillPickers.tsx';
import {eicrSnippetContext} from '../../../domain/snippetCatalogue.ts';
import {normalizeEicrRevision} from '../../../data/reportTypes.ts';
import {CertificateInput, CertificateTextarea} from '../../kit/fields.tsx';
import {SegmentedControl} from '../../../ui/SegmentedControl.tsx';
import type {SaveMetadata} from '../../persistence/reportPersistence.ts';
import {ConfirmStatusChangeDialog, statusChangeDescription} from '../../status/ConfirmStatusChangeDialog.tsx';
import {ImpedanceInput} from '../../../schedules/impedance/ImpedanceInput.tsx';
import {InspectionStatusSelect, OBSERVATION_STATUS_CHANGE_QUESTION} from '../../status/InspectionStatusSelect.tsx';
import type {ImpedanceWarning} from '../../../schedules/impedance/impedanceWarnings.ts';
import {useApplicationForm} from '../ApplicationFormProvider.tsx';
import {ObservationDialogSlot, type ObservationDialogResult} from '../observationDialogSlot.tsx';
import {findAnchoredObservation, toReportObservation, type ObservationLike} from '../../../domain/observationOrder.ts';
import {
  BONDING_ROWS,
  EXTERNAL_ZE_LOCATION,
  EXTERNAL_ZE_REF,
  LIVE_CONDUCTOR_ROWS,
  nextTriState,
  partWithValue,
  readPath,
  statusChoiceDeletes,
  statusObservationText,
  systemTypeRows,
  triStateLook,
  withStatusChoice,
  withStatusObservationAdded,
  type StatusRow,
} from '../summaryRules.ts';

const NAVIGABLE = 'navigable-form-input';

type OnAddObservation = (itemRef: string, itemName: string, code: string) => void;
type OnEditObservation = (observation: ObservationLike) => void;

/** True while the cards take no input: locked, pristine or read-only (the field kit's rule). */
function useCardsFrozen(): boolean {
  const {isLocked, isPristine} = useApplicationForm();
  return useReadOnly() || isLocked || isPristine;
}

/** Writes one value of Part 7 or Part 8 as the whole top-level part, taken from the latest report. */
function usePartWrite() {
  const {updateReport} = useApplicationForm();
  return useCallback((path: string, value: unknown) => updateReport((report) => partWithValue(report as unknown as PlainObject, path, value)), [updateReport]);
}

/**
 * Writes a template's values under one group as one update of the whole
 * top-level part, taken from the latest report. Only the group's template keys
 * are taken; a nested group (a conductor) is written key by key.
 */
function useTemplateWrite() {
  const {updateReport} = useApplicationForm();
  return useCallback(
    (base: string, keys: readonly string[], values: PlainObject) =>
      updateReport((report) => {
        let patch: PlainObject = {};
        const write = (path: string, value: unknown) => {
          patch = {...patch, ...partWithValue({...(report as unknown as PlainObject), ...patch}, path, value)};
        };
        for (const key of keys) {
          if (!Object.hasOwn(values, key)) continue;
          const value = values[key];
          if (value !== null && typeof value === 'object' && !Array.isArray(value)) {
            for (const [leaf, leafValue] of Object.entries(value)) write(`${base}.${key}.${leaf}`, leafValue);
          } else write(`${base}.${key}`, value);
        }
        return patch;
      }),
    [updateReport],
  );
}

const CONDUCTOR_TEMPLATE_KEYS = ['earthingConductor', 'protectiveBondingConductors'] as const;

function Card({id, title, subtitle, actions, children}: {id: string; title: string; subtitle: string; actions?: ReactNode; children: ReactNode}) {
  const frozen = useCardsFrozen();
  return (
    <section
      id={id}
      aria-labelledby={`${id}-title`}
      data-frozen={frozen || undefined}
      className={cn('grid gap-5 rounded-xl border p-4 sm:p-6', frozen && 'pointer-events-none opacity-60 grayscale-[30%]')}
    >
      <header className="flex items-start justify-between gap-3">
        <div>
          <h2 id={`${id}-title`} className="text-lg font-semibold">
            {title}
          </h2>
          <p className="text-sm text-muted-foreground">{subtitle}</p>
        </div>
        {actions}
      </header>
      {children}
    </section>
  );
}

function Group({title, children, className}: {title: string; children: ReactNode; className?: string}) {
  return (
    <fieldset className={cn('grid gap-3 rounded-lg border p-3', className)}>
      <legend className="px-1 text-sm font-semibold">{title}</legend>
      {children}
    </fieldset>
  );
}

// ---- Part 6 -------------------------------------------------------------------------------

export function Part6DetailsSection() {
  const {report, updateReport} = useApplicationForm();
  const premiseType = eicrSnippetContext(report as {part3_details?: unknown} | null).premiseType;
  // Only the template's filled values are written; an empty one leaves the field as it is.
  const applyTemplate = (values: PlainObject) => {
    const patch: Record<string, unknown> = {};
    for (const key of PART6_TEMPLATE_KEYS) {
      const value = values[key];
      if (typeof value === 'string' && value !== '') patch[`part6_details.${key}`] = value;
    }
    if (Object.keys(patch).length > 0) void updateReport(patch);
  };
  const picker = (
    <Part6SnippetPicker premiseType={premiseType} currentValues={readPath(report, 'part6_details') as PlainObject | undefined} onApply={applyTemplate} />
  );
  return (
    <Card
      id="overall-assessment-section"
      title="PART 6: DETAILS AND LIMITATIONS"
      subtitle="Inspection standards, limitations, and coverage details"
      actions={picker}
    >
      <Group title="Basic Information & Standards" className="sm:grid-cols-2">
        <CertificateInput path="part6_details.inspectionStandardDate" label="BS 7671:2018 Amended to (Date)" placeholder="i.e. 2022" />
        <CertificateInput path="part6_details.agreedWith" label="Agreed with (Print Name)" placeholder="i.e. John Doe" />
      </Group>
      <Group title="Coverage & Scope Details">
        <CertificateTextarea
          path="part6_details.extentOfInstallationCovered"
          label="Details of the electrical installation covered by this report"
          placeholder="Describe the extent of the electrical installation covered..."
        />
        <CertificateTextarea path="part6_details.extentOfSampling" label="Extent of sampling" placeholder="Describe the sampling methodology and extent..." />
      </Group>
      <Group title="Limitations & Constraints">
        <CertificateTextarea
          path="part6_details.agreedLimitations"
          label="Agreed limitations including the reasons, if any, on the inspection and testing (653.2)"
          placeholder="Detail any agreed limitations and their reasons..."
        />
        <CertificateTextarea
          path="part6_details.operationalLimitations"
          label="Operational limitations including the reasons"
          placeholder="Describe operational limitations and constraints..."
        />
      </Group>
    </Card>
  );
}

// ---- Status rows -------------------------------------------------------------------------------

function StatusRowSelect({
  row,
  layout,
  onAddObservation,
  onEditObservation,
}: {
  row: StatusRow;
  layout: 'inline' | 'columns';
  onAddObservation: OnAddObservation;
  onEditObservation: OnEditObservation;
}) {
  const {report, updateReport, setActiveField} = useApplicationForm();
  const frozen = useCardsFrozen();
  const value = readPath(report, row.path);
  const onChange = (next: unknown) => {
    // The change runs on the latest report; the observation it deletes is only known then.
    const metadata: SaveMetadata = {};
    void updateReport((latest) => {
      const write = withStatusChoice(latest as unknown as PlainObject, row, next);
      if (write.deletedObservationIds.length) metadata.deletedObservationIds = write.deletedObservationIds;
      return write.patch;
    }, metadata);
  };
  const onEdit = () => {
    const observations = (report?.observations ?? []) as ObservationLike[];
    const part8 = report?.part8_earthing_arrangements as PlainObject | null | undefined;
    const found = findAnchoredObservation(observations, row.anchorRef, (part8?.statusObservationIds ?? null) as PlainObject | null);
    if (found) onEditObservation(found);
  };
  const label = row.sublabel ? (
    <span className="grid leading-tight">
      {row.label}
      <span className="text-[10px] text-muted-foreground">{row.sublabel}</span>
    </span>
  ) : row.key === 'oilPipes' || row.key === 'lightningProtection' ? (
    <span className="grid leading-tight">
      {row.label.split(' ').map((w) => (
        <span key={w}>{w}</span>
      ))}
    </span>
  ) : (
    row.label
  );
  return (
    <InspectionStatusSelect
      value={value}
      label={label}
      layout={layout}
      disabled={frozen}
      confirmObservationStatusChange
      // Leaving the code deletes its observation, comment, location and photos with it: the
      // confirmation says so. A code whose observation was never saved only asks.
      confirmDescription={statusChoiceDeletes(report as unknown as PlainObject | null, row) ? statusChangeDescription(1) : undefined}
      onChange={onChange}
      onAddObservation={(code) => onAddObservation(row.anchorRef, row.itemName, code)}
      onEditObservation={onEdit}
      onOpenChange={(open) => setActiveField(open ? row.path : null)}
    />
  );
}

function TwoStateBox({path, label}: {path: string; label: string}) {
  const {report, setActiveField} = useApplicationForm();
  const write = usePartWrite();
  const frozen = useCardsFrozen();
  const on = !!readPath(report, path);
  const id = path.replaceAll('.', '-');
  return (
    <label htmlFor={id} className={cn('flex items-center gap-3 rounded-lg border p-3', frozen ? 'cursor-not-allowed' : 'cursor-pointer')}>
      <Checkbox
        id={id}
        className={NAVIGABLE}
        checked={on}
        disabled={frozen}
        onCheckedChange={(checked) => void write(path, checked === true)}
        onKeyDown={(e: KeyboardEvent) => {
          if (e.key !== 'Enter' && e.key !== ' ') return;
          e.preventDefault();
          if (!frozen) void write(path, !on);
        }}
        onFocus={() => setActiveField(path)}
        onBlur={() => setActiveField(null)}
      />
      <span className="text-sm font-medium">{label}</span>
    </label>
  );
}

function TriStateBox({path, label, hint}: {path: string; label: string; hint: string}) {
  const {report, setActiveField} = useApplicationForm();
  const write = usePartWrite();
  const frozen = useCardsFrozen();
  const value = readPath(report, path);
  const look = triStateLook(value);
  const id = path.replaceAll('.', '-');
  const advance = () => {
    if (!frozen) void write(path, nextTriState(value));
  };
  return (
    <div className={cn('flex items-start gap-3 rounded-lg border p-3', frozen ? 'cursor-not-allowed' : 'cursor-pointer')} onClick={advance}>
      <Checkbox
        id={id}
        className={NAVIGABLE}
        checked={look.checked}
        disabled={frozen}
        aria-label={label}
        onClick={(e) => {
          // The box's own toggle is replaced by the three-state cycle.
          e.preventDefault();
          e.stopPropagation();
          advance();
        }}
        onKeyDown={(e: KeyboardEvent) => {
          if (e.key !== 'Enter' && e.key !== ' ') return;
          e.preventDefault();
          advance();
        }}
        onFocus={() => setActiveField(path)}
        onBlur={() => setActiveField(null)}
      />
      <span className="grid flex-1 gap-0.5">
        <span className="text-sm font-medium">{label}</span>
        <span className="text-xs text-muted-foreground">{hint}</span>
      </span>
      <span className="rounded-full bg-muted px-2 py-0.5 text-xs font-medium" data-testid={`${id}-badge`}>
        {look.badge}
      </span>
    </div>
  );
}

function PartSegmented({
  path,
  options,
  fallback,
  ariaLabel,
  caption,
}: {
  path: string;
  options: {value: string; label: string; ariaLabel: string}[];
  fallback: string;
  ariaLabel: string;
  caption?: string;
}) {
  const {report} = useApplicationForm();
  const write = usePartWrite();
  const frozen = useCardsFrozen();
  const value = readPath(report, path);
  return (
    <div className="grid gap-1">
      {caption ? <span className="text-xs text-muted-foreground">{caption}</span> : null}
      <SegmentedControl
        value={typeof value === 'string' && value ? value : fallback}
        options={options}
        ariaLabel={ariaLabel}
        disabled={frozen}
        onValueChange={(next) => void write(path, next)}
      />
    </div>
  );
}

// ---- Part 7 -------------------------------------------------------------------------------------------

export function Part7SupplySection({onAddObservation, onEditObservation}: {onAddObservation: OnAddObservation; onEditObservation: OnEditObservation}) {
  const {report, addObservation, setActiveField} = useApplicationForm();
  const write = usePartWrite();
  const writeTemplate = useTemplateWrite();
  const frozen = useCardsFrozen();
  const revision = normalizeEicrRevision(report?.certificateRevision);
  const am4 = revision === 'AM4';
  const zePath = 'part7_supply_earthing.supplyParameters.externalEarthFaultLoopImpedanceZeOhms';
  const systemTypes = readPath(report, 'part7_supply_earthing.systemTypeAndEarthing') as Record<string, unknown> | undefined;
  const logZe = async (fault: ImpedanceWarning) => {
    const id = await addObservation({
      code: fault.code,
      linkedItemRef: EXTERNAL_ZE_REF,
      observationText: fault.observationText,
      locationReference: EXTERNAL_ZE_LOCATION,
    });
    if (id) toast.success('Observation logged', {description: 'Recorded C2 defect for Part 7 external Ze'});
  };
  return (
    <Card
      id="eicr-part-7"
      title="PART 7: SUPPLY CHARACTERISTICS AND EARTHING ARRANGEMENTS"
      subtitle="System type, earthing arrangements, and supply characteristics"
    >
      <Group title="System Configuration & Earthing" className="lg:grid-cols-2">
        <div className="grid gap-2 [--status-label-width:5rem]">
          <h3 className="text-sm font-medium">System type and earthing</h3>
          {systemTypeRows(revision).map((row) => (
            <StatusRowSelect key={row.key} row={row} layout="columns" onAddObservation={onAddObservation} onEditObservation={onEditObservation} />
          ))}
        </div>
        <div className="grid content-start gap-3">
          <HeadingWithPicker
            title="Supply protective device"
            picker={
              <SupplyDeviceSnippetPicker
                currentValues={readPath(report, 'part7_supply_earthing.supplyProtectiveDevice') as PlainObject | undefined}
                onApply={(values) => void writeTemplate('part7_supply_earthing.supplyProtectiveDevice', SUPPLY_DEVICE_TEMPLATE_KEYS, values)}
              />
            }
          />
          <CertificateInput path="part7_supply_earthing.supplyProtectiveDevice.bsEn" label="BS (EN)" placeholder="Enter BS standard" />
          <CertificateInput path="part7_supply_earthing.supplyProtectiveDevice.type" label="Type" placeholder="Enter device type" />
          <CertificateInput path="part7_supply_earthing.supplyProtectiveDevice.ratedCurrentA" label="Rated current (A)" placeholder="Enter current rating" />
          {am4 ? (
            <CertificateInput
              path="part7_supply_earthing.supplyProtectiveDevice.breakingCapacityKa"
              label="Breaking capacity (kA)"
              placeholder="Enter breaking capacity"
            />
          ) : null}
        </div>
      </Group>
      <Group title="Live Conductors & Supply Configuration">
        <h3 className="text-sm font-medium">Number and type of live conductors</h3>
        <div className="grid gap-2 sm:grid-cols-2">
          {LIVE_CONDUCTOR_ROWS.map((row) => (
            <StatusRowSelect key={row.key} row={row} layout="inline" onAddObservation={onAddObservation} onEditObservation={onEditObservation} />
          ))}
        </div>
        <CertificateInput path="part7_supply_earthing.liveConductors.other" label="Other" placeholder="Specify" />
        <TwoStateBox path="part7_supply_earthing.confirmationSupplyPolarity" label="Confirmation of supply polarity" />
        <CertificateInput path="part7_supply_earthing.otherSourcesSupplyPageNo" label="Other sources page No" placeholder="Enter page number" />
      </Group>
      <Group title="Nature of Supply Parameters" className="sm:grid-cols-2">
        <CertificateInput path="part7_supply_earthing.supplyParameters.nominalVoltageLinesV" label="Nominal voltage U (V)" placeholder="Enter voltage" />
        <CertificateInput
          path="part7_supply_earthing.supplyParameters.nominalVoltageLineToEarthV"
          label="Nominal voltage Uo (V)"
          placeholder="Enter voltage to earth"
        />
        <CertificateInput path="part7_supply_earthing.supplyParameters.nominalFrequencyHz" label="Nominal frequency ƒ (Hz)" placeholder="Enter frequency" />
        <CertificateInput
          path="part7_supply_earthing.supplyParameters.prospectiveFaultCurrentPfcKA"
          label="Prospective fault current, Ipf (kA)"
          placeholder="Enter fault current"
        />
        <ImpedanceInput
          id="part7-supply-ze"
          label="External earth fault loop impedance, Ze (Ω)"
          placeholder="Enter impedance"
          value={readPath(report, zePath)}
          systemTypeAndEarthing={systemTypes}
          disabled={frozen}
          onChange={(text) => void write(zePath, text)}
          onFocus={() => setActiveField(zePath)}
          onBlur={() => setActiveField(null)}
          onLogObservation={(fault) => void logZe(fault)}
        />
      </Group>
    </Card>
  );
}

// ---- Part 8 -------------------------------------------------------------------------------------------

const P8 = 'part8_earthing_arrangements';

function ConductorFields({base, title}: {base: string; title: string}) {
  return (
    <div className="grid gap-3">
      <h3 className="text-sm font-medium">{title}</h3>
      <CertificateInput path={`${base}.material`} label="Material" placeholder="Enter material type" />
      <CertificateInput path={`${base}.csaMm2`} label="CSA (mm²)" placeholder="Enter CSA" isNumber />
      <TwoStateBox path={`${base}.connectionVerified`} label="Connection/continuity verified" />
    </div>
  );
}

export function Part8EarthingSection({onAddObservation, onEditObservation}: {onAddObservation: OnAddObservation; onEditObservation: OnEditObservation}) {
  const {report} = useApplicationForm();
  const writeTemplate = useTemplateWrite();
  const am4 = normalizeEicrRevision(report?.certificateRevision) === 'AM4';
  const part8 = readPath(report, P8) as PlainObject | undefined;
  return (
    <Card
      id="eicr-part-8"
      title="PART 8: PARTICULARS OF INSTALLATION REFERRED TO IN THIS REPORT"
      subtitle="Installation characteristics, earthing arrangements, and protective devices"
    >
      <Group title="Installation Load & Demand" className="sm:grid-cols-[1fr_auto] sm:items-end">
        <CertificateInput
          path={`${P8}.maximumDemandLoad`}
          label={am4 ? 'Maximum demand (load)' : 'Maximum demand (load) (A)'}
          placeholder="i.e. 100"
          isNumber
        />
        {am4 ? (
          <PartSegmented
            path={`${P8}.maximumDemandUnit`}
            fallback="A"
            ariaLabel="Maximum demand unit"
            options={[
              {value: 'A', label: 'A', ariaLabel: 'Amperes'},
              {value: 'kVA', label: 'kVA', ariaLabel: 'Kilovolt-amperes'},
            ]}
          />
        ) : null}
      </Group>
      <Group title="Earthing Arrangements & Methods" className="lg:grid-cols-2">
        <div className="grid content-start gap-3">
          <h3 className="text-sm font-medium">Means of Earthing</h3>
          <TriStateBox path={`${P8}.meansOfEarthing.distributorFacility`} label="Distributor's facility" hint="Supply earthing provided by the distributor" />
          <TriStateBox
            path={`${P8}.meansOfEarthing.installationEarthElectrode`}
            label="Installation earth electrode(s)"
            hint="Local earthing via rods, tapes, or plates"
          />
        </div>
        <div className="grid content-start gap-3">
          <h3 className="text-sm font-medium">Earth Electrode Details</h3>
          <CertificateInput path={`${P8}.meansOfEarthing.type`} label="Earth electrode type" placeholder="Enter electrode type" />
          <CertificateInput path={`${P8}.meansOfEarthing.location`} label="Location" placeholder="Enter electrode location" />
          <CertificateInput
            path={`${P8}.meansOfEarthing.resistanceToEarthOhms`}
            label="Electrode resistance to Earth (Ω)"
            placeholder="Enter resistance value"
            isNumber
          />
          {am4 ? (
            <PartSegmented
              path={`${P8}.earthElectrodeMeasurementBasis`}
              fallback="RA"
              caption="Recorded as"
              ariaLabel="Earth electrode measurement basis"
              options={[
                {value: 'RA', label: 'RA', ariaLabel: 'Resistance of the earth electrode'},
                {value: 'Ze', label: 'Ze', ariaLabel: 'External earth fault loop impedance'},
              ]}
            />
          ) : null}
        </div>
      </Group>
      <Group title="Main Protective Conductors" className="lg:grid-cols-2">
        <div className="flex justify-end lg:col-span-2">
          <EarthingConductorsSnippetPicker currentValues={part8} onApply={(values) => void writeTemplate(P8, CONDUCTOR_TEMPLATE_KEYS, values)} />
        </div>
        <ConductorFields base={`${P8}.earthingConductor`} title="Earthing conductor" />
        <ConductorFields base={`${P8}.protectiveBondingConductors`} title="Main protective bonding conductors" />
      </Group>
      <Group title="Main Protective Bonding Connections">
        <h3 className="text-sm font-medium">Bonding connection status</h3>
        <div className="grid gap-2 [--status-label-width:6.5rem] lg:grid-cols-2">
          {BONDING_ROWS.map((row) => (
            <StatusRowSelect key={row.key} row={row} layout="columns" onAddObservation={onAddObservation} onEditObservation={onEditObservation} />
          ))}
        </div>
        <CertificateInput path={`${P8}.protectiveBondingConnections.other`} label="Other (state)" placeholder="Specify other connections" />
        <TwoStateBox path={`${P8}.protectiveBondingConnections.otherVerified`} label="Other verified" />
      </Group>
      <Group title="Main Switch & Protection Devices" className="lg:grid-cols-2">
        <div className="grid content-start gap-3">
          <HeadingWithPicker
            title="Main switch / Switch-fuse / Circuit-breaker / RCD"
            picker={
              <MainSwitchSnippetPicker
                currentValues={readPath(report, `${P8}.mainSwitch`) as PlainObject | undefined}
                onApply={(values) => void writeTemplate(`${P8}.mainSwitch`, MAIN_SWITCH_TEMPLATE_KEYS, values)}
              />
            }
          />
          <CertificateInput path={`${P8}.mainSwitch.location`} label="Location" placeholder="Enter switch location" />
          <CertificateInput path={`${P8}.mainSwitch.bsEn`} label="BS (EN)" placeholder="Enter BS standard" />
          <CertificateInput path={`${P8}.mainSwitch.type`} label="Type" placeholder="Enter device type" />
          <CertificateInput path={`${P8}.mainSwitch.poles`} label="No. of Poles" placeholder="e.g. 2" isNumber />
          <CertificateInput path={`${P8}.mainSwitch.voltageRatingV`} label="Voltage Rating (V)" placeholder="e.g. 230" isNumber />
          <CertificateInput path={`${P8}.mainSwitch.currentRatingA`} label="Current Rating (A)" placeholder="e.g. 100" isNumber />
          <CertificateInput path={`${P8}.mainSwitch.ratingSettingA`} label="Rating / setting of device (A)" placeholder="Enter rating" isNumber />
          {am4 ? <CertificateInput path={`${P8}.mainSwitch.breakingCapacityKa`} label="Breaking capacity (kA)" placeholder="Enter capacity" /> : null}
        </div>
        <div className="grid content-start gap-3">
          <h3 className="text-sm font-medium">RCD (if main switch)</h3>
          <CertificateInput path={`${P8}.mainSwitchRcd.ratedResidualCurrentIΔn`} label="Rated Current IΔn (mA)" placeholder="i.e. 30" />
          <CertificateInput path={`${P8}.mainSwitchRcd.rcdType`} label="RCD Type" placeholder="i.e. AC, A, B, F" />
          <CertificateInput path={`${P8}.mainSwitchRcd.measuredOperatingTimeMs`} label="Operating Time (ms)" placeholder="i.e. 25" />
          <CertificateInput path={`${P8}.mainSwitchRcd.ratedTimeDelayMs`} label="Rated Time Delay (ms)" placeholder="i.e. 0" />
          {am4 ? <CertificateInput path={`${P8}.mainSwitchRcd.breakingCapacityKa`} label="Breaking capacity (kA)" placeholder="Enter capacity" /> : null}
        </div>
      </Group>
    </Card>
  );
}

// ---- The step ----------------------------------------------------------------------------------------------

interface DialogState {
  open: boolean;
  itemName: string;
  itemCode: string;
  itemRef: string;
  editing: ObservationLike | null;
}

const CLOSED: DialogState = {open: false, itemName: '', itemCode: '', itemRef: '', editing: null};
type Pending = {id: string; data: PlainObject; resolve: (result: ObservationDialogResult) => void};

/** Step 3 of the EICR: Parts 6 to 8, and the observation dialog of a coded Part 7 or Part 8 status. */
export function Step3_Summary() {
  const {reportId, report, updateReport, updateObservation, deleteObservation, isLocked} = useApplicationForm();
  const [dialog, setDialog] = useState<DialogState>(CLOSED);
  const [pending, setPending] = useState<Pending | null>(null);
  const pendingRef = useRef<Pending | null>(null);
  pendingRef.current = pending;

  const onAddObservation: OnAddObservation = useCallback((itemRef, itemName, code) => {
    setDialog({open: true, itemRef, itemName, itemCode: code, editing: null});
  }, []);
  const onEditObservation: OnEditObservation = useCallback((observation) => {
    setDialog({open: true, itemRef: String(observation.linkedItemRef ?? ''), itemName: '', itemCode: String(observation.code ?? ''), editing: observation});
  }, []);

  const onSubmit = async (data: PlainObject): Promise<ObservationDialogResult> => {
    if (isLocked) return {locallySaved: false};
    const editing = dialog.editing;
    if (!editing) {
      // The code picked in the dialog is the one stored, and written at the status in the same change.
      const code = typeof data.code === 'string' && data.code ? data.code : dialog.itemCode;
      const id = typeof data.id === 'string' && data.id ? data.id : undefined;
      const observation = toReportObservation({...data, ...(id ? {id} : {})}, code, dialog.itemRef);
      const observationId = id ?? createId();
      const result = await updateReport(
        (latest) => withStatusObservationAdded(latest as unknown as PlainObject, {...observation, id: observationId}, dialog.itemRef),
        {saveObservationDraft: true},
      );
      return {...result, observationId};
    }
    const id = String(editing.id);
    if (!data.code || data.code === editing.code) return updateObservation(id, data);
    return new Promise<ObservationDialogResult>((resolve) => setPending({id, data, resolve}));
  };

  const confirmPending = async () => {
    const current = pendingRef.current;
    // Cleared at once: the dialog reports its closing right after this click.
    pendingRef.current = null;
    setPending(null);
    if (!current) return;
    try {
      current.resolve(await updateObservation(current.id, current.data));
    } catch {
      current.resolve({locallySaved: false});
    }
  };
  const dropPending = (open: boolean) => {
    if (open) return;
    const current = pendingRef.current;
    pendingRef.current = null;
    setPending(null);
    current?.resolve({locallySaved: false});
  };

  const initial = dialog.editing
    ? {...dialog.editing}
    : {linkedItemRef: dialog.itemRef, code: dialog.itemCode, observationText: statusObservationText({anchorRef: dialog.itemRef, itemName: dialog.itemName})};
  const editingId = dialog.editing ? String(dialog.editing.id) : null;

  return (
    <div className="grid gap-6" data-report-id={report?.id ?? undefined}>
      <Part6DetailsSection />
      <Part7SupplySection onAddObservation={onAddObservation} onEditObservation={onEditObservation} />
      <Separator />
      <Part8EarthingSection onAddObservation={onAddObservation} onEditObservation={onEditObservation} />
      <ObservationDialogSlot
        isOpen={dialog.open}
        onOpenChange={(open) => !open && setDialog(CLOSED)}
        reportId={reportId}
        observation={initial}
        isEditing={!!dialog.editing}
        onSubmit={onSubmit}
        onDelete={
          editingId
            ? () => {
                void deleteObservation(editingId);
                setDialog(CLOSED);
              }
            : undefined
        }
      />
      <ConfirmStatusChangeDialog
        open={pending !== null}
        description={OBSERVATION_STATUS_CHANGE_QUESTION}
        onOpenChange={dropPending}
        onConfirm={() => void confirmPending()}
      />
    </div>
  );
}
