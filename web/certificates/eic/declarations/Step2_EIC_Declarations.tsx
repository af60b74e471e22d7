import {Card, CardContent, CardDescription, CardHeader, CardTitle} from '../../../ui/card.tsx';
import {Separator} from '../../../ui/separator.tsx';
import {readReportPath} from '../../kit/useCertificateField.tsx';
import {CertificateCheckbox, CertificateDateInput} from '../../kit/fields.tsx';
import {useEICFormActions, useEICFormSelector} from '../EICFormProvider.tsx';
import type {EICCertificateType} from '../eicRecord.ts';
import {EicPartCard, OptionalBadge, PartTextField, useIsAm4} from '../details/cardParts.tsx';
import {DeclarationSignAs, SignatorySection} from './DeclarationSignAs.tsx';
import {amendmentDateText, designRegulations, workRegulations} from './declarationRules.ts';
import {NextInspectionQuickSet} from './NextInspectionQuickSet.tsx';

const P = 'part4b_declaration';
const LIABILITY = 'The extent of liability of the signatory is limited to the work detailed in PART 2';

/** "BS 7671: 2018 amended to <date> (date) except for the departures ... (N/A) (Regulations ...)" with the amendment of Part 4A. */
function AmendmentClause({regulations}: {regulations: string}) {
  const date = amendmentDateText(useEICFormSelector((form) => readReportPath(form.report, 'part4a_declaration.bs7671AmendmentDate')));
  return (
    <>
      <strong>BS 7671: 2018</strong> amended to <strong>{date}</strong> (date) except for the departures, if any, detailed on attached page(s) (<em>N/A</em>){' '}
      {regulations}
    </>
  );
}

export function DesignDeclarationCard() {
  const {updateReport} = useEICFormActions();
  const am4 = useIsAm4();
  const completed = useEICFormSelector((form) => readReportPath(form.report, 'part2_work_details.dateWorksCompleted'));
  // The designers' recommendation stays theirs: Part 4A's date is not changed from here.
  const setNextInspection = (date: string) => void updateReport({[`${P}.design.nextInspectionDate`]: date});
  const D1 = `${P}.design.designer1`;
  const D2 = `${P}.design.designer2`;
  return (
    <EicPartCard id="eic-part-4b-design" title="DESIGN" subtitle="The extent of liability of the signatories is limited to the work detailed in PART 2">
      <p className="text-sm leading-relaxed" data-slot="design-declaration-text">
        I/We being the person(s) responsible for the design of the electrical installation, particulars of which are described in PART 2, having exercised
        reasonable skill and care when carrying out the design, hereby CERTIFY that the design work for which I/we have been responsible is to the best of
        my/our knowledge and belief in accordance with <AmendmentClause regulations={designRegulations(am4)} />
      </p>
      <SignatorySection title="Design Options">
        <div className="grid gap-3 md:grid-cols-2">
          <CertificateCheckbox path={`${P}.design.permittedException`} label="Permitted exception applied (411.3.3)" />
          <CertificateCheckbox path={`${P}.design.riskAssessmentAttached`} label="Risk assessment attached" />
          {am4 ? (
            <>
              <PartTextField path={`${P}.design.departurePageNos`} label="Design departure page number(s)" placeholder="e.g. 7" />
              <PartTextField path={`${P}.design.riskAssessmentPageNos`} label="Design risk assessment page number(s)" placeholder="e.g. 8" />
            </>
          ) : null}
        </div>
      </SignatorySection>
      <SignatorySection title="Designer 1 - Signatory Details" picker={<DeclarationSignAs basePath={D1} suggestWorksCompleted />}>
        <div className="grid gap-3 md:grid-cols-3">
          <PartTextField path={`${D1}.name`} label="Name (capitals)" placeholder="JOHN SMITH" upperCase />
          <PartTextField path={`${D1}.signature`} label="Signature" placeholder="Digital signature" signature />
          <CertificateDateInput path={`${D1}.date`} label="Date" />
        </div>
      </SignatorySection>
      <SignatorySection
        title="Designer 2 - Signatory Details"
        badge={<OptionalBadge />}
        picker={<DeclarationSignAs basePath={D2} suggestWorksCompleted />}
        description="Complete only where there is divided responsibility for design"
      >
        <div className="grid gap-3 md:grid-cols-3">
          <PartTextField path={`${D2}.name`} label="Name (capitals)" placeholder="N/A" upperCase />
          <PartTextField path={`${D2}.signature`} label="Signature" placeholder="N/A" signature />
          <CertificateDateInput path={`${D2}.date`} label="Date" />
        </div>
      </SignatorySection>
      <SignatorySection
        title="Inspection Recommendation"
        description="I/we, being the designer(s) of the electrical installation, also RECOMMEND that this installation is further inspected and tested by:"
      >
        <div className="flex items-end gap-2 md:w-1/2">
          <div className="flex-1">
            <CertificateDateInput
              path={`${P}.design.nextInspectionDate`}
              id="part4b-design-next-inspection-date"
              label="Next inspection date"
              customOnChange={setNextInspection}
            />
          </div>
          <NextInspectionQuickSet workCompletionDate={completed} onSelectDate={setNextInspection} />
        </div>
        <p className="text-xs text-muted-foreground">
          *Where applicable. The proposed date for the next inspection should take into consideration any legislative or licensing requirements.
        </p>
      </SignatorySection>
      <OrganisationDetails title="Designer 1 - Organisation Details" base={D1} />
      <OrganisationDetails title="Designer 2 - Organisation Details" base={D2} optional />
    </EicPartCard>
  );
}

