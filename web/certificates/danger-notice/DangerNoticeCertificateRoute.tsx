import {namedQueries} from '../../data/queries.ts';
import {CertificateKindRoute, type CertificateRouteKind} from '../shell/CertificateKindRoute.tsx';
import {DangerNoticeCertificatePage} from './DangerNoticeCertificatePage.tsx';
import {DangerNoticeFormProvider} from './DangerNoticeFormProvider.tsx';
import type {DangerNoticeReport} from './dangerNoticeFormContext.ts';
import {DANGER_NOTICE_LABEL, DN_NOT_AVAILABLE_DESCRIPTION, DN_NOT_AVAILABLE_TITLE} from './dangerNoticePageRules.ts';

// The notice's row is used as it comes: a null serial or address stays null.
const DANGER_NOTICE_ROUTE: CertificateRouteKind<DangerNoticeReport> = {
  label: DANGER_NOTICE_LABEL,
  notAvailable: {title: DN_NOT_AVAILABLE_TITLE, description: DN_NOT_AVAILABLE_DESCRIPTION},
  rowQuery: (id) => namedQueries.danger_notice_reports_2fd06d98({p0: id}),
  Provider: DangerNoticeFormProvider,
  Page: DangerNoticeCertificatePage,
};

/** "/danger-notice/new" and "/danger-notice/:id". */
export function DangerNoticeCertificateRoute() {
  return <CertificateKindRoute kind={DANGER_NOTICE_ROUTE} />;
}
