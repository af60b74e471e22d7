import {REPORT_NOT_AVAILABLE_DESCRIPTION} from '../core/certificateModule.ts';
import {namedQueries} from '../../data/queries.ts';
import {CertificateKindRoute, type CertificateRouteKind} from '../shell/CertificateKindRoute.tsx';
import {ELInstallCertificatePage} from './ELInstallCertificatePage.tsx';
import {ELInstallFormProvider} from './ELInstallFormProvider.tsx';
import type {ELInstallReport} from './elInstallFormContext.ts';
import {elInstallFromRow} from './elInstallKind.ts';
import {EL_INSTALL_LABEL, EL_INSTALL_NOT_AVAILABLE} from './elInstallPageRules.ts';

const EL_INSTALL_ROUTE: CertificateRouteKind<ELInstallReport> = {
  label: EL_INSTALL_LABEL,
  notAvailable: {title: EL_INSTALL_NOT_AVAILABLE, description: REPORT_NOT_AVAILABLE_DESCRIPTION},
  rowQuery: (id) => namedQueries.el_install_reports_d735fbf6({p0: id}),
  fromRow: elInstallFromRow,
  Provider: ELInstallFormProvider,
  Page: ELInstallCertificatePage,
};

/** "/el-install/new" and "/el-install/:id". */
export function ELInstallCertificateRoute() {
  return <CertificateKindRoute kind={EL_INSTALL_ROUTE} />;
}
