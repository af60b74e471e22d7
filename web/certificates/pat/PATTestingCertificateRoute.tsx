import {namedQueries} from '../../data/queries.ts';
import {CertificateKindRoute, type CertificateRouteKind} from '../shell/CertificateKindRoute.tsx';
import {PATTestingCertificatePage} from './PATTestingCertificatePage.tsx';
import {PATTestingFormProvider} from './PATTestingFormProvider.tsx';
import type {PATTestingReport} from './patFormContext.ts';
import {patFromRow} from './patKind.ts';
import {PAT_LABEL, PAT_NOT_AVAILABLE, PAT_NOT_AVAILABLE_DESCRIPTION} from './patPageRules.ts';

const PAT_ROUTE: CertificateRouteKind<PATTestingReport> = {
  label: PAT_LABEL,
  notAvailable: {title: PAT_NOT_AVAILABLE, description: PAT_NOT_AVAILABLE_DESCRIPTION},
  rowQuery: (id) => namedQueries.pat_testing_reports_6b6ba594({p0: id}),
  fromRow: patFromRow,
  Provider: PATTestingFormProvider,
  Page: PATTestingCertificatePage,
};

/** "/pat-testing/new" and "/pat-testing/:id". */
export function PATTestingCertificateRoute() {
  return <CertificateKindRoute kind={PAT_ROUTE} />;
}
