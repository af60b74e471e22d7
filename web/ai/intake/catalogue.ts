import {EIC_INSPECTION_ITEMS} from '../../domain/eicInspectionItems.ts';
import {EICR_INSPECTION_SCHEDULE, isScheduleSubheading, subheadingRef, type ScheduleSection} from '../../domain/inspectionSchedule.ts';
import {
  EIC_ITEM_GUIDANCE,
  EICR_FIELD_GROUPS,
  EICR_PART_CONTEXTS,
  EICR_SUBSECTION_CONTEXTS,
  INSTALLATION_PART_CONTEXTS,
  INSTALLATION_OWN_FIELDS,
  SUNLIGHT_ITEM_GUIDANCE,
  buildGuidanceTable,
  type AM4FieldGroup,
  type AM4Guidance,
} from './catalogueTables.ts';

// Every report field a Pilotra job may write, per certificate type, with the
// reading guidance a model or the command grammar works from. Built once at
// load; an inconsistent table stops the module rather than letting a job write
// to a field nobody described.

export const AM4_CERTIFICATE_TYPES = ['EICR', 'EIC', 'COC'] as const;
export type AM4CertificateType = (typeof AM4_CERTIFICATE_TYPES)[number];

export type AM4Target = 'report' | 'board' | 'circuit' | 'test' | 'checklist';
export type AM4FieldType = 'text' | 'number' | 'boolean' | 'selection' | 'status';

export interface AM4Context {
  id: string;
  title: string;
  purpose: string;
  expectedEvidence: string;
  boundaries: string;
}

export interface AM4SubsectionContext extends AM4Context {
  sourceScope?: string;
  parent?: string;
}

export interface AM4FieldDefinition extends AM4Guidance {
  key: string;
  path: string;
  target: AM4Target;
  label: string;
  type: AM4FieldType;
  values?: readonly string[];
  reference?: string;
  context: {part: AM4Context; subsection: AM4SubsectionContext};
}

export interface AM4Catalogue {
  fields: readonly AM4FieldDefinition[];
  map: ReadonlyMap<string, AM4FieldDefinition>;
}

const ALLOWED_VALUES: Readonly<Record<string, readonly string[]>> = {
  'part2_details.purpose': [
    'Initial verification',
    'Periodic inspection',
    'Condition report for insurance purposes',
    'Condition report for mortgage purposes',
    'Condition report for change of occupancy',
    'Other (specify)',
  ],
  'part3_details.overallAssessment': ['Satisfactory', 'Unsatisfactory', 'Further investigation required without delay', 'Further investigation required'],
  'part8_earthing_arrangements.maximumDemandUnit': ['A', 'kVA'],
};

const PART_BY_SEGMENT: readonly [RegExp, string][] = [
  [/^part1_/, 'part1'],
  [/^part2_/, 'part2'],
  [/^part3_/, 'part3'],
  [/^part4_/, 'part4'],
  [/^part6_/, 'part6'],
  [/^part7_/, 'part7'],
  [/^part8_/, 'part8'],
  [/^part11b_/, 'part11'],
  [/^test$/, 'part11'],
  [/^board$/, 'part10'],
  [/^circuit$/, 'part10'],
];

function partContextFor(key: string): AM4Context {
  const first = key.split('.')[0]!;
  const id = PART_BY_SEGMENT.find(([pattern]) => pattern.test(first))?.[1];
  const context = id ? EICR_PART_CONTEXTS[id] : undefined;
  if (!context) throw new Error(`Missing AM4 part context: ${key}`);
  return context;
}

function ownSubsection(key: string): AM4Context | undefined {
  const segments = key.split('.');
  return segments.length > 2 ? EICR_SUBSECTION_CONTEXTS[segments[1]!] : undefined;
}

