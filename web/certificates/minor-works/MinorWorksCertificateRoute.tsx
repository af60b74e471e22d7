import {namedQueries} from '../../data/queries.ts';
import {CertificateKindRoute, type CertificateRouteKind} from '../shell/CertificateKindRoute.tsx';
import {MinorWorksCertificatePage} from './MinorWorksCertificatePage.tsx';
import {MinorWorksFormProvider} from './MinorWorksFormProvider.tsx';
import type {MinorWorksReport} from './minorWorksFormContext.ts';
import {minorWorksFromRow} from './minorWorksKind.ts';
import {MINOR_WORKS_LABEL} from './minorWorksPageRules.ts';

const MINOR_WORKS_ROUTE: CertificateRouteKind<MinorWorksReport> = {
  label: MINOR_WORKS_LABEL,
  rowQuery: (id) => namedQueries.minor_works_reports_e97f5dc5({p0: id}),
  fromRow: minorWorksFromRow,
  Provider: MinorWorksFormProvider,
  Page: MinorWorksCertificatePage,
};

/** "/minor-works/new" and "/minor-works/:id". */
export function MinorWorksCertificateRoute() {
  return <CertificateKindRoute kind={MINOR_WORKS_ROUTE} />;
}
