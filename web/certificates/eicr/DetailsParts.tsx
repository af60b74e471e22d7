import {PlusIcon} from 'lucide-react';
import {useMemo, useState, type ReactNode} from 'react';
import {Button} from '../../ui/button.tsx';
import {cn} from '../../ui/cn.ts';
import {DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger} from '../../ui/dropdown-menu.tsx';
import {Label} from '../../ui/label.tsx';
import {useReadOnly} from '../../ui/read-only.tsx';
import {SnippetFillButton} from '../core/SnippetFillPickers.tsx';
import {useCertificateContext} from '../kit/CertificateContext.tsx';
import {CertificateCheckbox, CertificateCheckboxGrid, CertificateDateInput, CertificateInput, CertificateSelect, CertificateTextarea} from '../kit/fields.tsx';
import {onShiftArrowNavigate} from '../kit/shiftArrowNavigation.tsx';
import {useCertificateField, useCertificateValue} from '../kit/useCertificateField.tsx';
import {YearsFromDateQuickSet} from '../kit/YearsFromDateQuickSet.tsx';
import {SignatureBlock} from '../signing/SignatureBlock.tsx';
import {EICR_REASON_FOR_REPORT_PATH, eicrSnippetContext, SNIPPET_TARGET_PATHS} from '../../domain/snippetCatalogue.ts';
import type {SignerUser} from '../signing/SignAsPicker.tsx';
import {
  addInspectionYears,
  NEXT_INSPECTION_PRESETS,
  OVERALL_ASSESSMENT_OPTIONS,
  PREMISES_TYPE_OPTIONS,
  QUICK_ADD_YEARS,
  quickAddYearsText,
  type AssessmentColour,
} from '../../domain/detailsRules.ts';
import {EICR_PURPOSE_OPTIONS} from '../../data/eicrRecord.ts';

// The EICR's own entry points; the movement itself is the field kit's.
export {onShiftArrowNavigate};

/** True while the page takes no input: a locked report or a read-only page. */
function usePageFrozen(): boolean {
  const {isLocked} = useCertificateContext();
  return useReadOnly() || isLocked;
}

function PartCard({id, title, subtitle, children}: {id: string; title: string; subtitle: string; children: ReactNode}) {
  const frozen = usePageFrozen();
  return (
    <section
      id={id}
      aria-labelledby={`${id}-title`}
      data-frozen={frozen || undefined}
      className={cn('grid gap-4 rounded-xl border p-4 sm:p-6', frozen && 'pointer-events-none opacity-60 grayscale-[30%]')}
    >
      <header>
        <h2 id={`${id}-title`} className="text-lg font-semibold">
          {title}
        </h2>
        <p className="text-sm text-muted-foreground">{subtitle}</p>
      </header>
      {children}
    </section>
  );
}

