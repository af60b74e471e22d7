import {CertificateDateInput} from '../../kit/fields.tsx';
import {EicPartCard, PartTextField} from '../details/cardParts.tsx';
import {DeclarationSignAs, SignatorySection} from './DeclarationSignAs.tsx';

const CERTIFIER = 'coc_part3_declaration.approvedCertifier';
const COORDINATOR = 'coc_part3_declaration.certificationCoordinator';

/** Part 3 of a COC: the approved certifier and the certification co-ordinator sign for the approved body. */
export function COCConstructionCertificationCard() {
  return (
    <EicPartCard id="coc-part-3" title="Part 3: Construction Certification" subtitle="Complete both declarations for the Scottish approved-body process.">
      <SignatorySection
        title="Approved Certifier of Construction"
        picker={<DeclarationSignAs basePath={CERTIFIER} suggestWorksCompleted />}
        description="The approved certifier confirms that the electrical work described in Part 2 meets the relevant requirements of the Building (Scotland) Regulations 2004 and that they are registered to certify this work."
      >
        <div className="grid gap-3 md:grid-cols-2">
          <PartTextField path={`${CERTIFIER}.name`} label="Name (capitals)" upperCase />
          <PartTextField path={`${CERTIFIER}.registrationNo`} label="Registration number" />
          <PartTextField path={`${CERTIFIER}.signature`} label="Signature" signature />
          <CertificateDateInput path={`${CERTIFIER}.date`} label="Date" />
        </div>
      </SignatorySection>
      <SignatorySection
        title="Certification Co-ordinator"
        picker={<DeclarationSignAs basePath={COORDINATOR} suggestWorksCompleted />}
        description="The co-ordinator confirms that the Part 3A signatory is an approved certifier and that the approved body is registered to provide this certification service."
      >
        <div className="grid gap-3 md:grid-cols-3">
          <PartTextField path={`${COORDINATOR}.name`} label="Name (capitals)" upperCase />
          <PartTextField path={`${COORDINATOR}.signature`} label="Signature" signature />
          <CertificateDateInput path={`${COORDINATOR}.date`} label="Date" />
        </div>
      </SignatorySection>
    </EicPartCard>
  );
}
