import type {PlainObject} from '../../base/merge.ts';

// The notes page of the PDF: free text on both certificates, a materials
// checklist by room on the EICR (for companies that use it) and a
// ventilation schedule on the EIC/COC. The free text is kept aside while the
// other mode is used, so switching back restores it.

export type MaterialsAction = '' | 'clean' | 'replace-install' | 'keep';

export interface MaterialsChecklistItem {
  id: string;
  location: string;
  subject: string;
  number: string;
  action: MaterialsAction;
  comments: string;
}

export const MATERIALS_ACTIONS: readonly {value: Exclude<MaterialsAction, ''>; label: string}[] = [
  {value: 'clean', label: 'Clean'},
  {value: 'replace-install', label: 'Replace / Install'},
  {value: 'keep', label: 'Keep'},
];

const OTHER = 'Other items to add / remove';
const BEDROOM = ['Double sockets', 'Smoke detector', 'Pendant, LED lamp', 'Lights switch (single/double)', OTHER];

export const MATERIALS_CHECKLIST_CATALOGUE: readonly {location: string; subjects: readonly string[]}[] = [
  {
    location: 'Kitchen',
    subjects: [
      'Cooker switch',
      'Cooker outlet',
      'Fridge/freezer - spur',
      'Washing machine - spur',
      'Fan extract - spur',
      'Dishwasher / tumble dryer - spur',
      'Wall/window fan unit',
      'Fan flex, plug',
      'Double sockets',
      'Single sockets',
      'Lights switch (single/double)',
      'Smoke detector',
      'Pendant, LED lamp',
      OTHER,
    ],
  },
  {location: 'Bathroom', subjects: ['IP LED light fitting', 'Wall/window fan unit', 'Fan switch 5A', 'Fan flex, 5A plug', 'Fan switch & isolator', OTHER]},
  {location: 'Living room', subjects: ['Double sockets', 'Smoke detector', 'Thermostat', 'Pendant, LED lamp', 'Lights switch (single/double)', OTHER]},
  {location: 'Basement / cellar / storage', subjects: ['Lights switch (single/double)', 'Smoke detector', 'Pendant, LED lamp', OTHER]},
  {location: 'Bedroom 1', subjects: BEDROOM},
  {location: 'Bedroom 2', subjects: BEDROOM},
  {location: 'Bedroom 3', subjects: BEDROOM},
  {
    location: 'Hallway',
    subjects: [
      'Double sockets',
      'Smoke detector',
      'Pendant, LED lamp',
      'Bath light / fan 2G switch',
      'Shower switch',
      'Lights switch (single/double)',
      'Bell',
      OTHER,
    ],
  },
  {
    location: 'General',
    subjects: [
      'Trunking',
      'Gas bonding',
      'Water bonding',
      'External light',
      'Boiler - spur',
      'Water pump',
      'Shower pump',
      'Sub bond boiler',
      'Downflow heater',
      'Panel heater',
      'Storage heater',
      'Consumer unit',
      'Circuits',
      'Earthing',
      'Wiring',
      'Breakers',
      'Walls',
      'Redundant accessories',
      OTHER,
    ],
  },
];

export function materialsItemId(location: string, subject: string): string {
  return `${location}-${subject}`
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-+|-+$/g, '');
}

export function materialsSectionId(location: string): string {
  return `materials-${location.replace(/\W+/g, '-').toLowerCase()}`;
}

export function freshMaterialsChecklist(): MaterialsChecklistItem[] {
  return MATERIALS_CHECKLIST_CATALOGUE.flatMap(({location, subjects}) =>
    subjects.map((subject) => ({id: materialsItemId(location, subject), location, subject, number: '', action: '' as const, comments: ''})),
  );
}

/** The full catalogue in order with stored items laid over their blanks, then stored items the catalogue lacks. */
export function mergeMaterialsChecklist(stored: unknown): MaterialsChecklistItem[] {
  const items = Array.isArray(stored) ? (stored.filter((i) => i && typeof i === 'object' && typeof i.id === 'string') as MaterialsChecklistItem[]) : [];
  const byId = new Map(items.map((i) => [i.id, i]));
  const fresh = freshMaterialsChecklist();
  const known = new Set(fresh.map((i) => i.id));
  return [...fresh.map((blank) => (byId.has(blank.id) ? {...blank, ...byId.get(blank.id)!} : blank)), ...items.filter((i) => !known.has(i.id))];
}

export function isMaterialsItemCompleted(item: Pick<MaterialsChecklistItem, 'number' | 'comments' | 'action'>): boolean {
  return String(item.number ?? '').trim() !== '' || String(item.comments ?? '').trim() !== '' || (item.action ?? '') !== '';
}

/** The free text of the notes: kept aside while another mode is used. */
export function generalNotesText(notes: PlainObject | null | undefined): string {
  if (typeof notes?.generalAdditionalNotes === 'string') return notes.generalAdditionalNotes;
  const mode = notes?.additionalNotesMode ?? 'general';
  return mode === 'general' && typeof notes?.additionalNotes === 'string' ? notes.additionalNotes : '';
}

// ---------------------------------------------------------------- ventilation

export interface VentilationEntry {
  id: string;
  system: string;
  room: string;
  boostLitresPerSecond: string;
  trickleLitresPerSecond: string;
}

export const VENTILATION_SYSTEM_SUGGESTIONS = [
  'dMEV',
  'MEV',
  'MVHR',
  'PIV',
  'Centrifugal extractor',
  'Axial extractor',
  'Intermittent extract fan',
  'Cooker hood',
];
export const VENTILATION_ROOM_SUGGESTIONS = [
  'Kitchen',
  'Utility room',
  'Bathroom',
  'Shower room',
  'WC',
  'En-suite',
  'Bedroom',
  'Living room',
  'Dining room',
  'Hallway',
];

const blank = (value: unknown) => String(value ?? '').trim() === '';

export function buildVentilationSummary(entries: readonly VentilationEntry[]): string {
  const kept = entries.filter((e) => !blank(e.system) || !blank(e.room) || !blank(e.boostLitresPerSecond) || !blank(e.trickleLitresPerSecond));
  if (kept.length === 0) return '';
  const flow = (value: string) => (blank(value) ? 'Not specified' : `${value.trim()} l/s`);
  const lines = ['Ventilation Characteristics', ''];
  kept.forEach((entry, index) => {
    lines.push(
      `${index + 1}. ${blank(entry.room) ? 'Room not specified' : entry.room.trim()} - ${blank(entry.system) ? 'System not specified' : entry.system.trim()}`,
    );
    lines.push(`   Boost: ${flow(entry.boostLitresPerSecond)} | Trickle: ${flow(entry.trickleLitresPerSecond)}`);
    lines.push('');
  });
  return lines.join('\n').replace(/\s+$/, '');
}

/** Suggestions that contain the typed text (any case) and are not equal to it. */
export function matchingSuggestions(suggestions: readonly string[], typed: string): string[] {
  const needle = typed.trim().toLowerCase();
  return suggestions.filter((s) => s.toLowerCase().includes(needle) && s.toLowerCase() !== needle);
}
