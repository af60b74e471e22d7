import {namedQueries} from '../../data/queries.ts';
import {createCertificateForm} from '../shell/createCertificateForm.tsx';
import {EL_TEST_FORM_MISSING, ELTestFormContext, type ELTestFormContextValue, type ELTestReport} from './elTestFormContext.ts';
import {createELTestReport, EL_TEST_PATH_PREFIX} from './elTestKind.ts';

// One EL test certificate being edited: every accepted change is stored
// locally at once and reaches the server through the journal.

const form = createCertificateForm<ELTestReport, ELTestFormContextValue>(
  {
    missingMessage: EL_TEST_FORM_MISSING,
    create: (user) => createELTestReport(user),
    pathPrefix: EL_TEST_PATH_PREFIX,
    rowQuery: (id) => namedQueries.el_test_reports_2cb24036({p0: id}),
  },
  ELTestFormContext,
);

export const ELTestFormProvider = form.Provider;
export const useELTestForm = form.useForm;
