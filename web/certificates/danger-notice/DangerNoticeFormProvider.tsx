import {namedQueries} from '../../data/queries.ts';
import {createCertificateForm, type CertificateFormValue} from '../shell/createCertificateForm.tsx';
import type {FormStore} from '../shell/formStore.tsx';
import {DANGER_NOTICE_FORM_MISSING, DangerNoticeFormContext, type DangerNoticeFormContextValue, type DangerNoticeReport} from './dangerNoticeFormContext.ts';
import {createDangerNoticeReport, DN_PATH_PREFIX} from './dangerNoticeKind.ts';

// One danger notice being edited: every accepted change is stored locally at
// once and reaches the server through the journal.

const form = createCertificateForm<DangerNoticeReport, DangerNoticeFormContextValue & CertificateFormValue<DangerNoticeReport>>(
  {
    missingMessage: DANGER_NOTICE_FORM_MISSING,
    create: (user) => createDangerNoticeReport(user),
    pathPrefix: DN_PATH_PREFIX,
    rowQuery: (id) => namedQueries.danger_notice_reports_2fd06d98({p0: id}),
  },
  DangerNoticeFormContext as unknown as FormStore<DangerNoticeFormContextValue & CertificateFormValue<DangerNoticeReport>>,
);

export const DangerNoticeFormProvider = form.Provider;
