import {REPORT_NOT_AVAILABLE_DESCRIPTION} from '../core/certificateModule.ts';
import {namedQueries} from '../../data/queries.ts';
import {CertificateKindRoute, type CertificateRouteKind} from '../shell/CertificateKindRoute.tsx';
import {SolarArrayTestCertificatePage} from './SolarArrayTestCertificatePage.tsx';
import {SolarArrayTestFormProvider} from './SolarArrayTestFormProvider.tsx';
import type {SolarArrayTestReport} from './solarArrayTestFormContext.ts';
import {solarArrayTestFromRow} from './solarArrayTestKind.ts';
import {SATR_NOT_AVAILABLE_TITLE, SOLAR_ARRAY_TEST_LABEL} from './solarArrayTestPageRules.ts';

const SOLAR_ARRAY_TEST_ROUTE: CertificateRouteKind<SolarArrayTestReport> = {
  label: SOLAR_ARRAY_TEST_LABEL,
  notAvailable: {title: SATR_NOT_AVAILABLE_TITLE, description: REPORT_NOT_AVAILABLE_DESCRIPTION},
  rowQuery: (id) => namedQueries.solar_array_test_reports_12a195ae({p0: id}),
  fromRow: solarArrayTestFromRow,
  Provider: SolarArrayTestFormProvider,
  Page: SolarArrayTestCertificatePage,
};

/** "/solar-array-test/new" and "/solar-array-test/:id". */
export function SolarArrayTestCertificateRoute() {
  return <CertificateKindRoute kind={SOLAR_ARRAY_TEST_ROUTE} />;
}
