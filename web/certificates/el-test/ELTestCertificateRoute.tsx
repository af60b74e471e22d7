import {REPORT_NOT_AVAILABLE_DESCRIPTION} from '../core/certificateModule.ts';
import {namedQueries} from '../../data/queries.ts';
import {CertificateKindRoute, type CertificateRouteKind} from '../shell/CertificateKindRoute.tsx';
import {ELTestCertificatePage} from './ELTestCertificatePage.tsx';
import {ELTestFormProvider} from './ELTestFormProvider.tsx';
import type {ELTestReport} from './elTestFormContext.ts';
import {elTestFromRow} from './elTestKind.ts';
import {EL_TEST_LABEL, EL_TEST_NOT_AVAILABLE} from './elTestPageRules.ts';

const EL_TEST_ROUTE: CertificateRouteKind<ELTestReport> = {
  label: EL_TEST_LABEL,
  notAvailable: {title: EL_TEST_NOT_AVAILABLE, description: REPORT_NOT_AVAILABLE_DESCRIPTION},
  rowQuery: (id) => namedQueries.el_test_reports_2cb24036({p0: id}),
  fromRow: elTestFromRow,
  Provider: ELTestFormProvider,
  Page: ELTestCertificatePage,
};

/** "/el-test/new" and "/el-test/:id". */
export function ELTestCertificateRoute() {
  return <CertificateKindRoute kind={EL_TEST_ROUTE} />;
}
