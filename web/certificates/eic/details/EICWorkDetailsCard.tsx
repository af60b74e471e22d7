import type {ReactNode} from 'react';
import {CertificateCheckbox, CertificateDateInput} from '../../kit/fields.tsx';
import type {EICCertificateType} from '../eicRecord.ts';
import {useEICFormActions, useEICFormSelector} from '../EICFormProvider.tsx';
import {EICDescriptionTemplatePicker} from '../templatePickers.tsx';
import {EicPartCard, PartTextField, useEicCardDisabled, useIsAm4} from './cardParts.tsx';
import {eicWorkType} from './workType.ts';

const WORK_KINDS = [
  {key: 'new', label: 'New'},
  {key: 'addition', label: 'An addition'},
  {key: 'alteration', label: 'An alteration'},
  {key: 'replacementDistributionBoard', label: 'Replacement DB'},
] as const;

const P = 'part2_work_details';

/** Its own component: it follows Part 2 as it is typed, the card around it does not. */
function DescriptionPicker() {
  const {updateReport} = useEICFormActions();
  const details = useEICFormSelector((form) => (form.report?.[P] ?? null) as Record<string, unknown> | null) ?? {};
  const installationType = useEICFormSelector((form) => eicWorkType(form.report));
  return (
    <EICDescriptionTemplatePicker
      currentValue={details.descriptionExtent}
      installationType={installationType}
      onApply={(text) => void updateReport({[P]: {...details, descriptionExtent: text}})}
    />
  );
}

/** Part 2: when the work was finished, what kind it was and what it covers; on a COC also the Scottish construction details. */
export function EICWorkDetailsCard({certificateType = 'EIC'}: {certificateType?: EICCertificateType}) {
  const isCoc = certificateType === 'COC';
  const am4 = useIsAm4();
  const disabled = useEicCardDisabled();
  const descriptionPicker: ReactNode = disabled ? null : <DescriptionPicker />;
  return (
    <EicPartCard
      id="eic-part-2"
      title={`Part 2: Details of the Electrical Work Covered by this ${isCoc ? 'Certificate of Construction' : 'Installation Certificate'}`}
      subtitle="Specify the date, type, and scope of the electrical work"
    >
      <div className="grid gap-4 md:grid-cols-[minmax(0,16rem)_1fr] md:items-end">
        <CertificateDateInput path={`${P}.dateWorksCompleted`} label="Date works completed" />
        <div className="grid grid-cols-2 gap-3 lg:grid-cols-4">
          {WORK_KINDS.map((kind) => (
            <CertificateCheckbox key={kind.key} path={`${P}.installationType.${kind.key}`} label={kind.label} />
          ))}
        </div>
      </div>
      {isCoc ? (
        <div className="grid gap-4 rounded-lg border border-dashed p-4" data-slot="coc-construction-details">
          <div>
            <h3 className="font-semibold">Scottish construction details</h3>
            <p className="text-sm text-muted-foreground">Record the property use, plot information and building warrant status.</p>
          </div>
          <div className="grid gap-4 lg:grid-cols-3">
            <div className="grid content-start gap-3">
              <p className="text-sm font-medium">Building use (select either or both)</p>
              <CertificateCheckbox path={`${P}.buildingUse.domestic`} label="Domestic" />
              <CertificateCheckbox path={`${P}.buildingUse.nonDomestic`} label="Non-domestic" />
            </div>
            <div className="grid content-start gap-3">
              <CertificateCheckbox path={`${P}.multiplot.isMultiplot`} label="Part of a multiplot" />
              <PartTextField path={`${P}.multiplot.plotNumber`} label="Plot number" />
              <PartTextField path={`${P}.multiplot.plotCount`} label="Number of plots" />
              <CertificateCheckbox path={`${P}.multiplot.isFinalPlot`} label="Final plot" />
            </div>
            <div className="grid content-start gap-3">
              <CertificateCheckbox path={`${P}.buildingWarrant.applicationMade`} label="Building warrant application made" />
              <PartTextField path={`${P}.buildingWarrant.warrantNumber`} label="Warrant number" />
              <PartTextField path={`${P}.buildingWarrant.verifier`} label="Warrant verifier" />
            </div>
          </div>
        </div>
      ) : null}
      <PartTextField
        path={`${P}.descriptionExtent`}
        rows={3}
        labelAside={descriptionPicker}
        label="Description and extent of the installation covered by this certificate"
        placeholder="e.g., Full rewiring with all new electrical accessories and utilities on the lower and upper levels of this apartment"
      />
      {am4 ? (
        <div className="grid gap-4 md:grid-cols-2">
          <PartTextField path={`${P}.continuationPageNos`} label="Continuation page number(s)" placeholder="e.g. 7, 8" />
          {isCoc ? (
            <PartTextField path={`${P}.attachedScheduleCount`} label="Attached circuit/test schedules" inputMode="numeric" placeholder="e.g. 2" />
          ) : null}
        </div>
      ) : null}
    </EicPartCard>
  );
}
