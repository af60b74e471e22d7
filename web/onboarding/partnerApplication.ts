/** The partner application form: its fields, the prefill from the member's rows, and how a new prefill meets typed values. */
export const PARTNER_FIELDS = [
  {key: 'businessName', label: 'Business or channel name', required: true},
  {key: 'contactName', label: 'Your name', required: true},
  {key: 'email', label: 'Email', required: true, type: 'email'},
  {key: 'audienceSize', label: 'Audience size', placeholder: 'Example: local trade group, 1,800 subscribers'},
  {key: 'credentials', label: 'NICEIC/NAPIT body and years', placeholder: 'Example: NICEIC approved contractor, 6 years'},
  {key: 'registrationNumber', label: 'Registration or company number'},
  {
    key: 'promotionMedium',
    label: 'Where will you promote Kelvanor?',
    multiline: true,
    placeholder: 'Website, WhatsApp group, trade audience, YouTube, newsletter, training centre',
  },
  {key: 'strategy', label: 'How will you promote it?', multiline: true, placeholder: 'A short note on how you would introduce Kelvanor responsibly'},
] as const satisfies readonly {key: string; label: string; required?: boolean; type?: string; multiline?: boolean; placeholder?: string}[];

export type PartnerFieldKey = (typeof PARTNER_FIELDS)[number]['key'];
export type PartnerForm = Record<PartnerFieldKey, string>;

const EMPTY: PartnerForm = {
  businessName: '',
  contactName: '',
  email: '',
  audienceSize: '',
  credentials: '',
  registrationNumber: '',
  promotionMedium: '',
  strategy: '',
};

type Row = Record<string, unknown> | null | undefined;
const text = (value: unknown) => (typeof value === 'string' ? value.trim() : '');

export function partnerPrefill(company: Row, userRow: Row, sessionName: string | null | undefined): PartnerForm {
  return {
    ...EMPTY,
    businessName: text(company?.tradingTitle) || text(company?.companyName),
    contactName: text(userRow?.name) || text(sessionName),
    email: text(userRow?.email),
    credentials: text(company?.schemeName),
    registrationNumber: text(company?.registrationNumber),
  };
}

/** A new prefill fills only the fields the user has not typed in. */
export function applyPrefill(current: PartnerForm, edited: ReadonlySet<PartnerFieldKey>, prefill: PartnerForm): PartnerForm {
  const next = {...current};
  for (const {key} of PARTNER_FIELDS) if (!edited.has(key)) next[key] = prefill[key];
  return next;
}

/** The body sent: texts trimmed, optional ones null when blank. */
export function applicationBody(form: PartnerForm): Record<PartnerFieldKey, string | null> {
  const body = {} as Record<PartnerFieldKey, string | null>;
  for (const {key} of PARTNER_FIELDS) body[key] = form[key].trim() || null;
  return body;
}

export interface PartnerStatus {
  showPrompt: boolean;
  dismissed: boolean;
  applicationId: string | null;
  applicationStatus: string | null;
}

export const HIDDEN_STATUS: PartnerStatus = {showPrompt: false, dismissed: false, applicationId: null, applicationStatus: null};
export const PARTNER_BANNER_MS = 30_000;
