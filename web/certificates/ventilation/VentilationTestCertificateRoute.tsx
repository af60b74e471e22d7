import {namedQueries} from '../../data/queries.ts';
import {CertificateKindRoute, type CertificateRouteKind} from '../shell/CertificateKindRoute.tsx';
import {VentilationTestCertificatePage} from './VentilationTestCertificatePage.tsx';
import {VentilationTestFormProvider} from './VentilationTestFormProvider.tsx';
import {VENTILATION_LABEL} from './ventilationPageRules.ts';
import type {VentilationTestReport} from './ventilationRecord.ts';

// The synced row is taken as it stands: the trim on opening is the provider's.
const VENTILATION_ROUTE: CertificateRouteKind<VentilationTestReport> = {
  label: VENTILATION_LABEL,
  rowQuery: (id) => namedQueries.ventilation_test_reports_2657fd5e({p0: id}),
  notAvailable: {
    title: 'This Ventilation Test Certificate is not available.',
    description: 'It may have been deleted, moved, or not synced to this device yet.',
  },
  Provider: VentilationTestFormProvider,
  Page: VentilationTestCertificatePage,
};

/** "/ventilation-test/new" and "/ventilation-test/:id". */
export function VentilationTestCertificateRoute() {
  return <CertificateKindRoute kind={VENTILATION_ROUTE} />;
}
