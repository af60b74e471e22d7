import {isPlainObject, type PlainObject} from '../base/merge.ts';
import {listScheduleItemPaths} from './inspectionSchedule.ts';
import {OBSERVATION_TEMPLATE_FIELD_PATH} from './snippetFields.ts';

export {
  CHECKLIST_PRESET_FIELD_PATH,
  CIRCUIT_TEMPLATE_FIELD_PATH,
  EICR_REASON_FOR_REPORT_PATH,
  getSnippetFields,
  OBSERVATION_TEMPLATE_FIELD_PATH,
  PAT_APPLIANCE_TEMPLATE_FIELD_PATH,
  PAT_SCOPE_LIMITATIONS_PATH,
  PAT_TESTER_NOTES_PATH,
  SNIPPET_FIELDS,
  snippetFieldLabel,
  type SnippetField,
} from './snippetFields.ts';

// Presetta: the company's shared snippets. The field catalogue itself is
// snippetFields.ts (the offline preloader reads it); this module adds the
// content format of each field key, the context by which pickers offer
// snippets, and the search over curated observation templates. DOM-free.

/** Snippet field keys whose value lands at another report path. */
export const SNIPPET_TARGET_PATHS: Readonly<Record<string, string>> = {
  'part4_details.reasonForRecommendation': 'part4_details.recommendation.reason',
};

export const VULNERABLE_EQUIPMENT_FIELD_PATH = 'part11b_test_summary.circuitsEquipmentVulnerable';

export interface Option {
  value: string;
  label: string;
}

export const SNIPPET_REPORT_TYPE_OPTIONS: readonly Option[] = [
  {value: 'EICR', label: 'EICR'},
  {value: 'EIC', label: 'EIC'},
  {value: 'MW', label: 'Minor Works'},
  {value: 'PAT', label: 'PAT Testing'},
];
export const PREMISE_TYPE_OPTIONS: readonly Option[] = [
  {value: 'dwelling', label: 'Dwelling'},
  {value: 'commercial', label: 'Commercial'},
  {value: 'industrial', label: 'Industrial'},
  {value: 'other', label: 'Other'},
];
export const WORK_TYPE_OPTIONS: readonly Option[] = [
  {value: 'new', label: 'New'},
  {value: 'addition', label: 'Addition'},
  {value: 'alteration', label: 'Alteration'},
  {value: 'replacementDistributionBoard', label: 'Replacement DB'},
];
export const OUTCOME_TYPE_OPTIONS: readonly Option[] = [
  {value: 'satisfactory', label: 'Satisfactory'},
  {value: 'unsatisfactory', label: 'Unsatisfactory'},
];
export const OBSERVATION_TEMPLATE_CODES = ['C1', 'C2', 'C3', 'FI', 'N/A'] as const;

// ---- Context ---------------------------------------------------------------------

export interface SnippetContext {
  premiseType?: string;
  outcomeType?: string;
}

interface SnippetContextFields {
  premiseType?: string | null;
  outcomeType?: string | null;
}

/** The premise and outcome an EICR's Parts 2 to 4 pickers pass. */
export function eicrSnippetContext(report: {part3_details?: unknown} | null | undefined): SnippetContext {
  const part3 = isPlainObject(report?.part3_details) ? report.part3_details : {};
  const premises = isPlainObject(part3.premisesDescription) ? part3.premisesDescription : {};
  const context: SnippetContext = {};
  const premise = (['dwelling', 'commercial', 'industrial', 'other'] as const).find((key) => {
    const value = premises[key];
    return key === 'other' ? typeof value === 'string' && value.trim() !== '' : value === true;
  });
  if (premise) context.premiseType = premise;
  if (part3.overallAssessment === 'Satisfactory') context.outcomeType = 'satisfactory';
  else if (part3.overallAssessment === 'Unsatisfactory') context.outcomeType = 'unsatisfactory';
  return context;
}

function fits(stored: string | null | undefined, wanted: string | undefined): boolean {
  return !stored || !wanted || stored === wanted;
}

/** Generic Fill picker: each stored context value is empty, unknown on the field, or equal. */
export function snippetMatchesContext(snippet: SnippetContextFields, context: SnippetContext): boolean {
  return fits(snippet.premiseType, context.premiseType) && fits(snippet.outcomeType, context.outcomeType);
}

/** Part 6 picker: premise only; outcomes are ignored. */
export function snippetMatchesPremise(snippet: SnippetContextFields, premiseType: string | undefined): boolean {
  return fits(snippet.premiseType, premiseType);
}

/** Part 7, Part 8 and Part 11B pickers keep domestic templates only. */
export function isDwellingSnippet(snippet: SnippetContextFields): boolean {
  return !snippet.premiseType || snippet.premiseType === 'dwelling';
}

