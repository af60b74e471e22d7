import {CertificateCheckbox, CertificateDateInput} from '../../kit/fields.tsx';
import {readReportPath} from '../../kit/useCertificateField.tsx';
import {useEICFormActions, useEICFormSelector} from '../EICFormProvider.tsx';
import {EicPartCard, PartTextField, useIsAm4} from '../details/cardParts.tsx';
import {DeclarationSignAs, SignatorySection} from './DeclarationSignAs.tsx';
import {part4aRegulations} from './declarationRules.ts';
import {NextInspectionQuickSet} from './NextInspectionQuickSet.tsx';

const P = 'part4a_declaration';

/** Part 4A of an EIC: one person was responsible for design, construction, inspection and testing. */
export function EICDeclaration4ACard() {
  const {updateReport} = useEICFormActions();
  const am4 = useIsAm4();
  const completed = useEICFormSelector((form) => readReportPath(form.report, 'part2_work_details.dateWorksCompleted'));
  // The one person's recommendation is also the designer's.
  const setNextInspection = (date: string) => void updateReport({[`${P}.nextInspectionDate`]: date, 'part4b_declaration.design.nextInspectionDate': date});
  return (
    <EicPartCard
      id="eic-part-4a"
      title="Part 4A: Declaration for the Electrical Installation Work"
      subtitle="Use where the design, construction, inspection & testing have been the responsibility of one person"
    >
      <div className="text-sm leading-relaxed" data-slot="part4a-declaration-text">
        I, being the person responsible for the design, construction, inspection and testing of the electrical installation, particulars of which are described
        in PART 2, having exercised reasonable skill and care when carrying out the design, construction, inspection and testing, hereby CERTIFY that the
        design, construction, inspection and testing for which I have been responsible is to the best of my knowledge and belief in accordance with{' '}
        <strong>BS 7671: 2018</strong> amended to{' '}
        <span className="inline-block w-28 align-middle">
          <PartTextField path={`${P}.bs7671AmendmentDate`} id="part4a-bs7671-amendment-date" placeholder="e.g. 2022" />
        </span>{' '}
        (date) except for recorded departures under Regulations 120.3,{part4aRegulations(am4)}:
      </div>
      <div className="grid gap-3 md:grid-cols-2">
        <CertificateCheckbox path={`${P}.permittedException`} label="Permitted exception applied (411.3.3)" />
        <CertificateCheckbox path={`${P}.riskAssessmentAttached`} label="Risk assessment attached" />
      </div>
      {am4 ? (
        <div className="grid gap-3">
          <PartTextField path={`${P}.departureDetails`} label="Departure details" rows={2} placeholder="Briefly describe any agreed departure, or enter N/A" />
          <div className="grid gap-3 md:grid-cols-2">
            <PartTextField path={`${P}.departurePageNos`} label="Departure page number(s)" placeholder="e.g. 7" />
            <PartTextField path={`${P}.riskAssessmentPageNos`} label="Risk assessment page number(s)" placeholder="e.g. 8" />
          </div>
        </div>
      ) : null}
      <SignatorySection
        title="Next Inspection Recommendation"
        description="I/We recommend that this installation is further inspected and tested by the date shown"
      >
        <div className="flex items-end gap-2 md:w-1/2">
          <div className="flex-1">
            <CertificateDateInput path={`${P}.nextInspectionDate`} label="Next inspection date" customOnChange={setNextInspection} />
          </div>
          <NextInspectionQuickSet workCompletionDate={completed} onSelectDate={setNextInspection} />
        </div>
      </SignatorySection>
      <SignatorySection
        title="Design, Construction, Inspection & Testing"
        description="Details of the person responsible for all aspects"
        picker={<DeclarationSignAs basePath={P} suggestWorksCompleted />}
      >
        <div className="grid gap-3 md:grid-cols-2">
          <PartTextField path={`${P}.name`} label="Name (capitals)" placeholder="JOHN SMITH" upperCase />
          <PartTextField path={`${P}.organisation`} label="Organisation" placeholder="Company Name Ltd" />
          <PartTextField path={`${P}.registrationNo`} label="Registration Nº" placeholder="123456789" />
          <PartTextField path={`${P}.address`} label="Address" placeholder="Full address" />
          <PartTextField path={`${P}.signature`} label="Signature" placeholder="Digital signature" signature />
          <CertificateDateInput path={`${P}.date`} label="Date" />
          <PartTextField path={`${P}.postcode`} label="Postcode" placeholder="AB12 3CD" showCapitals />
          <PartTextField path={`${P}.telNo`} label="Tel No" placeholder="01234 567890" inputMode="tel" />
        </div>
      </SignatorySection>
      <SignatorySection
        title="Reviewed by Qualified Supervisor"
        description="Supervisor verification and approval"
        picker={<DeclarationSignAs basePath={`${P}.supervisor`} suggestWorksCompleted />}
      >
        <div className="grid gap-3 md:grid-cols-3">
          <PartTextField path={`${P}.supervisorName`} label="Name (capitals)" placeholder="JANE SUPERVISOR" upperCase />
          <PartTextField path={`${P}.supervisorSignature`} label="Signature" placeholder="Digital signature" signature />
          <CertificateDateInput path={`${P}.supervisorDate`} label="Date" />
        </div>
      </SignatorySection>
    </EicPartCard>
  );
}
