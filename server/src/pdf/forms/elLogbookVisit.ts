// The emergency lighting logbook visit: the periodic inspection and test record of
// BS 5266-1. Portrait pages for the parties, the system, the visit, the summary and the
// declaration; landscape pages for the fitting-by-fitting results, the fittings left
// untested, and the faults and repairs. Fault and repair photos stay in the logbook and
// are not printed.
import {
  DECLARATION_TEXT,
  SYSTEM_DETAIL_FIELDS,
  VISIT_DETAIL_FIELDS,
  lightingOutcomeLabel,
  summariseResults,
} from '../../../../web/certificates/el-logbook/logbookRules.ts';
import {brandHeader, document, footer, isObject, LABEL_FILL, objectAt, show, type FormContext, type JsonObject} from './common.ts';
import {eicrPartFields} from './eicrWording.ts';
import type {Cell, LayoutDocument, LayoutNode} from './layout.ts';
import {fieldTable, keptPart, paragraph, part, printed, RULE_COLOUR, scheduleTable, signatoryBlock, subHeading, type ScheduleColumn} from './pieces.ts';

export const LOGBOOK_VISIT_TITLE = 'Emergency Lighting Logbook: Periodic Inspection and Test Record';
export const DRAFT_MARK = 'Draft: not issued';

const listOf = (value: unknown): JsonObject[] => (Array.isArray(value) ? value.filter(isObject) : []);
const text = (value: unknown): string => (typeof value === 'string' ? value : show(value));

function testKind(visit: JsonObject): string {
  return visit.testType === 'ANNUAL' ? 'Annual full-duration test' : 'Monthly function test';
}

function parties(part1: JsonObject): LayoutNode {
  const block = (title: string, key: 'contractorDetails' | 'clientDetails' | 'installationDetails') => {
    const fields = eicrPartFields(key, objectAt(part1, key), {complete: true});
    return [subHeading(title), fieldTable(fields)];
  };
  return keptPart('Contractor, client and premises', [
    ...block('Contractor', 'contractorDetails'),
    ...block('Client', 'clientDetails'),
    ...block('Premises', 'installationDetails'),
  ]);
}

function systemAndVisit(system: JsonObject, visit: JsonObject): LayoutNode[] {
  const systemFields = SYSTEM_DETAIL_FIELDS.map(({key, label}): [string, string] => [label, printed(system[key])]);
  const visitFields = VISIT_DETAIL_FIELDS.map(({key, label}): [string, string] => [
    label,
    key === 'systemMonitor' ? lightingOutcomeLabel(text(visit[key])) : printed(visit[key]),
  ]);
  return [keptPart('System details', [fieldTable(systemFields)]), keptPart('Visit details', [fieldTable([['Test type', testKind(visit)], ...visitFields])])];
}

