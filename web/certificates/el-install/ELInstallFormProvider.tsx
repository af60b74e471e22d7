import {namedQueries} from '../../data/queries.ts';
import {createCertificateForm} from '../shell/createCertificateForm.tsx';
import {EL_INSTALL_FORM_MISSING, ELInstallFormContext, type ELInstallFormContextValue, type ELInstallReport} from './elInstallFormContext.ts';
import {createELInstallReport, EL_INSTALL_PATH_PREFIX} from './elInstallKind.ts';

// One EL installation certificate being edited: every accepted change is
// stored locally at once and reaches the server through the journal.

const form = createCertificateForm<ELInstallReport, ELInstallFormContextValue>(
  {
    missingMessage: EL_INSTALL_FORM_MISSING,
    create: (user) => createELInstallReport(user),
    pathPrefix: EL_INSTALL_PATH_PREFIX,
    rowQuery: (id) => namedQueries.el_install_reports_d735fbf6({p0: id}),
  },
  ELInstallFormContext,
);

export const ELInstallFormProvider = form.Provider;
export const useELInstallForm = form.useForm;
