import {namedQueries} from '../../data/queries.ts';
import {createCertificateForm} from '../shell/createCertificateForm.tsx';
import {EV_CHARGER_FORM_MISSING, EVChargerFormContext, type EVChargerFormContextValue, type EVChargerReport} from './evChargerFormContext.ts';
import {createEVChargerReport, EV_PATH_PREFIX} from './evChargerKind.ts';

// One EV charger record being edited: every accepted change is stored locally
// at once and reaches the server through the journal.

const form = createCertificateForm<EVChargerReport, EVChargerFormContextValue>(
  {
    missingMessage: EV_CHARGER_FORM_MISSING,
    create: (user) => createEVChargerReport(user),
    pathPrefix: EV_PATH_PREFIX,
    rowQuery: (id) => namedQueries.ev_charger_reports_7580673a({p0: id}),
  },
  EVChargerFormContext,
);

export const EVChargerFormProvider = form.Provider;