function summary(results: JsonObject[]): LayoutNode {
  const counts = summariseResults(results as never);
  const cells: [string, number][] = [
    ['Total', counts.total],
    ['Passed', counts.passed],
    ['Failed', counts.failed],
    ['Not tested', counts.notTested],
    ['N/A', counts.na],
    ['Not recorded', counts.unrecorded],
  ];
  return keptPart('Summary', [
    {
      type: 'table',
      columns: cells.map(() => 1),
      size: 8.5,
      ruleColor: RULE_COLOUR,
      header: [{fill: LABEL_FILL, bold: true, cells: cells.map(([label]): Cell => ({text: label, align: 'center'}))}],
      rows: [cells.map(([, count]): Cell => ({text: String(count), align: 'center'}))],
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
    paragraph(DECLARATION_TEXT, 8),
    {
      type: 'row',
      gap: 4,
      columns: [
        {width: 1, children: [{type: 'tick', value: values.confirmation === true, size: 9, box: true}]},
        {width: 30, children: [{type: 'text', text: 'I confirm the declaration above.', size: 8}]},
      ],
    },
    signatory('Engineer declaration', 'tester'),
    signatory('Reviewer declaration', 'reviewer'),
  ]);
}

const snapshotOf = (result: JsonObject) => objectAt(result, 'asset_snapshot');
const detailsOf = (row: JsonObject) => objectAt(row, 'details');

function resultColumns(annual: boolean): ScheduleColumn<JsonObject>[] {
  const fitting = (title: string, key: string, width: number): ScheduleColumn<JsonObject> => ({
    title,
    group: 'Fitting',
    width,
    cell: (r) => printed(snapshotOf(r)[key]),
  });
  const check = (title: string, key: string, width: number): ScheduleColumn<JsonObject> => ({
    title,
    group: 'Test',
    width,
    cell: (r) => lightingOutcomeLabel(text(detailsOf(r)[key])),
  });
  return [
    fitting('Building / area', 'group', 9),
    fitting('Asset', 'assetNumber', 6),
    fitting('Location', 'location', 12),
    fitting('Type', 'fittingType', 8),
    fitting('Rated minutes', 'ratedDurationMinutes', 5),
    {...check('Result', 'outcome', 6), cell: (r) => ({text: lightingOutcomeLabel(text(detailsOf(r).outcome)), bold: true})},
    check('Emergency operation', 'functional', 6),
    check('Supply restored', 'supplyRestored', 6),
    ...(annual
      ? [check('Condition', 'visual', 6), {title: 'Elapsed minutes', group: 'Test', width: 5, cell: (r: JsonObject) => printed(detailsOf(r).elapsedMinutes)}]
      : []),
    {title: 'Reason', group: 'Remarks', width: 14, cell: (r) => printed(detailsOf(r).reason)},
    {title: 'Notes', group: 'Remarks', width: 12, cell: (r) => printed(snapshotOf(r).notes)},
  ];
}

/** A list under one row of column headings (repeated on every page it runs onto). */
function listTable(columns: readonly ScheduleColumn<JsonObject>[], rows: readonly JsonObject[], empty: string): LayoutNode {
  const table = scheduleTable(columns, rows, empty, 7.5);
  return table.type === 'table' ? {...table, header: table.header?.slice(1)} : table;
}

function notTested(results: JsonObject[]): LayoutNode[] {
  const left = results.filter((r) => {
    const outcome = text(detailsOf(r).outcome);
    return outcome === '' || outcome === 'NOT_TESTED';
  });
  const columns: ScheduleColumn<JsonObject>[] = [
    {title: 'Building / area', width: 9, cell: (r) => printed(snapshotOf(r).group)},
    {title: 'Asset', width: 6, cell: (r) => printed(snapshotOf(r).assetNumber)},
    {title: 'Location', width: 12, cell: (r) => printed(snapshotOf(r).location)},
    {title: 'Result', width: 6, cell: (r) => lightingOutcomeLabel(text(detailsOf(r).outcome))},
    {title: 'Reason', width: 24, cell: (r) => printed(detailsOf(r).reason)},
  ];
  return part('Fittings not tested', [listTable(columns, left, 'Every fitting of this visit has a recorded result.')]);
}

function faultsAndRepairs(results: JsonObject[], faults: JsonObject[], repairs: JsonObject[]): LayoutNode[] {
  const assetNumbers = new Map(results.map((r) => [text(r.assetId), text(snapshotOf(r).assetNumber)]));
  const assetOf = (row: JsonObject) => assetNumbers.get(text(row.assetId)) || text(row.assetId);
  const faultColumns: ScheduleColumn<JsonObject>[] = [
    {title: 'Asset', width: 6, cell: assetOf},
    {title: 'Failure date', width: 6, cell: (f) => printed(detailsOf(f).failureDate)},
    {title: 'Reason', width: 14, cell: (f) => printed(detailsOf(f).reason)},
    {title: 'Safeguarding action', width: 14, cell: (f) => printed(detailsOf(f).safeguards)},
    {title: 'Responsible person notified', width: 12, cell: (f) => printed(detailsOf(f).notification)},
    {title: 'Status', width: 8, cell: (f) => (text(f.closedAt) ? `Retested ${printed(f.closedAt)}` : {text: 'Open', bold: true})},
  ];
  const repairColumns: ScheduleColumn<JsonObject>[] = [
    {title: 'Asset', width: 6, cell: assetOf},
    {title: 'Repair date', width: 6, cell: (r) => printed(detailsOf(r).repairDate)},
    {title: 'Engineer', width: 9, cell: (r) => printed(detailsOf(r).engineer)},
    {title: 'Work carried out', width: 16, cell: (r) => printed(detailsOf(r).work)},
    {title: 'Parts replaced', width: 12, cell: (r) => printed(detailsOf(r).parts) || 'None recorded'},
    {title: 'Retest date', width: 6, cell: (r) => printed(detailsOf(r).retestDate) || 'Pending'},
    {title: 'Retest outcome', width: 6, cell: (r) => lightingOutcomeLabel(text(detailsOf(r).retestOutcome))},
  ];
  return [
    ...part('Faults', [listTable(faultColumns, faults, 'No faults are recorded for this visit.')]),
    {type: 'space', height: 6},
    ...part('Repairs and retests', [listTable(repairColumns, repairs, 'No repairs were logged during this visit.')]),
  ];
}

/** The visit's record from its print payload (the frozen issued snapshot, or the live visit). */
export function elLogbookVisitForm(payload: JsonObject, context: FormContext): LayoutDocument {
  const images: Record<string, string> = {};
  const details = objectAt(payload, 'details');
  const visit = objectAt(payload, 'visit');
  const results = listOf(payload.results);
  const serial = printed(details.serialNumber);
  const issued = text(details.lockReferenceNumber) !== '';
  const subtitle = [testKind(visit), serial ? `Serial number ${serial}` : '', issued ? '' : DRAFT_MARK].filter(Boolean).join(' · ');
  const pageFooter = footer(details);
  return document(`Emergency lighting visit ${serial}`.trim(), images, [
    {
      footer: pageFooter,
      content: [
        brandHeader(LOGBOOK_VISIT_TITLE, subtitle, context, images),
        parties(objectAt(payload, 'part1')),
        ...systemAndVisit(objectAt(payload, 'system'), visit),
        summary(results),
        declaration(objectAt(payload, 'declaration'), context, images),
      ],
    },
    {
      orientation: 'landscape',
      margin: [24, 20, 32, 20],
      footer: pageFooter,
      content: [
        ...part(`Results: ${testKind(visit).toLowerCase()}`, [
          scheduleTable(resultColumns(visit.testType === 'ANNUAL'), results, 'No fittings are recorded for this visit.', 7),
        ]),
        {type: 'space', height: 6},
        ...notTested(results),
        {type: 'space', height: 6},
        ...faultsAndRepairs(results, listOf(payload.faults), listOf(payload.repairs)),
      ],
    },
  ]);
}