function OrganisationDetails({title, base, optional = false}: {title: string; base: string; optional?: boolean}) {
  const hint = (placeholder: string) => (optional ? 'N/A' : placeholder);
  return (
    <SignatorySection title={title} badge={optional ? <OptionalBadge /> : undefined}>
      <div className="grid gap-3 md:grid-cols-2">
        <PartTextField path={`${base}.organisation`} label="Organisation" placeholder={hint('Company Name Ltd')} />
        <PartTextField path={`${base}.registrationNo`} label="Registration Nº" placeholder={hint('123456789')} />
        <PartTextField path={`${base}.address`} label="Address" placeholder={hint('Full address')} />
        <PartTextField path={`${base}.postcode`} label="Postcode" placeholder={hint('AB12 3CD')} showCapitals />
        <PartTextField path={`${base}.telNo`} label="Tel No" placeholder={hint('01234 567890')} inputMode="tel" />
      </div>
    </SignatorySection>
  );
}

/** The signatory, address and signing sections shared by the construction and the inspection and testing cards. */
function PartySections({base}: {base: string}) {
  return (
    <>
      <SignatorySection title="Signatory Details" picker={<DeclarationSignAs basePath={base} />}>
        <div className="grid gap-3 md:grid-cols-3">
          <PartTextField path={`${base}.name`} label="Name (capitals)" placeholder="JOHN SMITH" upperCase />
          <PartTextField path={`${base}.organisation`} label="Organisation" placeholder="Company Name Ltd" />
          <PartTextField path={`${base}.registrationNo`} label="Registration Nº" placeholder="123456789" />
        </div>
      </SignatorySection>
      <SignatorySection title="Address & Contact">
        <div className="grid gap-3 md:grid-cols-3">
          <PartTextField path={`${base}.address`} label="Address" placeholder="Full address" />
          <PartTextField path={`${base}.postcode`} label="Postcode" placeholder="AB12 3CD" showCapitals />
          <PartTextField path={`${base}.telNo`} label="Tel No" placeholder="01234 567890" inputMode="tel" />
        </div>
      </SignatorySection>
      <SignatorySection title="Signature & Date">
        <div className="grid gap-3 md:grid-cols-2">
          <PartTextField path={`${base}.signature`} label="Signature" placeholder="Digital signature" signature />
          <CertificateDateInput path={`${base}.date`} label="Date" />
        </div>
      </SignatorySection>
    </>
  );
}

