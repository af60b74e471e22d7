import {namedQueries} from '../../data/queries.ts';
import {createCertificateForm} from '../shell/createCertificateForm.tsx';
import {MINOR_WORKS_FORM_MISSING, MinorWorksFormContext, type MinorWorksFormContextValue, type MinorWorksReport} from './minorWorksFormContext.ts';
import {createMinorWorksReport, MW_PATH_PREFIX} from './minorWorksKind.ts';

// One minor works certificate being edited: every accepted change is stored
// locally at once and reaches the server through the journal.

const form = createCertificateForm<MinorWorksReport, MinorWorksFormContextValue>(
  {
    missingMessage: MINOR_WORKS_FORM_MISSING,
    create: (user) => createMinorWorksReport(user),
    pathPrefix: MW_PATH_PREFIX,
    rowQuery: (id) => namedQueries.minor_works_reports_e97f5dc5({p0: id}),
  },
  MinorWorksFormContext,
);

export const MinorWorksFormProvider = form.Provider;
