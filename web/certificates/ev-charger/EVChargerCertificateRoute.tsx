import {namedQueries} from '../../data/queries.ts';
import {CertificateKindRoute, type CertificateRouteKind} from '../shell/CertificateKindRoute.tsx';
import {EVChargerCertificatePage} from './EVChargerCertificatePage.tsx';
import {EVChargerFormProvider} from './EVChargerFormProvider.tsx';
import type {EVChargerReport} from './evChargerFormContext.ts';
import {evChargerFromRow} from './evChargerKind.ts';
import {EV_CHARGER_LABEL, EV_NOT_AVAILABLE} from './evChargerPageRules.ts';

const EV_CHARGER_ROUTE: CertificateRouteKind<EVChargerReport> = {
  label: EV_CHARGER_LABEL,
  rowQuery: (id) => namedQueries.ev_charger_reports_7580673a({p0: id}),
  fromRow: evChargerFromRow,
  notAvailable: EV_NOT_AVAILABLE,
  Provider: EVChargerFormProvider,
  Page: EVChargerCertificatePage,
};

/** "/ev-charger/new" and "/ev-charger/:id". */
export function EVChargerCertificateRoute() {
  return <CertificateKindRoute kind={EV_CHARGER_ROUTE} />;
}
