import {namedQueries} from '../../data/queries.ts';
import {createCertificateForm} from '../shell/createCertificateForm.tsx';
import {
  SOLAR_ARRAY_TEST_FORM_MISSING,
  SolarArrayTestFormStore,
  type SolarArrayTestFormContextValue,
  type SolarArrayTestReport,
} from './solarArrayTestFormContext.ts';
import {createSolarArrayTestReport, SATR_PATH_PREFIX} from './solarArrayTestKind.ts';

// One solar array test report being edited: every accepted change is stored
// locally at once and reaches the server through the journal.

const form = createCertificateForm<SolarArrayTestReport, SolarArrayTestFormContextValue>(
  {
    missingMessage: SOLAR_ARRAY_TEST_FORM_MISSING,
    create: (user) => createSolarArrayTestReport(user),
    pathPrefix: SATR_PATH_PREFIX,
    rowQuery: (id) => namedQueries.solar_array_test_reports_12a195ae({p0: id}),
  },
  SolarArrayTestFormStore,
);

export const SolarArrayTestFormProvider = form.Provider;
