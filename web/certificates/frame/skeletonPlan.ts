import {EICR_INSPECTION_SCHEDULE, isScheduleSubheading} from '../../domain/inspectionSchedule.ts';

// What the loading placeholder of each certificate step looks like: the
// sections the step will show, with a bar per field. A label starting with
// "*" is a multi-line field.

export type SkeletonSectionKind = 'fields' | 'checklist' | 'observations' | 'table' | 'declaration';

export interface SkeletonSection {
  title: string;
  description?: string;
  kind: SkeletonSectionKind;
  fields: readonly string[];
}

export interface SkeletonPlan {
  detailsFirst: boolean;
  sections: readonly SkeletonSection[];
}

const fields = (title: string, list: string[], description?: string): SkeletonSection => ({title, description, kind: 'fields', fields: list});
const checklist = (title: string, list: string[], description?: string): SkeletonSection => ({title, description, kind: 'checklist', fields: list});
const table = (title: string, columns: string[]): SkeletonSection => ({title, kind: 'table', fields: columns});
const declaration = (title: string): SkeletonSection => ({
  title,
  kind: 'declaration',
  fields: ['Name (Capitals)', 'Digital Signature', 'Position / Qualification', 'Date'],
});

export const DETAILS_SECTIONS: readonly SkeletonSection[] = [
  fields(
    'Details of the Contractor',
    ['Registration Number', 'Branch Number', 'Trading Title', 'Business Address', 'Postcode', 'Telephone Number'],
    'Company information from your profile settings',
  ),
  fields(
    'Details of the Client',
    ['Select Client', 'Contractor Reference Number (CRN)', 'Client Name', 'Client Address', 'Postcode', 'Telephone Number'],
    'Select or manage client information',
  ),
  fields(
    'Details of the Installation',
    [
      'Assigned Inspector',
      'Report Status',
      'Scheduled Inspection Date',
      'Property Occupier',
      'UPRN',
      'Installation Address',
      'City / Town',
      'Postcode',
      'Site Contact Number',
    ],
    'Site information and assignment details',
  ),
];

const SUPPLY_SECTIONS = [
  fields('Supply Characteristics and Earthing Arrangements', [
    'System type and earthing',
    'Supply protective device',
    'BS (EN)',
    'Type',
    'Rated current (A)',
    'Nominal voltage (V)',
    'Nominal frequency (Hz)',
    'External earth fault loop impedance (Ω)',
    'Prospective fault current (kA)',
  ]),
  fields('Particulars of Installation', [
    'Maximum demand',
    'Earthing conductor',
    'Main protective bonding',
    'Earth electrode',
    'Main switch location',
    'Main switch type',
    'Rated current (A)',
  ]),
];

const CIRCUIT_SCHEDULE_SECTIONS = [
  fields('Distribution Board (DB) Details', [
    'DB Designation',
    'Location of DB',
    'Z at DB (Ω)',
    'Fault Current at DB (kA)',
    'Supply Polarity',
    'Phase Sequence',
    'SPD Type',
    'Operating Time',
  ]),
  table('Schedule of Circuit Details & Test Results', ['Circuit', 'Description', 'Protective Device', 'Rating (A)', 'Zs (Ω)', 'RCD (ms)']),
  declaration('Additional Test Details & Signatory'),
];

function eicrScheduleSections(): SkeletonSection[] {
  return EICR_INSPECTION_SCHEDULE.map((section) =>
    checklist(
      section.title,
      section.items.flatMap((item) => (isScheduleSubheading(item) ? [item.title, ...item.subItems.map((s) => s.text)] : [item.text])),
      section.description,
    ),
  );
}

function eicOrCoc(type: 'EIC' | 'COC', step: number): SkeletonPlan {
  switch (step) {
    case 2:
      return {detailsFirst: false, sections: ['Design', 'Construction', 'Inspection and Testing', 'Qualified Supervisor Review'].map(declaration)};
    case 3:
      return {
        detailsFirst: false,
        sections: [
          ...SUPPLY_SECTIONS,
          checklist('Schedule of Items Inspected', [
            'Protection against electric shock',
            'Protective conductors',
            'Selection and erection of equipment',
            'Identification and notices',
          ]),
        ],
      };
    case 4:
      return {detailsFirst: false, sections: CIRCUIT_SCHEDULE_SECTIONS};
    default:
      return {
        detailsFirst: true,
        sections: [
          fields('Details of the Electrical Work', ['*Description and extent of the installation covered by this certificate', 'Date of completion']),
          ...(type === 'EIC' ? [fields('Comments on the Existing Installation', ['*Comments on the existing installation'])] : []),
          declaration(type === 'COC' ? 'Declaration of Construction' : 'Declaration — Single Person Responsibility'),
        ],
      };
  }
}