/** The roles the snippets row permission accepts; nobody else is offered Save. */
export function canSaveSnippets(user: {role?: string | null; companyId?: string | null} | null | undefined): boolean {
  return !!user?.companyId && (user.role === 'admin' || user.role === 'qs');
}

// ---- Content parsers -------------------------------------------------------------

/** The JSON object a snippet's content holds, or null (never throws). */
export function parseJsonObject(content: unknown): PlainObject | null {
  if (typeof content !== 'string') return null;
  try {
    const value: unknown = JSON.parse(content);
    return isPlainObject(value) ? value : null;
  } catch {
    return null;
  }
}

function isFilledText(value: unknown): value is string {
  return typeof value === 'string' && value.trim() !== '';
}

export interface CircuitTemplate extends PlainObject {
  description: string;
}

export function parseCircuitTemplate(content: unknown): CircuitTemplate | null {
  const parsed = parseJsonObject(content);
  return parsed && isFilledText(parsed.description) ? (parsed as CircuitTemplate) : null;
}

function setText(value: unknown): string | undefined {
  return typeof value === 'string' && value !== '' ? value : undefined;
}

export function describeCircuitTemplate(template: PlainObject): string {
  const parts: string[] = [];
  const description = setText(template.description);
  if (description) parts.push(description);
  const opd = isPlainObject(template.opdDetails) ? setText(template.opdDetails.bsEn) : undefined;
  if (opd) parts.push(opd);
  const live = setText(template.conductorLiveCsa);
  const cpc = setText(template.conductorCpcCsa);
  if (live || cpc) parts.push(`${live ?? '?'}/${cpc ?? '?'}`);
  return parts.join(' | ');
}

export interface ApplianceTemplate extends PlainObject {
  description: string;
}

export function parseApplianceTemplate(content: unknown): ApplianceTemplate | null {
  const parsed = parseJsonObject(content);
  return parsed && isFilledText(parsed.description) ? (parsed as ApplianceTemplate) : null;
}

export interface ObservationTemplate {
  snippetId: string;
  title: string;
  sourceKey: string;
  sourceOrder: number;
  sectionCode: string;
  sectionTitle: string;
  observationText: string;
  regulationReferences: string[];
  code: (typeof OBSERVATION_TEMPLATE_CODES)[number];
  keywords: string[];
}

const isString = (v: unknown): v is string => typeof v === 'string';

export function parseObservationTemplate(snippet: {
  id?: string | null;
  title?: string | null;
  fieldPath?: string | null;
  content?: string | null;
}): ObservationTemplate | null {
  if (snippet.fieldPath !== OBSERVATION_TEMPLATE_FIELD_PATH) return null;
  const t = parseJsonObject(snippet.content);
  if (!t) return null;
  const valid =
    isString(t.sourceKey) &&
    Number.isInteger(t.sourceOrder) &&
    (t.sourceOrder as number) > 0 &&
    isString(t.sectionCode) &&
    isString(t.sectionTitle) &&
    isString(t.observationText) &&
    Array.isArray(t.regulationReferences) &&
    t.regulationReferences.every((r) => isString(r) && r.trim() !== '') &&
    (OBSERVATION_TEMPLATE_CODES as readonly unknown[]).includes(t.code) &&
    Array.isArray(t.keywords) &&
    t.keywords.every(isString);
  if (!valid) return null;
  return {
    snippetId: snippet.id ?? '',
    title: snippet.title ?? '',
    sourceKey: t.sourceKey as string,
    sourceOrder: t.sourceOrder as number,
    sectionCode: t.sectionCode as string,
    sectionTitle: t.sectionTitle as string,
    observationText: t.observationText as string,
    regulationReferences: [...(t.regulationReferences as string[])],
    code: t.code as ObservationTemplate['code'],
    keywords: (t.keywords as string[]).map((k) => k.trim()).filter(Boolean),
  };
}

export type ChecklistOutcome = 'OK' | 'LIM' | 'NA';

export interface ChecklistPreset {
  version: 1;
  items: Record<string, ChecklistOutcome>;
}

const CHECKLIST_OUTCOMES = new Set(['OK', 'LIM', 'NA']);

export function parseChecklistPreset(content: unknown): ChecklistPreset | null {
  const parsed = parseJsonObject(content);
  if (!parsed || parsed.version !== 1 || !isPlainObject(parsed.items)) return null;
  const entries = Object.entries(parsed.items);
  if (entries.length === 0) return null;
  const known = new Set(listScheduleItemPaths());
  if (!entries.every(([key, value]) => known.has(key) && typeof value === 'string' && CHECKLIST_OUTCOMES.has(value))) return null;
  return {version: 1, items: Object.fromEntries(entries) as Record<string, ChecklistOutcome>};
}