export function QuickAddYearsMenu({ariaLabel, onSelect, disabled}: {ariaLabel: string; onSelect: (years: number) => void; disabled?: boolean}) {
  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild>
        <Button type="button" variant="outline" size="icon" className="size-9 shrink-0" title="Quick add years" aria-label={ariaLabel} disabled={disabled}>
          <PlusIcon className="size-4" aria-hidden />
        </Button>
      </DropdownMenuTrigger>
      <DropdownMenuContent align="start">
        {QUICK_ADD_YEARS.map((years) => (
          <DropdownMenuItem key={years} onSelect={() => onSelect(years)}>
            +{years} years
          </DropdownMenuItem>
        ))}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

export function NextInspectionQuickSet({inspectionDate, onSelectDate}: {inspectionDate: unknown; onSelectDate: (date: string) => void}) {
  const frozen = usePageFrozen();
  return (
    <YearsFromDateQuickSet
      fromDate={inspectionDate}
      addYears={addInspectionYears}
      intervals={NEXT_INSPECTION_PRESETS}
      onSelectDate={onSelectDate}
      disabled={frozen}
      heading="Add years from inspection"
      readyTitle="Quick set next inspection"
      missingDateTitle="Set inspection date first"
    />
  );
}

/**
 * The Fill picker of one Parts 2 to 4 text field: snippets of the field key
 * that fit the premises and assessment of Part 3, written through the field's
 * own binding (so a locked or pristine report takes nothing). The reason for
 * recommendation is stored under another path than its snippet key.
 */
function DetailsSnippetFill({fieldPath}: {fieldPath: string}) {
  const field = useCertificateField(SNIPPET_TARGET_PATHS[fieldPath] ?? fieldPath);
  // Only the premises and the assessment choose snippets: typing elsewhere in Part 3 leaves the picker alone.
  const premisesDescription = useCertificateValue('part3_details.premisesDescription');
  const overallAssessment = useCertificateValue('part3_details.overallAssessment');
  const context = useMemo(() => eicrSnippetContext({part3_details: {premisesDescription, overallAssessment}}), [premisesDescription, overallAssessment]);
  return <SnippetFillButton reportType="EICR" fieldPath={fieldPath} {...context} currentValue={field.value} onApply={field.onChange} />;
}

function YearsField({path, placeholder, menuLabel, after}: {path: string; placeholder: string; menuLabel: string; after: string}) {
  const field = useCertificateField(path);
  const frozen = usePageFrozen();
  return (
    <div className="flex items-end gap-2">
      <div className="w-40">
        <CertificateInput path={path} placeholder={placeholder} />
      </div>
      <QuickAddYearsMenu ariaLabel={menuLabel} disabled={frozen || field.disabled} onSelect={(years) => field.onChange(quickAddYearsText(years))} />
      <span className="pb-2 text-sm text-muted-foreground">{after}</span>
    </div>
  );
}

export function Part2PurposeSection() {
  const {updateReport} = useCertificateContext();
  const purpose = useCertificateValue('part2_details.purpose');
  const previous = useCertificateValue('part2_details.previousReportAvailable') === true;
  return (
    <PartCard id="eicr-part-2" title="Part 2: Purpose of the Report" subtitle="Specify the purpose and inspection details for this electrical report">
      <div className="grid gap-4 md:grid-cols-2">
        <CertificateSelect
          path="part2_details.purpose"
          label="Purpose for which this report is required"
          placeholder="Select report type"
          options={EICR_PURPOSE_OPTIONS}
        />
        <CertificateDateInput
          path="part2_details.inspectionDates"
          label="Date(s) of inspection"
          customOnChange={(value) => updateReport({'part2_details.inspectionDates': value, dateOfReport: value})}
        />
      </div>
      <CertificateCheckboxGrid
        columns={2}
        options={[
          {path: 'part2_details.recordsAvailable', label: 'Records available'},
          {path: 'part2_details.previousReportAvailable', label: 'Previous report'},
        ]}
      />
      {purpose === 'Other (specify)' ? (
        <CertificateTextarea
          path="part2_details.reasonForReport"
          label="Reason for Report (if 'Other' selected)"
          rows={3}
          labelAside={<DetailsSnippetFill fieldPath={EICR_REASON_FOR_REPORT_PATH} />}
          placeholder="e.g., This electrical installation has been re-inspected and tested to confirm compliance following the completion of remedial works..."
        />
      ) : null}
      {previous ? (
        <div className="md:w-1/2">
          <CertificateDateInput path="part2_details.previousReportDate" label="Previous report date (if available)" />
        </div>
      ) : null}
    </PartCard>
  );
}

const ASSESSMENT_CLASS: Record<AssessmentColour, string> = {
  green: 'text-green-700',
  red: 'text-red-600',
  darkRed: 'text-red-900 font-bold',
  amber: 'text-amber-600',
};

export function Part3ConditionSection() {
  const alterations = useCertificateValue('part3_details.evidenceOfAlterations.present') === true;
  const assessment = useCertificateValue('part3_details.overallAssessment');
  return (
    <PartCard
      id="eicr-part-3"
      title="Part 3: Summary of the Condition of the Installation"
      subtitle="Describe the general condition and characteristics of the electrical installation"
    >
      <CertificateTextarea
        path="part3_details.generalCondition"
        label="General Condition of Installation"
        rows={4}
        labelAside={<DetailsSnippetFill fieldPath="part3_details.generalCondition" />}
        placeholder="e.g., Installation appears to be in good condition with minor wear on some components. All main safety systems functioning correctly..."
      />
      <div className="grid gap-2">
        <p className="text-sm font-medium">Select all applicable premises types:</p>
        <CertificateCheckboxGrid columns={3} options={PREMISES_TYPE_OPTIONS.map((o) => ({path: o.path, label: o.label, description: o.description}))} />
        <CertificateInput
          path="part3_details.premisesDescription.other"
          label="Other Premises Type (if applicable)"
          placeholder="e.g., Educational, Healthcare, Agricultural..."
        />
      </div>
      <div>
        <Label className="mb-1.5">Estimated Age of Installation</Label>
        <YearsField path="part3_details.estimatedAgeYears" placeholder="e.g., 15 or +10" menuLabel="Quick add estimated installation age" after="years old" />
      </div>
      <CertificateCheckbox path="part3_details.evidenceOfAlterations.present" label="Evidence of alterations or additions?" />
      {alterations ? (
        <div>
          <Label className="mb-1.5">Age of alterations/additions:</Label>
          <YearsField
            path="part3_details.evidenceOfAlterations.estimatedAgeYears"
            placeholder="e.g., 5 or +3"
            menuLabel="Quick add alterations age"
            after="years ago"
          />
        </div>
      ) : null}
      <div className="md:w-1/2">
        <CertificateSelect
          path="part3_details.overallAssessment"
          label="Overall Assessment"
          placeholder="Select overall assessment"
          labelBadge={assessment ? undefined : {text: 'Critical', className: 'bg-red-100 text-red-900'}}
          options={OVERALL_ASSESSMENT_OPTIONS.map((o) => ({value: o.value, label: o.value, className: ASSESSMENT_CLASS[o.colour]}))}
        />
      </div>
      <ul className="grid gap-1 text-xs text-muted-foreground">
        <li className="flex items-center gap-2">
          <span aria-hidden className="size-2 rounded-full bg-green-600" />
          Satisfactory - No immediate concerns
        </li>
        <li className="flex items-center gap-2">
          <span aria-hidden className="size-2 rounded-full bg-amber-500" />
          Further Investigation - Non-urgent issues
        </li>
        <li className="flex items-center gap-2">
          <span aria-hidden className="size-2 rounded-full bg-red-600" />
          Unsatisfactory - Safety concerns identified
        </li>
      </ul>
    </PartCard>
  );
}

export interface Part4DeclarationSectionProps {
  allUsers: readonly SignerUser[];
  currentUser?: SignerUser | null;
  isLocked: boolean;
  signAllEmptyFields: (user: SignerUser, date: string) => void;
  signSingleBlock: (blockPath: string, user: SignerUser, date: string) => void;
}

export function Part4DeclarationSection({allUsers, currentUser, isLocked, signAllEmptyFields, signSingleBlock}: Part4DeclarationSectionProps) {
  const {updateReport} = useCertificateContext();
  const inspectionDate = useCertificateValue('part2_details.inspectionDates');
  const suggestedDate = typeof inspectionDate === 'string' ? inspectionDate : null;
  const [inspectorAll, setInspectorAll] = useState(false);
  const [reviewerAll, setReviewerAll] = useState(false);
  const signer = (blockPath: string, applyAll: boolean, setApplyAll: (on: boolean) => void) => (user: SignerUser, date: string) => {
    if (applyAll) signAllEmptyFields(user, date);
    else signSingleBlock(blockPath, user, date);
    setApplyAll(false);
  };
  const setNextInspection = (value: string) => updateReport({'part4_details.recommendation.nextInspectionDate': value, nextInspectionDate: value});
  return (
    <PartCard id="eicr-part-4" title="Part 4: Declaration" subtitle="Inspector signatures and recommendations for future inspections">
      <SignatureBlock
        basePath="part4_details.declaration"
        title="Inspection and Testing"
        showFieldHints={false}
        fields={{name: 'inspectorName', signature: 'inspectorSignature', date: 'date'}}
        labels={{name: 'Inspector Name', signature: 'Digital Signature', date: 'Declaration Date'}}
        placeholders={{name: 'JOHN SMITH', signature: 'John Smith'}}
        users={allUsers}
        currentUser={currentUser}
        isLocked={isLocked}
        colorTheme="primary"
        isApplyToAllEnabled={inspectorAll}
        onApplyToAllChange={setInspectorAll}
        suggestedDate={suggestedDate}
        onSelectUser={signer('part4_details.declaration', inspectorAll, setInspectorAll)}
      />
      <div className="grid gap-3 rounded-lg border p-4">
        <h3 className="text-base font-semibold">Recommendation</h3>
        <div className="flex items-end gap-2 md:w-1/2">
          <div className="flex-1">
            <CertificateDateInput
              path="part4_details.recommendation.nextInspectionDate"
              id="part4-recommendation-next-inspection-date"
              label="Next Inspection Date"
              customOnChange={setNextInspection}
            />
          </div>
          <NextInspectionQuickSet inspectionDate={inspectionDate} onSelectDate={setNextInspection} />
        </div>
        <CertificateTextarea
          path="part4_details.recommendation.reason"
          label="Reason for Recommendation"
          rows={3}
          labelAside={<DetailsSnippetFill fieldPath="part4_details.reasonForRecommendation" />}
          placeholder="e.g., Standard 5-year inspection cycle, or specific concerns identified..."
        />
      </div>
      <SignatureBlock
        basePath="part4_details.review"
        title="Supervisor Review"
        showFieldHints={false}
        fields={{name: 'reviewerName', signature: 'reviewerSignature', date: 'date'}}
        labels={{name: 'Supervisor Name', signature: 'Digital Signature', date: 'Review Date'}}
        placeholders={{name: 'JANE SUPERVISOR', signature: 'Jane Supervisor'}}
        statusBadge={{signed: '✓ Reviewed', pending: 'Pending'}}
        users={allUsers}
        currentUser={currentUser}
        isLocked={isLocked}
        colorTheme="purple"
        isApplyToAllEnabled={reviewerAll}
        onApplyToAllChange={setReviewerAll}
        suggestedDate={suggestedDate}
        onSelectUser={signer('part4_details.review', reviewerAll, setReviewerAll)}
      />
    </PartCard>
  );
}
