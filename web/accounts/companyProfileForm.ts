import type {CompanyProfile} from '../data/schema.ts';

export const REPORT_THEMES = [
  {
    id: 'blue',
    name: 'Blue',
    primary: '#2563eb',
    headerBg: '#eff6ff',
    border: '#bfdbfe',
    selectedBg: '#eff6ff',
    selectedBgDark: 'rgba(37, 99, 235, 0.16)',
    selectedBorderDark: 'rgba(96, 165, 250, 0.5)',
  },
  {
    id: 'green',
    name: 'Green',
    primary: '#16a34a',
    headerBg: '#f0fdf4',
    border: '#bbf7d0',
    selectedBg: '#f0fdf4',
    selectedBgDark: 'rgba(22, 163, 74, 0.16)',
    selectedBorderDark: 'rgba(74, 222, 128, 0.48)',
  },
  {
    id: 'red',
    name: 'Red',
    primary: '#dc2626',
    headerBg: '#fff1f2',
    border: '#fecaca',
    selectedBg: '#fff1f2',
    selectedBgDark: 'rgba(220, 38, 38, 0.16)',
    selectedBorderDark: 'rgba(248, 113, 113, 0.5)',
  },
  {
    id: 'slate',
    name: 'Slate',
    primary: '#475569',
    headerBg: '#f8fafc',
    border: '#cbd5e1',
    selectedBg: '#f8fafc',
    selectedBgDark: 'rgba(100, 116, 139, 0.18)',
    selectedBorderDark: 'rgba(148, 163, 184, 0.5)',
  },
] as const;

export type ReportThemeId = (typeof REPORT_THEMES)[number]['id'];

export const CERTIFICATION_BODIES = [
  {value: 'None', label: 'None (No Scheme)'},
  {value: 'NICEIC', label: 'NICEIC'},
  {value: 'NAPIT', label: 'NAPIT'},
  {value: 'ELECSA', label: 'ELECSA'},
  {value: 'Select', label: 'Select'},
] as const;

export interface CompanyProfileForm {
  companyName: string;
  tradingTitle: string;
  address: string;
  postcode: string;
  contactInfo: string;
  logoUrl: string;
  reportTheme: string;
  schemeName: string;
  niceicDomesticInstaller: boolean;
  registrationNumber: string;
  branchNo: string;
  signatureUrl: string;
  requireMfa: boolean;
  mfaRequiredAt: number | null;
  /** EICRs offer the materials checklist in their additional notes. */
  materialsChecklistEnabled: boolean;
}

export type CompanyProfileField = keyof CompanyProfileForm;
export const FORM_FIELDS = [
  'companyName',
  'tradingTitle',
  'address',
  'postcode',
  'contactInfo',
  'logoUrl',
  'reportTheme',
  'schemeName',
  'niceicDomesticInstaller',
  'registrationNumber',
  'branchNo',
  'signatureUrl',
  'requireMfa',
  'mfaRequiredAt',
  'materialsChecklistEnabled',
] as const satisfies readonly CompanyProfileField[];

export function themeOf(id: unknown): (typeof REPORT_THEMES)[number] {
  return REPORT_THEMES.find((theme) => theme.id === id) ?? REPORT_THEMES[3];
}

const isNiceic = (scheme: string) => scheme.trim().toUpperCase() === 'NICEIC';
const text = (value: unknown) => (typeof value === 'string' ? value : '');

export function formFromRow(row: Partial<CompanyProfile> | null | undefined): CompanyProfileForm {
  const scheme = text(row?.schemeName).trim() ? text(row?.schemeName) : 'None';
  return {
    companyName: text(row?.companyName),
    tradingTitle: text(row?.tradingTitle),
    address: text(row?.address),
    postcode: text(row?.postcode),
    contactInfo: text(row?.contactInfo),
    logoUrl: text(row?.logoUrl),
    reportTheme: themeOf(row?.reportTheme).id,
    schemeName: scheme,
    niceicDomesticInstaller: isNiceic(scheme) && row?.niceicDomesticInstaller === true,
    registrationNumber: text(row?.registrationNumber),
    branchNo: text(row?.branchNo),
    signatureUrl: text(row?.signatureUrl),
    requireMfa: row?.requireMfa === true,
    mfaRequiredAt: typeof row?.mfaRequiredAt === 'number' ? row.mfaRequiredAt : null,
    materialsChecklistEnabled: row?.materialsChecklistEnabled === true,
  };
}

/** The address without its cache-busting "t" parameter, which is never saved. */
export function withoutCacheBust(url: string): string {
  return url.replace(/([?&])t=\d+(&|$)/, (_match, separator: string, next: string) => (next ? separator : '')).replace(/[?&]$/, '');
}

export function withCacheBust(url: string, time: number): string {
  return `${url}${url.includes('?') ? '&' : '?'}t=${time}`;
}

export function normaliseForm(form: CompanyProfileForm): CompanyProfileForm {
  return {
    ...form,
    logoUrl: withoutCacheBust(form.logoUrl),
    reportTheme: themeOf(form.reportTheme).id,
    schemeName: form.schemeName.trim() ? form.schemeName : 'None',
  };
}

export function formsDiffer(a: CompanyProfileForm, b: CompanyProfileForm): boolean {
  return JSON.stringify(normaliseForm(a)) !== JSON.stringify(normaliseForm(b));
}

/** The row written by "Save changes". */
export function rowFromForm(companyId: string, form: CompanyProfileForm): CompanyProfile {
  const normal = normaliseForm(form);
  const scheme = normal.schemeName === 'None' ? '' : normal.schemeName;
  return {id: companyId, ...normal, schemeName: scheme, niceicDomesticInstaller: isNiceic(scheme) && normal.niceicDomesticInstaller};
}

/** Choosing a certification body: "None" clears what only a scheme has. */
export function chooseScheme(form: CompanyProfileForm, scheme: string): CompanyProfileForm {
  if (scheme === 'None') return {...form, schemeName: 'None', niceicDomesticInstaller: false, registrationNumber: '', branchNo: ''};
  return {...form, schemeName: scheme, niceicDomesticInstaller: isNiceic(scheme) ? form.niceicDomesticInstaller : false};
}

/** On: keeps an earlier switch-on time, else now. Off: no time, so switching on again takes a new one. */
export function setRequireMfa(form: CompanyProfileForm, on: boolean, now: number): CompanyProfileForm {
  return {...form, requireMfa: on, mfaRequiredAt: on ? (form.mfaRequiredAt ?? now) : null};
}

/**
 * The server copy changed while the admin was typing: fields the admin has
 * not touched since the last load take the new values, touched ones keep
 * what was typed, and the new copy becomes the baseline.
 */
export function mergeServerChange(form: CompanyProfileForm, baseline: CompanyProfileForm, incoming: CompanyProfileForm): CompanyProfileForm {
  const merged = {...form} as Record<CompanyProfileField, unknown>;
  const normalForm = normaliseForm(form);
  const normalBase = normaliseForm(baseline);
  for (const field of FORM_FIELDS) {
    if (JSON.stringify(normalForm[field]) === JSON.stringify(normalBase[field])) merged[field] = incoming[field];
  }
  return merged as unknown as CompanyProfileForm;
}