function buildEicrReportFields(guidance: ReadonlyMap<string, AM4Guidance>, groups: readonly AM4FieldGroup[]): AM4FieldDefinition[] {
  const fields: AM4FieldDefinition[] = [];
  for (const group of groups) {
    const target = group.target ?? 'report';
    for (const [name, label] of group.fields) {
      const key = target === 'report' ? `${group.prefix}.${name}` : `${target}.${name}`;
      const guide = guidance.get(key);
      if (!guide) throw new Error(`Missing AM4 field guidance: ${key}`);
      const part = partContextFor(key);
      const subsection = target === 'board' ? EICR_SUBSECTION_CONTEXTS.boardDetails! : (ownSubsection(key) ?? part);
      const values = ALLOWED_VALUES[key];
      fields.push({
        key,
        path: target === 'report' ? key : name,
        target,
        label,
        type: group.type ?? 'text',
        ...(values ? {values} : {}),
        context: {part, subsection},
        ...guide,
      });
    }
  }
  return fields;
}

const SCOPE_BOUNDARIES: Readonly<Record<string, string>> = {
  distributionCircuits: 'Distribution circuits supply another board. Never take outcomes from a Final circuits section.',
  finalCircuits: 'Final circuits supply utilisation equipment such as sockets and lights. Never take outcomes from a Distribution circuits section.',
  bathShower: 'Bathroom criteria must have compatible distance, zone, current and equipment coverage; do not accept 2.5 m evidence for a 3 m criterion.',
  otherSpecial: 'A list of different special locations with mixed outcomes cannot be collapsed into one satisfactory or N/A answer.',
};
const DEFAULT_SCOPE_BOUNDARY = 'Use only an equivalent question in the matching source section. A similar label or matching number is insufficient.';

function scopeOf(section: ScheduleSection, id: string): string {
  if (id.startsWith('special.bathShower.')) return 'bathShower';
  if (id === 'special.other') return 'otherSpecial';
  return section.id;
}

function itemGuidance(label: string, section: ScheduleSection, parentText: string | undefined, reference: string): AM4Guidance {
  const names: string[] = [];
  for (const name of [section.title, parentText]) {
    if (name && !names.includes(name) && name !== label) names.push(name);
  }
  return {
    description: `Inspection outcome for "${label}"${names.length ? ` within ${names.join(' / ')}` : ''}.`,
    expectedInput:
      'An explicit outcome for this exact inspection item using its supported values. Blank or unassessed is omitted. Preserve source defect classifications for the existing linked-finding/Observation Builder path; never turn them into LIM or a pass.',
    aliases: [label, `${parentText ?? section.title}: ${label}`, `inspection item ${reference}`],
    doNotConfuseWith: [
      'A measured reading or equipment property with similar wording',
      'A printed question without a selected result',
      'Another inspection item or a generated defect classification',
    ],
  };
}

function buildEicrInspectionItems(): AM4FieldDefinition[] {
  const part = EICR_PART_CONTEXTS.part9!;
  const fields: AM4FieldDefinition[] = [];
  for (const section of EICR_INSPECTION_SCHEDULE) {
    for (const entry of section.items) {
      if (!entry.id) continue;
      const items = isScheduleSubheading(entry)
        ? entry.subItems.map((sub) => {
            const subRef = (sub as {ref?: string}).ref?.replace(/\.$/, '');
            return {
              id: sub.id,
              path: `${entry.path}.${sub.path}`,
              label: sub.text || sub.id,
              reference: subRef ? `${subheadingRef(entry)}.${subRef}` : subheadingRef(entry),
              parent: entry.title,
            };
          })
        : [{id: entry.id, path: entry.path, label: entry.text || entry.id, reference: entry.ref || entry.id, parent: undefined}];
      for (const item of items) {
        const scope = scopeOf(section, item.id);
        const subsection: AM4SubsectionContext = {
          id: scope,
          title: section.title,
          purpose: section.description,
          expectedEvidence: `Explicit inspection outcome within ${section.title}.`,
          boundaries: SCOPE_BOUNDARIES[scope] ?? DEFAULT_SCOPE_BOUNDARY,
          sourceScope: scope,
          ...(item.parent ? {parent: item.parent} : {}),
        };
        const guidance = item.id === 'finalCircuits.cablesInSunlight' ? SUNLIGHT_ITEM_GUIDANCE : itemGuidance(item.label, section, item.parent, item.reference);
        fields.push({
          key: `checklist.${item.id}`,
          path: `part9_inspection_schedule.scheduleOfItemsInspected.${item.path}`,
          target: 'checklist',
          label: item.label,
          type: 'status',
          values: ['OK', 'NA', 'LIM'],
          reference: item.reference,
          context: {part, subsection},
          ...guidance,
        });
      }
    }
  }
  return fields;
}

