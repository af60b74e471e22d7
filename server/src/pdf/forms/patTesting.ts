// The portable appliance test report, after the record of the IET Code of Practice for
// In-service Inspection and Testing of Electrical Equipment: portrait pages for the parties,
// the test details, the count per building and the declaration; then the landscape register,
// one table per building under its name, its two heading rows repeated on every page.
// Appliance photos stay in the report and are not printed.
import {PAT_DECLARATION_CONFIRMATION, PAT_DECLARATION_PARAGRAPHS} from '../../../../web/certificates/pat/applianceRows.ts';
import {brandHeader, document, footer, isObject, LABEL_FILL, objectAt, type FormContext, type JsonObject} from './common.ts';
import {eicrPartFields} from './eicrWording.ts';
import type {Cell, LayoutDocument, LayoutNode} from './layout.ts';
import {fieldTable, keptPart, paragraph, part, printed, RULE_COLOUR, scheduleTable, signatoryBlock, subHeading, type ScheduleColumn} from './pieces.ts';

export const PAT_REPORT_TITLE = 'Portable Appliance Test Report';
export const PAT_DEFAULT_MACHINE_TYPE = 'Portable Appliance Tester';

interface Building {
  name: string;
  rows: JsonObject[];
}

const listOf = (value: unknown): JsonObject[] => (Array.isArray(value) ? value.filter(isObject) : []);
const textOf = (value: unknown): string => (typeof value === 'string' ? value.trim() : '');

/**
 * The building tables as they print. A payload without tables (an older client) prints its
 * appliance list as one table, so no row it holds is left off.
 */
export function buildingsOf(payload: JsonObject): Building[] {
  const tables = listOf(payload.applianceTables);
  if (tables.length === 0) return [{name: 'Building 1', rows: listOf(payload.appliances)}];
  return tables.map((table, i) => ({name: textOf(table.name) || `Building ${i + 1}`, rows: listOf(table.rows)}));
}

/** A result as recorded: "PASS", "FAIL", or anything else (nothing, "N/A", an imported text). */
const resultOf = (value: unknown) => textOf(value).toUpperCase();

/** Appliances, passes, failures and those with no overall result (rows imported without one). */
export function buildingCounts(rows: readonly JsonObject[]) {
  const results = rows.map((row) => resultOf(row.overallStatus));
  const passed = results.filter((r) => r === 'PASS').length;
  const failed = results.filter((r) => r === 'FAIL').length;
  return {appliances: rows.length, passed, failed, notRecorded: rows.length - passed - failed};
}

function parties(part1: JsonObject): LayoutNode {
  const block = (title: string, key: 'contractorDetails' | 'clientDetails' | 'installationDetails') => [
    subHeading(title),
    fieldTable(eicrPartFields(key, objectAt(part1, key), {complete: true})),
  ];
  return keptPart('Contractor, client and site', [
    ...block('Contractor', 'contractorDetails'),
    ...block('Client', 'clientDetails'),
    ...block('Site', 'installationDetails'),
  ]);
}

function testDetails(details: JsonObject): LayoutNode {
  const instrument = objectAt(details, 'testInstrument');
  const machineType = textOf(details.machineType) || textOf(instrument.instrumentType) || PAT_DEFAULT_MACHINE_TYPE;
  return keptPart('Test details', [
    fieldTable([
      ['Test date', printed(details.testDate)],
      ['Next inspection date', printed(details.nextInspectionDate)],
      ['Tester type', machineType],
      ['Tester make', printed(instrument.manufacturer)],
      ['Tester model', printed(instrument.model)],
      ['Tester S/N', printed(instrument.serialNo)],
    ]),
    subHeading('Scope and limitations'),
    paragraph(printed(details.scopeLimitations) || 'None recorded.'),
    subHeading('Tester notes'),
    paragraph(printed(details.testerNotes) || 'None recorded.'),
  ]);
}

function summary(buildings: readonly Building[]): LayoutNode {
  const headings = ['Building', 'Appliances', 'Passed', 'Failed', 'Not recorded'];
  const rowOf = (name: string, c: ReturnType<typeof buildingCounts>): Cell[] => [
    name,
    ...[c.appliances, c.passed, c.failed, c.notRecorded].map((n): Cell => ({text: String(n), align: 'center'})),
  ];
  const all = buildingCounts(buildings.flatMap((b) => b.rows));
  return keptPart('Summary by building', [
    {
      type: 'table',
      columns: [4, 2, 2, 2, 2],
      size: 8,
      ruleColor: RULE_COLOUR,
      header: [{fill: LABEL_FILL, bold: true, cells: headings.map((text, i): Cell => ({text, align: i ? 'center' : 'left'}))}],
      rows: [
        ...buildings.map((b) => rowOf(b.name, buildingCounts(b.rows))),
        ...(buildings.length > 1 ? [{bold: true, cells: rowOf('All buildings', all)}] : []),
      ],
    },
  ]);
}