const SINGLE_PAGE: Readonly<Record<string, readonly SkeletonSection[]>> = {
  'Minor Works': [
    fields('Description of the Minor Works', ['*Description of the minor works', 'Date of completion', 'Location of work']),
    fields('Circuit Details', ['Circuit designation', 'Type of wiring', 'Protective device', 'Rating (A)']),
    fields('Test Results', ['Continuity (Ω)', 'Insulation resistance (MΩ)', 'Polarity', 'Earth fault loop impedance (Ω)', 'RCD operating time (ms)']),
    declaration('Declaration'),
  ],
  'Solar Array Test': [
    fields('Solar System Details', ['System reference', 'Array location', 'Inverter manufacturer', 'Inverter model', 'Rated output (kW)']),
    table('Solar Array Schedule', ['Array', 'String', 'Voltage (V)', 'Current (A)', 'Insulation (MΩ)']),
    declaration('Declaration'),
  ],
  'Fire Alarm': [
    fields('Part 2: Details of the Fire Detection and Fire Alarm System', ['System description', 'Extent of installation', 'Installation date']),
    fields('Part 3: System Grade and Category', ['System grade', 'Category', 'Coverage']),
    fields('Part 4: Commissioning', ['Commissioning date', 'Test equipment', 'Test results']),
    declaration('Part 6: Declaration'),
  ],
  'PAT Testing': [
    fields('Test Details', ['Test date', 'Next inspection date', 'Test instrument', 'Serial number']),
    table('Appliance Schedule', ['Asset', 'Description', 'Location', 'Class', 'Test Result']),
    declaration('Declaration'),
  ],
  'Danger Notice': [
    fields('Danger Details', ['*Details of the dangerous condition', '*Action taken', 'Date identified', 'Location of danger']),
    fields('Recipient Acknowledgement', ['Recipient name', 'Date', 'Acknowledgement']),
    declaration('Issued by'),
  ],
  'Emergency Lighting Logbook': [
    fields('System details', ['System description', 'System category', 'Duration (hours)', 'Responsible person']),
    table('Lighting register', ['Asset', 'Location', 'Fitting type', 'Duration', 'Result']),
    fields('Visit details', ['Test type', 'Test date', 'Engineer']),
    declaration('Declaration'),
  ],
  'EL Test': [
    fields('Part 2: Details of the Emergency Lighting System Installation', ['*Description of installation', 'Date of inspection', 'System duration']),
    fields('Part 3: Certificate of Inspection and Testing', ['Inspector name', 'Inspection date']),
    fields('Part 6: Next Inspection', ['Next inspection date', 'Recommended interval']),
    table('Inspection Results', ['Item', 'Location', 'Result', 'Comments']),
    declaration('Declaration'),
  ],
  'EL Install': [
    fields('Details of the Emergency Lighting Installation', ['System description', 'Category', 'Duration (hours)', 'Installation date']),
    fields('Design Declaration', ['Designer name', 'Signature', 'Date']),
    fields('Construction Declaration', ['Installer name', 'Signature', 'Date']),
    table('Schedule of Inspection', ['Item', 'Description', 'Outcome']),
    declaration('Verification Declaration'),
  ],
  'Ventilation Test': [
    fields('Part 1: System details and installation', [
      'System classification',
      'Details of the work covered by this certificate',
      'Manufacturer',
      'Model',
      'Serial number',
      'Fan location',
    ]),
    checklist('Inspection checklist', ['Installation and ductwork', 'Airflow and controls', 'Commissioning checks']),
    table('Airflow measurements', ['Room reference', 'Measured extract rate (l/s)', 'Design extract rate (l/s)']),
    declaration('Contractor / Inspector Declaration'),
  ],
};

export function certificateSkeletonPlan(type: string, step = 1): SkeletonPlan {
  if (type === 'EICR') {
    switch (step) {
      case 2:
        return {
          detailsFirst: false,
          sections: [
            {
              title: 'Observations and Recommendations',
              description: 'Defects and recommendations recorded in the Inspection Schedule.',
              kind: 'observations',
              fields: [],
            },
            checklist('Summary of Remedial Actions', ['Critical (C1)', 'Urgent (C2)', 'Improvements (C3)', 'Investigation (FI)', 'Overall assessment']),
          ],
        };
      case 3:
        return {
          detailsFirst: false,
          sections: [
            fields('PART 6: DETAILS AND LIMITATIONS', [
              'BS 7671:2018 Amended to (Date)',
              'Agreed with (Print Name)',
              '*Details of the electrical installation covered by this report',
              'Agreed limitations',
              'Operational limitations',
            ]),
            ...SUPPLY_SECTIONS,
          ],
        };
      case 4:
        return {detailsFirst: false, sections: [...eicrScheduleSections(), declaration('Schedule of Items Inspected by:')]};
      case 5:
        return {detailsFirst: false, sections: CIRCUIT_SCHEDULE_SECTIONS};
      default:
        return {
          detailsFirst: true,
          sections: [
            fields('Part 2: Purpose of the Report', [
              'Purpose for which this report is required',
              'Date(s) of inspection',
              'Records available',
              'Previous report',
            ]),
            fields('Part 3: Summary of the Condition of the Installation', [
              '*General Condition of Installation',
              'Premises type',
              'Estimated Age of Installation',
              'Overall Assessment',
            ]),
            declaration('Part 4: Declaration'),
          ],
        };
    }
  }
  if (type === 'EIC' || type === 'COC') return eicOrCoc(type, step);
  if (type === 'EV Charger') {
    return step === 2
      ? {
          detailsFirst: false,
          sections: [
            fields('Testing and Commissioning', [
              'Continuity (Ω)',
              'Insulation resistance (MΩ)',
              'Earth fault loop impedance (Ω)',
              'RCD operating time (ms)',
              'Functional test',
            ]),
            declaration('Declaration'),
          ],
        }
      : {
          detailsFirst: true,
          sections: [
            fields('Installation Details', [
              'Associated EIC / Minor Works serial',
              'Description and extent of work',
              'EV charger manufacturer',
              'Model',
              'Serial number',
            ]),
            fields('Protection', ['Protective device', 'RCD type', 'Rated current (A)', 'Earthing arrangement']),
          ],
        };
  }
  return {detailsFirst: true, sections: SINGLE_PAGE[type] ?? []};
}