// ---- Search ------------------------------------------------------------------------

export function normalizeSearchText(value: string): string {
  return value
    .normalize('NFKD')
    .replace(/[\u0300-\u036f]/g, '')
    .toLocaleLowerCase()
    .replace(/&/g, ' and ')
    .replace(/[^a-z0-9]+/g, ' ')
    .trim();
}

export const OBSERVATION_SEARCH_SYNONYMS: Readonly<Record<string, readonly string[]>> = {
  bathroom: ['bath', 'shower'],
  bonding: ['bond', 'equipotential'],
  burnt: ['burning', 'heat', 'overheating', 'thermal'],
  cable: ['cables', 'conductor', 'conductors', 'wire', 'wiring'],
  consumer: ['consumer unit', 'distribution board', 'db', 'cu', 'fusebox'],
  cpc: ['circuit protective conductor', 'earth', 'earthing'],
  db: ['distribution board', 'consumer unit', 'cu', 'fusebox'],
  earth: ['earthing', 'cpc', 'protective conductor'],
  fusebox: ['fuse box', 'consumer unit', 'distribution board', 'db', 'cu'],
  lights: ['light', 'lighting', 'luminaire', 'luminaires'],
  loose: ['connection', 'termination'],
  rcd: ['residual current device', 'rcbo', 'trip'],
  socket: ['socket outlet', 'sockets'],
};

export interface IndexedObservationTemplate extends ObservationTemplate {
  normalizedTitle: string;
  normalizedSection: string;
  normalizedObservation: string;
  normalizedRegulations: string;
  normalizedKeywords: string;
  searchTokens: string[];
}

export function indexObservationTemplates(templates: readonly ObservationTemplate[]): IndexedObservationTemplate[] {
  return templates.map((t) => {
    const normalizedTitle = normalizeSearchText(t.title);
    const normalizedSection = normalizeSearchText(`${t.sectionCode} ${t.sectionTitle}`);
    const normalizedObservation = normalizeSearchText(t.observationText);
    const normalizedRegulations = normalizeSearchText(t.regulationReferences.join(' '));
    const normalizedKeywords = normalizeSearchText(t.keywords.join(' '));
    const searchTokens = normalizeSearchText(
      [normalizedTitle, normalizedSection, normalizedObservation, normalizedRegulations, normalizedKeywords, t.code].join(' '),
    )
      .split(' ')
      .filter(Boolean);
    return {...t, normalizedTitle, normalizedSection, normalizedObservation, normalizedRegulations, normalizedKeywords, searchTokens};
  });
}

function tokens(text: string): string[] {
  return text === '' ? [] : text.split(' ');
}

export function expandSearchQuery(query: string): string[] {
  const base = tokens(normalizeSearchText(query));
  const expanded: string[] = [];
  const add = (token: string) => {
    if (token && !expanded.includes(token)) expanded.push(token);
  };
  for (const token of base) {
    add(token);
    for (const synonym of OBSERVATION_SEARCH_SYNONYMS[token] ?? []) for (const part of tokens(normalizeSearchText(synonym))) add(part);
  }
  return expanded;
}

export function scoreObservationTemplate(template: IndexedObservationTemplate, query: string): number {
  const q = normalizeSearchText(query);
  if (q === '') return 0;
  let score = 0;
  const observation = template.normalizedObservation;
  if (observation === q) score += 500;
  if (observation.startsWith(q)) score += 180;
  else if (observation.includes(q)) score += 130;
  if (template.normalizedTitle.includes(q)) score += 110;
  if (template.normalizedSection.includes(q)) score += 100;
  if (template.normalizedKeywords.includes(q)) score += 120;
  if (template.normalizedRegulations.includes(q)) score += 90;
  if (normalizeSearchText(template.code) === q) score += 80;
  const searchTokens = new Set(template.searchTokens);
  for (const token of expandSearchQuery(q)) {
    if (searchTokens.has(token)) score += 24;
    else if (template.searchTokens.some((t) => t.startsWith(token))) score += 14;
  }
  if (tokens(q).every((token) => template.searchTokens.some((t) => t.startsWith(token)))) score += 75;
  return score;
}

export function searchObservationTemplates(indexed: readonly IndexedObservationTemplate[], query: string, code = 'all'): IndexedObservationTemplate[] {
  const pool = code === 'all' ? [...indexed] : indexed.filter((t) => t.code === code);
  if (normalizeSearchText(query) === '') return pool.sort((a, b) => a.sourceOrder - b.sourceOrder);
  return pool
    .map((t) => ({t, score: scoreObservationTemplate(t, query)}))
    .filter((s) => s.score > 0)
    .sort((a, b) => b.score - a.score || a.t.sourceOrder - b.t.sourceOrder)
    .map((s) => s.t);
}
