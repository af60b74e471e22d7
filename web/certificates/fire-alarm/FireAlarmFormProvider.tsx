import {namedQueries} from '../../data/queries.ts';
import {createCertificateForm} from '../shell/createCertificateForm.tsx';
import {createFormStore} from '../shell/formStore.tsx';
import {FIRE_ALARM_FORM_MISSING, type FireAlarmFormContextValue, type FireAlarmReport} from './fireAlarmFormContext.ts';
import {createFireAlarmReport, FA_PATH_PREFIX} from './fireAlarmKind.ts';

// One fire alarm certificate being edited: every accepted change is stored
// locally at once and reaches the server through the journal.

/** The form behind a store: the page and its cards subscribe to the parts they show. */
export const FireAlarmFormStore = createFormStore<FireAlarmFormContextValue>(FIRE_ALARM_FORM_MISSING);

const form = createCertificateForm<FireAlarmReport, FireAlarmFormContextValue>(
  {
    missingMessage: FIRE_ALARM_FORM_MISSING,
    create: (user) => createFireAlarmReport(user),
    pathPrefix: FA_PATH_PREFIX,
    rowQuery: (id) => namedQueries.fire_alarm_reports_5582aa66({p0: id}),
  },
  FireAlarmFormStore,
);

export const FireAlarmFormProvider = form.Provider;
export const useFireAlarmForm = form.useForm;
/** The bare context, for component tests of the page and cards without the persistence behind them. */
export const FireAlarmFormContextProvider = form.ContextProvider;