/** Where an EIC or COC keeps what an EICR keeps under another name (the rest of the key after its part). */
export const INSTALLATION_PATH_RENAMES: Readonly<Record<string, string>> = {
  confirmationSupplyPolarity: 'supplyPolarityConfirmed',
  'supplyParameters.nominalVoltageLinesV': 'supplyParameters.nominalVoltageBetweenLinesV',
  'supplyParameters.nominalVoltageLineToEarthV': 'supplyParameters.nominalVoltageToEarthV',
  'supplyParameters.prospectiveFaultCurrentPfcKA': 'supplyParameters.prospectiveFaultCurrentIpfKA',
  'supplyParameters.externalEarthFaultLoopImpedanceZeOhms': 'supplyParameters.earthFaultLoopImpedanceZeOhms',
  'earthingConductor.connectionVerified': 'earthingConductor.connectionContinuityVerified',
  'protectiveBondingConductors.connectionVerified': 'protectiveBondingConductors.connectionContinuityVerified',
  'protectiveBondingConnections.waterPipes': 'bondingConnections.waterInstallationPipes',
  'protectiveBondingConnections.gasPipes': 'bondingConnections.gasInstallationPipes',
  'protectiveBondingConnections.oilPipes': 'bondingConnections.oilInstallationPipes',
  'protectiveBondingConnections.structuralSteel': 'bondingConnections.structuralSteel',
  'protectiveBondingConnections.lightningProtection': 'bondingConnections.lightningProtection',
  'installationEarthElectrode.type': 'earthElectrodeType',
  'installationEarthElectrode.location': 'earthElectrodeLocation',
  'installationEarthElectrode.resistanceToEarthOhms': 'electrodeResistanceToEarthOhms',
  'mainSwitch.ratingSettingA': 'mainSwitch.ratingSettingOfDeviceA',
  'mainSwitch.poles': 'mainSwitch.noOfPoles',
  'mainSwitchRcd.ratedResidualCurrentIΔn': 'rcdAsMainSwitch.rcdRatedResidualOperatingCurrentmA',
  'mainSwitchRcd.rcdType': 'rcdAsMainSwitch.rcdType',
  'mainSwitchRcd.measuredOperatingTimeMs': 'rcdAsMainSwitch.measuredOperatingTimeMs',
  'mainSwitchRcd.ratedTimeDelayMs': 'rcdAsMainSwitch.ratedTimeDelayMs',
};

const NOTES_KEY = 'part6_details.generalAdditionalNotes';