function declaration(values: JsonObject, context: FormContext, images: Record<string, string>): LayoutNode {
  const signatory = (title: string, role: 'tester' | 'reviewer') =>
    signatoryBlock(
      {
        title,
        name: values[`${role}Name`],
        position: values[`${role}Position`],
        signature: values[`${role}Signature`],
        date: values[`${role}Date`],
        image: context.signatures.get(`declaration.${role}`),
        id: `declaration.${role}`,
      },
      images,
    );
  return keptPart('Declaration', [
    ...PAT_DECLARATION_PARAGRAPHS.map((text) => paragraph(text, 8)),
    {
      type: 'row',
      gap: 4,
      columns: [
        {width: 1, children: [{type: 'tick', value: values.confirmation === true, size: 9, box: true}]},
        {width: 30, children: [{type: 'text', text: PAT_DECLARATION_CONFIRMATION, size: 8}]},
      ],
    },
    signatory('Tester', 'tester'),
    signatory('Reviewer', 'reviewer'),
  ]);
}

type Numbered = {n: number; row: JsonObject};

/** A result cell: printed as recorded, a failure in bold so it stands out on a long register. */
const result =
  (key: string) =>
  (r: Numbered): Cell => {
    const text = printed(r.row[key]);
    return {text, align: 'center', ...(resultOf(text) === 'FAIL' ? {bold: true} : {})};
  };

const REGISTER_COLUMNS: ScheduleColumn<Numbered>[] = [
  {title: 'No.', group: 'Appliance details', width: 3, cell: (r) => ({text: String(r.n), align: 'center'})},
  {title: 'Name', group: 'Appliance details', width: 14, cell: (r) => printed(r.row.description)},
  {title: 'Number ID', group: 'Appliance details', width: 8, cell: (r) => printed(r.row.applianceId)},
  {title: 'Class', group: 'Appliance details', width: 4, cell: (r) => ({text: printed(r.row.applianceClass), align: 'center'})},
  {title: 'Test date', group: 'Appliance details', width: 7, cell: (r) => printed(r.row.testDate)},
  {title: 'Visual', group: 'Inspection', width: 5, cell: result('visual')},
  {title: 'Polarity', group: 'Inspection', width: 5, cell: result('polarity')},
  {title: 'Earth continuity (Ω)', group: 'Electrical test results', width: 6, cell: (r) => printed(r.row.earthContinuityOhms)},
  {title: 'Insulation (MΩ)', group: 'Electrical test results', width: 6, cell: (r) => printed(r.row.insulationMOhms)},
  {title: 'Load (kVA)', group: 'Electrical test results', width: 5, cell: (r) => printed(r.row.loadKva)},
  {title: 'Leakage (mA)', group: 'Electrical test results', width: 5, cell: (r) => printed(r.row.leakageMa)},
  {title: 'Overall status', group: 'Outcome', width: 6, cell: result('overallStatus')},
  {title: 'Comments', group: 'Outcome', width: 16, cell: (r) => printed(r.row.comments)},
];

function register(buildings: readonly Building[]): LayoutNode[] {
  return buildings.flatMap((building, i) => [
    ...(i ? [{type: 'space', height: 8} as LayoutNode] : []),
    ...part(building.name, [
      scheduleTable(
        REGISTER_COLUMNS,
        building.rows.map((row, n) => ({n: n + 1, row})),
        'No appliances are recorded for this building.',
        7.5,
      ),
    ]),
  ]);
}

/** The PAT report from its print payload. */
export function patTestingForm(payload: JsonObject, context: FormContext): LayoutDocument {
  const images: Record<string, string> = {};
  const details = objectAt(payload, 'details');
  const serial = printed(details.serialNumber);
  const buildings = buildingsOf(payload);
  const pageFooter = footer(details);
  return document(`PAT report ${serial}`.trim(), images, [
    {
      footer: pageFooter,
      content: [
        brandHeader(PAT_REPORT_TITLE, serial ? `Serial number ${serial}` : '', context, images),
        parties(objectAt(payload, 'part1')),
        testDetails(objectAt(payload, 'testDetails')),
        summary(buildings),
        declaration(objectAt(payload, 'declaration'), context, images),
      ],
    },
    {orientation: 'landscape', margin: [24, 20, 32, 20], footer: pageFooter, content: register(buildings)},
  ]);
}