export function ConstructionDeclarationCard() {
  const am4 = useIsAm4();
  const base = `${P}.construction`;
  return (
    <EicPartCard id="eic-part-4b-construction" title="CONSTRUCTION" subtitle={LIABILITY}>
      <p className="text-sm leading-relaxed" data-slot="construction-declaration-text">
        I, being the person responsible for the construction of the electrical installation, particulars of which are described in PART 2, having exercised
        reasonable skill and care when carrying out the construction, hereby CERTIFY that the said work for which I have been responsible is, to the best of my
        knowledge and belief, in accordance with <AmendmentClause regulations={workRegulations(am4)} />
      </p>
      {am4 ? (
        <div className="md:w-1/2">
          <PartTextField path={`${base}.departurePageNos`} label="Construction departure page number(s)" placeholder="e.g. 7" />
        </div>
      ) : null}
      <PartySections base={base} />
    </EicPartCard>
  );
}

export function InspectionTestingDeclarationCard() {
  const am4 = useIsAm4();
  const base = `${P}.inspection`;
  return (
    <EicPartCard id="eic-part-4b-inspection" title="INSPECTION & TESTING" subtitle={LIABILITY}>
      <p className="text-sm leading-relaxed" data-slot="inspection-declaration-text">
        I, being the person responsible for the inspection and testing of the electrical installation, particulars of which are described in PART 2, having
        exercised reasonable skill and care when carrying out the inspection and testing, hereby CERTIFY that the said work for which I have been responsible is
        to the best of my knowledge and belief in accordance with <AmendmentClause regulations={workRegulations(am4)} />
      </p>
      {am4 ? (
        <div className="md:w-1/2">
          <PartTextField path={`${base}.departurePageNos`} label="Inspection and testing departure page number(s)" placeholder="e.g. 7" />
        </div>
      ) : null}
      <PartySections base={base} />
    </EicPartCard>
  );
}

export function SupervisorReviewCard() {
  const base = `${P}.supervisor`;
  return (
    <EicPartCard id="eic-part-4b-supervisor" title="REVIEWED BY QUALIFIED SUPERVISOR" subtitle="For the Contractor detailed in PART 1">
      <SignatorySection title="Supervisor Signatory" picker={<DeclarationSignAs basePath={base} />}>
        <div className="grid gap-3 md:grid-cols-3">
          <PartTextField path={`${base}.name`} label="Name (capitals)" placeholder="JOHN SMITH" upperCase />
          <PartTextField path={`${base}.signature`} label="Signature" placeholder="Digital signature" signature />
          <CertificateDateInput path={`${base}.date`} label="Date" />
        </div>
      </SignatorySection>
    </EicPartCard>
  );
}

/** Step 2 of the EIC and COC: the declaration by the separate parties for design, construction, inspection and testing. */
export function Step2_EIC_Declarations({certificateType = 'EIC'}: {certificateType?: EICCertificateType}) {
  const isCoc = certificateType === 'COC';
  return (
    <div className="grid gap-6" data-slot="eic-declarations-step">
      <Card>
        <CardHeader>
          <CardTitle className="text-lg">PART {isCoc ? '4' : '4B'}: DECLARATION FOR THE ELECTRICAL INSTALLATION WORK</CardTitle>
          <CardDescription>Record the people responsible for design, construction, inspection and testing</CardDescription>
        </CardHeader>
        <CardContent>
          <p className="rounded-lg bg-muted p-3 text-sm">
            <strong>Note:</strong>{' '}
            {isCoc
              ? 'The COC requires the relevant design, construction and inspection/testing responsibilities to be recorded here.'
              : 'Use this section where different parties carried out the design, construction and inspection/testing. Each party signs their own section.'}
          </p>
        </CardContent>
      </Card>
      <DesignDeclarationCard />
      <Separator />
      <ConstructionDeclarationCard />
      <Separator />
      <InspectionTestingDeclarationCard />
      <Separator />
      <SupervisorReviewCard />
    </div>
  );
}