function buildInstallationFields(type: 'EIC' | 'COC', eicr: readonly AM4FieldDefinition[]): AM4FieldDefinition[] {
  const part5 = INSTALLATION_PART_CONTEXTS.part5!;
  const part6 = INSTALLATION_PART_CONTEXTS.part6!;
  const fields: AM4FieldDefinition[] = [];
  for (const field of eicr) {
    if (field.target === 'board' || field.target === 'circuit' || field.target === 'test' || field.key.startsWith('part1_details.')) {
      fields.push(field);
      continue;
    }
    if (field.key === NOTES_KEY) {
      fields.push({
        ...field,
        path: 'part6_particulars.generalAdditionalNotes',
        context: {part: part6, subsection: part6},
        description: 'Additional notes explicitly intended for this installation certificate.',
        aliases: ['additional certificate notes', 'additional report notes', 'additional notes', 'general installation notes'],
        doNotConfuseWith: ['Description and extent of work', 'Comments on the existing installation', 'Unresolved or unassigned readings'],
      });
      continue;
    }
    const [first, ...rest] = field.key.split('.');
    const newPart = first === 'part7_supply_earthing' ? 'part5_supply' : first === 'part8_earthing_arrangements' ? 'part6_particulars' : undefined;
    if (!newPart) continue;
    const tail = rest.join('.');
    const part = newPart === 'part5_supply' ? part5 : part6;
    const keepsSubsection = field.context.subsection.id !== field.context.part.id;
    fields.push({
      ...field,
      path: `${newPart}.${INSTALLATION_PATH_RENAMES[tail] ?? tail}`,
      context: {part, subsection: keepsSubsection ? field.context.subsection : part},
    });
  }
  for (const own of INSTALLATION_OWN_FIELDS) {
    if (own.only && own.only !== type) continue;
    const part = INSTALLATION_PART_CONTEXTS[own.part];
    if (!part) throw new Error(`Missing AM4 part context: ${own.key}`);
    const {only: _only, part: _part, ...definition} = own;
    fields.push({...definition, path: own.key, target: 'report', context: {part, subsection: part}});
  }
  const itemsPart = INSTALLATION_PART_CONTEXTS.part7!;
  for (const item of EIC_INSPECTION_ITEMS) {
    const guide = EIC_ITEM_GUIDANCE[item.key];
    if (!guide) throw new Error(`Missing AM4 field guidance: part7_inspection.items.${item.key}`);
    const key = `part7_inspection.items.${item.key}`;
    fields.push({
      key,
      path: key,
      target: 'report',
      label: `Inspection item ${item.num} – ${item.label}`,
      type: 'status',
      values: ['✓', 'N/A'],
      context: {part: itemsPart, subsection: itemsPart},
      description: guide.description,
      expectedInput:
        'Use ✓ for an explicit satisfactory outcome or instruction to tick this item. Use N/A for explicitly not applicable. Omit blank, unassessed, conflicting or unsupported outcomes.',
      aliases: [...guide.aliases, `inspection item ${item.num}`],
      doNotConfuseWith: guide.doNotConfuseWith,
    });
  }
  return fields;
}

function catalogueOf(fields: AM4FieldDefinition[]): AM4Catalogue {
  const map = new Map<string, AM4FieldDefinition>();
  for (const field of fields) {
    if (map.has(field.key)) throw new Error(`Duplicate AM4 field: ${field.key}`);
    map.set(field.key, Object.freeze(field));
  }
  return Object.freeze({fields: Object.freeze(fields), map});
}

/** Builds the three catalogues; exported so that a broken table can be shown to fail. */
export function buildAm4FieldCatalogue(
  guidance: ReadonlyMap<string, AM4Guidance> = buildGuidanceTable(),
  groups: readonly AM4FieldGroup[] = EICR_FIELD_GROUPS,
): Record<AM4CertificateType, AM4Catalogue> {
  const eicr = [...buildEicrReportFields(guidance, groups), ...buildEicrInspectionItems()];
  return {
    EICR: catalogueOf(eicr),
    EIC: catalogueOf(buildInstallationFields('EIC', eicr)),
    COC: catalogueOf(buildInstallationFields('COC', eicr)),
  };
}

export const AM4_FIELD_CATALOGUE: Readonly<Record<AM4CertificateType, AM4Catalogue>> = Object.freeze(buildAm4FieldCatalogue());

/** The catalogue of a report: an EIC-table row is an EIC unless it says COC. */
export function catalogueFor(type: AM4CertificateType): AM4Catalogue {
  return AM4_FIELD_CATALOGUE[type];
}
