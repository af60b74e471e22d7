// What the minor works, EV charger, solar array and danger notice forms share: the details
// of contractor, client and installation, the outcome marks of a quick status, the column
// table of a per-circuit or per-array schedule and a labelled passage of free text that
// runs on over pages rather than being cut.
import {LABEL_FILL, objectAt, type FormContext, type JsonObject} from './common.ts';
import {eicrPartFields} from './eicrWording.ts';
import type {Cell, LayoutNode, TableRow} from './layout.ts';
import {fieldTable, GROUP_FILL, keptPart, paragraph, printed, RULE_COLOUR, signatoryBlock, subHeading} from './pieces.ts';

export interface FormPrinting {
  context: FormContext;
  images: Record<string, string>;
}

/**
 * A recorded outcome as the model forms mark it: a pass or yes ✓, a fail or no ✗, not
 * applicable N/A, and nothing recorded blank. Remedial drafts hold "true" and "false" as text.
 */
export function outcome(value: unknown): string {
  if (value === true || value === 'true' || value === 'Yes' || value === 'Satisfactory') return '✓';
  if (value === false || value === 'false' || value === 'No' || value === 'Unsatisfactory') return '✗';
  return printed(value);
}

/** A time of day as HH:mm (a time input may carry seconds). */
export function timeOfDay(value: unknown): string {
  const text = printed(value);
  const match = /^(\d{1,2}):(\d{2})(?::\d{2}(?:\.\d+)?)?$/.exec(text.trim());
  return match ? `${match[1]!.padStart(2, '0')}:${match[2]}` : text;
}

function fieldsOrNote(fields: [string, string][]): LayoutNode {
  return fields.length ? fieldTable(fields, 2) : paragraph('Not recorded.');
}

/** Contractor, client and installation as the shared details sections hold them. */
export function detailsPart(title: string, part1: JsonObject, size?: number): LayoutNode {
  const table = (key: 'contractorDetails' | 'clientDetails' | 'installationDetails') => {
    const node = fieldsOrNote(eicrPartFields(key, objectAt(part1, key), {complete: true}));
    return size && node.type === 'table' ? {...node, size} : node;
  };
  return keptPart(title, [
    subHeading('Contractor'),
    table('contractorDetails'),
    subHeading('Client'),
    table('clientDetails'),
    subHeading('Installation'),
    table('installationDetails'),
  ]);
}

/**
 * A labelled passage of free text. Its text is a paragraph of its own, so a long entry runs on
 * to the next page line by line and is never cut off at the foot of a box.
 */
export function passage(label: string, value: unknown, size = 8): LayoutNode[] {
  const text = printed(value);
  return [
    {type: 'text', text: label, bold: true, size, keepWithNext: true},
    {type: 'block', border: 0.5, borderColor: RULE_COLOUR, padding: 4, minHeight: 14, children: [{type: 'text', text, size}]},
  ];
}

/** A row of a column table: its label and one cell per column. */
export interface ColumnRow<Entry> {
  label: string;
  cell: (entry: Entry) => string;
  /** A group heading row printed above this row. */
  group?: string;
}

/**
 * One row per item and one column per entry (circuit, array), `perTable` entries to a table;
 * every table repeats the item column, and each moves to a new page whole when it does not fit.
 */
export function columnTables<Entry>(
  rows: readonly ColumnRow<Entry>[],
  entries: readonly Entry[],
  heading: (entry: Entry, index: number) => string,
  {perTable, itemWidth = 5, size = 7.5}: {perTable: number; itemWidth?: number; size?: number},
): LayoutNode[] {
  const tables: LayoutNode[] = [];
  for (let start = 0; start < Math.max(entries.length, 1); start += perTable) {
    const chunk = entries.slice(start, start + perTable);
    const body: TableRow[] = [];
    for (const row of rows) {
      if (row.group) body.push({fill: GROUP_FILL, bold: true, cells: [{text: row.group, colspan: perTable + 1}]});
      const cells: Cell[] = [{text: row.label, fill: LABEL_FILL, bold: true}];
      for (let i = 0; i < perTable; i++) cells.push({text: chunk[i] === undefined ? '' : row.cell(chunk[i]!), align: 'center'});
      body.push(cells);
    }
    tables.push({
      type: 'block',
      keepTogether: true,
      children: [
        {
          type: 'table',
          columns: [itemWidth, ...Array.from({length: perTable}, () => 2)],
          size,
          padding: [1.5, 2, 1.5, 2],
          ruleColor: RULE_COLOUR,
          header: [
            {
              fill: LABEL_FILL,
              bold: true,
              cells: ['Item', ...Array.from({length: perTable}, (_, i) => (chunk[i] === undefined ? '' : heading(chunk[i]!, start + i)))],
            },
          ],
          rows: body,
        },
      ],
    });
  }
  return tables;
}

/** A signer's block on these forms; a stored image prints only where the server confirmed the signer. */
export function signer(
  p: FormPrinting,
  path: string,
  title: string,
  fields: {name: unknown; signature: unknown; date: unknown; position?: unknown},
  withPosition = true,
): LayoutNode {
  return signatoryBlock(
    {
      title,
      name: fields.name,
      position: fields.position,
      withPosition,
      signature: fields.signature,
      date: fields.date,
      image: p.context.signatures.get(path),
      id: path,
    },
    p.images,
  );
}
