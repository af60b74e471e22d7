import {namedQueries} from '../../data/queries.ts';
import {CertificateKindRoute, type CertificateRouteKind} from '../shell/CertificateKindRoute.tsx';
import {FireAlarmCertificatePage} from './FireAlarmCertificatePage.tsx';
import {FireAlarmFormProvider} from './FireAlarmFormProvider.tsx';
import type {FireAlarmReport} from './fireAlarmFormContext.ts';
import {fireAlarmFromRow} from './fireAlarmKind.ts';
import {FIRE_ALARM_LABEL} from './fireAlarmPageRules.ts';

const FIRE_ALARM_ROUTE: CertificateRouteKind<FireAlarmReport> = {
  label: FIRE_ALARM_LABEL,
  rowQuery: (id) => namedQueries.fire_alarm_reports_5582aa66({p0: id}),
  fromRow: fireAlarmFromRow,
  Provider: FireAlarmFormProvider,
  Page: FireAlarmCertificatePage,
};

/** "/fire-alarm/new" and "/fire-alarm/:id". */
export function FireAlarmCertificateRoute() {
  return <CertificateKindRoute kind={FIRE_ALARM_ROUTE} />;
}
