import {SearchIcon} from 'lucide-react';
import {useState} from 'react';
import {Label} from '../../../ui/label.tsx';
import {InputWithAction} from '../../../schedules/impedance/ImpedanceInput.tsx';
import {AssociatedCertificatePicker} from '../../associated/AssociatedCertificatePicker.tsx';
import {EV_CHARGING_MODES, EV_CONNECTION_TYPES, EV_DNO_STATUSES, EV_ENVIRONMENTS, EV_INSTALLATION_TYPES, EV_PHASES} from '../evChargerKind.ts';
import {
  EvCheckField,
  EvDateField,
  EvPartCard,
  EvSectionHeading,
  EvSelectField,
  EvTextField,
  NAVIGABLE,
  partBinder,
  textOf,
  type EvCardProps,
} from './evFields.tsx';

const GRID = 'grid gap-4 sm:grid-cols-2 lg:grid-cols-3';

/** "Part 2": the charging equipment, its location, the work, load control and notifications. */
export function EvInstallationCard({report, updateReport, disabled}: EvCardProps) {
  const f = partBinder(report, updateReport, disabled, 'part2_installation');
  const [pickerOpen, setPickerOpen] = useState(false);
  return (
    <EvPartCard
      id="ev-part-2"
      title="Part 2: Charging equipment and installation"
      description="Record the equipment, location, work scope, load control and notifications."
      disabled={disabled}
    >
      <EvSectionHeading>Scope of work</EvSectionHeading>
      <div className={GRID}>
        <EvSelectField
          id="ev-installation-type"
          label="Installation type"
          value={f.get('installationType')}
          options={EV_INSTALLATION_TYPES}
          onChange={(v) => f.write('installationType', v)}
          disabled={disabled}
        />
        <EvDateField
          id="ev-completion-date"
          label="Completion date"
          value={f.get('completionDate')}
          onChange={(v) => f.write('completionDate', v)}
          disabled={disabled}
        />
        <div className="grid content-start gap-1.5">
          <Label htmlFor="ev-associated-eic">Associated EIC / Minor Works serial</Label>
          <InputWithAction
            id="ev-associated-eic"
            className={NAVIGABLE}
            placeholder="e.g. EIC-260812-ABC"
            value={textOf(f.get('associatedEicSerial'))}
            onChange={(text) => f.write('associatedEicSerial', text)}
            disabled={disabled}
            actionIcon={<SearchIcon className="size-4" aria-hidden />}
            actionTooltip="Search certificates"
            onAction={() => setPickerOpen(true)}
          />
        </div>
      </div>
      <EvTextField
        id="ev-work-description"
        label="Description and extent of work"
        rows={3}
        placeholder="Dedicated circuit and EV charging equipment installed and commissioned."
        {...f.text('workDescription')}
      />

      <EvSectionHeading>Charging equipment</EvSectionHeading>
      <div className={GRID}>
        <EvTextField id="ev-charger-manufacturer" label="Manufacturer" {...f.text('charger.manufacturer')} />
        <EvTextField id="ev-charger-model" label="Model" {...f.text('charger.model')} />
        <EvTextField id="ev-charger-serial" label="Serial number" {...f.text('charger.serialNumber')} />
        <EvTextField id="ev-charger-firmware" label="Firmware version" {...f.text('charger.firmwareVersion')} />
        <EvTextField id="ev-charger-power" label="Rated power (kW)" {...f.text('charger.ratedPowerKw')} />
        <EvTextField id="ev-charger-current" label="Rated current (A)" {...f.text('charger.ratedCurrentA')} />
        <EvSelectField
          id="ev-phases"
          label="Supply"
          value={f.get('charger.phases')}
          options={EV_PHASES}
          onChange={(v) => f.write('charger.phases', v)}
          disabled={disabled}
        />
        <EvSelectField
          id="ev-charging-mode"
          label="Charging mode"
          value={f.get('charger.chargingMode')}
          options={EV_CHARGING_MODES}
          onChange={(v) => f.write('charger.chargingMode', v)}
          disabled={disabled}
        />
        <EvSelectField
          id="ev-connection-type"
          label="Connection"
          value={f.get('charger.connectionType')}
          options={EV_CONNECTION_TYPES}
          onChange={(v) => f.write('charger.connectionType', v)}
          disabled={disabled}
        />
        <EvTextField id="ev-connector-type" label="Connector type" placeholder="e.g. Type 2" {...f.text('charger.connectorType')} />
      </div>

      <EvSectionHeading>Location and accessibility</EvSectionHeading>
      <div className={GRID}>
        <EvTextField id="ev-location" label="Equipment location" {...f.text('location.description')} />
        <EvSelectField
          id="ev-environment"
          label="Environment"
          value={f.get('location.indoorOutdoor')}
          options={EV_ENVIRONMENTS}
          onChange={(v) => f.write('location.indoorOutdoor', v)}
          disabled={disabled}
        />
        <EvTextField id="ev-parking-bay" label="Parking bay reference" {...f.text('location.parkingBayReference')} />
      </div>
      <EvCheckField id="ev-accessible-bay" label="Accessible charging bay / installation requirements considered" {...f.check('location.accessibleBay')} />

      <EvSectionHeading>Load management</EvSectionHeading>
      <EvCheckField id="ev-load-management" label="Load management installed" {...f.check('loadManagement.present')} />
      <div className={GRID}>
        <EvTextField id="ev-load-management-type" label="System / method" {...f.text('loadManagement.type')} />
        <EvTextField id="ev-maximum-demand" label="Maximum demand (A)" {...f.text('loadManagement.maximumDemandA')} />
        <EvTextField id="ev-import-export" label="Import / export limit" {...f.text('loadManagement.importExportLimitation')} />
      </div>

      <EvSectionHeading>Notifications and references</EvSectionHeading>
      <div className={GRID}>
        <EvSelectField
          id="ev-dno-status"
          label="DNO status"
          value={f.get('notifications.dnoStatus')}
          options={EV_DNO_STATUSES}
          onChange={(v) => f.write('notifications.dnoStatus', v)}
          disabled={disabled}
        />
        <EvTextField id="ev-dno-reference" label="DNO reference" {...f.text('notifications.dnoReference')} />
        <EvDateField
          id="ev-dno-date"
          label="DNO notification date"
          value={f.get('notifications.dnoDate')}
          onChange={(v) => f.write('notifications.dnoDate', v)}
          disabled={disabled}
        />
        <EvTextField id="ev-building-control" label="Building control / Part P reference" {...f.text('notifications.buildingControlReference')} />
        <EvTextField id="ev-ozev-reference" label="OZEV reference (if applicable)" {...f.text('notifications.ozevReference')} />
      </div>
      {pickerOpen ? <AssociatedCertificatePicker isOpen onOpenChange={setPickerOpen} onSelect={(serial) => f.write('associatedEicSerial', serial)} /> : null}
    </EvPartCard>
  );
}
