// Pieces the fire alarm, emergency lighting and ventilation certificates share: the details
// of contractor, client and installation, a row of tick boxes, an answer table, a table of
// repeated rows and a signatory block whose parts are stored as flat keys or as one object.
import {isObject, objectAt, type FormContext, type Json, type JsonObject} from './common.ts';
import {eicrPartFields} from './eicrWording.ts';
import type {Cell, LayoutNode, Run, TableRow} from './layout.ts';
import {fieldTable, labelledFields, paragraph, printed, RULE_COLOUR, signatoryBlock, subHeading} from './pieces.ts';
import {LABEL_FILL} from './common.ts';

export interface Printing {
  context: FormContext;
  images: Record<string, string>;
}

/** Contractor, client and installation, each under the labels every certificate uses. */
export function detailsOfParties(part1: JsonObject): LayoutNode[] {
  const block = (title: string, key: 'contractorDetails' | 'clientDetails' | 'installationDetails') => {
    const fields = eicrPartFields(key, objectAt(part1, key), {complete: true});
    return [subHeading(title), fields.length ? fieldTable(fields) : paragraph('Not recorded.')];
  };
  return [...block('Contractor', 'contractorDetails'), ...block('Client', 'clientDetails'), ...block('Installation', 'installationDetails')];
}

/** Keys that record who signed a block: never printed. */
const SIGNER_KEY = /signerUserId$/i;

/**
 * A part's fields under the form's labels, blank where nothing was entered, then any other
 * stored value under its own name, leaving out the keys other pieces print.
 */
export function partFields(labels: Readonly<Record<string, string>>, value: JsonObject, omit: readonly string[] = []): [string, string][] {
  const signerKeys = Object.keys(value).filter((key) => SIGNER_KEY.test(key));
  return labelledFields(labels, value, {complete: true, omit: [...omit, ...signerKeys]});
}

/** Labelled tick boxes in one row each: ✓ for a ticked box, blank otherwise. */
export function tickTable(labels: readonly [key: string, label: string][], value: JsonObject, pairsPerRow = 2): LayoutNode {
  return fieldTable(
    labels.map(([key, label]) => [label, printed(value[key])]),
    pairsPerRow,
    7.5,
    [5, 1],
  );
}

/** Choices printed side by side as "label [✓]": the grade and category brackets of a form. */
export function bracketRow(title: string, labels: readonly [key: string, label: string][], value: JsonObject): LayoutNode {
  const cells: Cell[] = [
    {text: title, fill: LABEL_FILL, bold: true},
    ...labels.map(([key, label]): Cell => `${label} [${printed(value[key]) === '✓' ? '✓' : ' '}]`),
  ];
  return {type: 'table', columns: [3, ...labels.map(() => 1.4)], size: 8, ruleColor: RULE_COLOUR, rows: [cells]};
}

/** Rows as stored, in order, leaving out those that hold nothing but their id. */
export function rowsWithContent(list: Json | undefined): JsonObject[] {
  return (Array.isArray(list) ? list.filter(isObject) : []).filter((row) =>
    Object.entries(row).some(([key, value]) => key !== 'id' && printed(value).trim() !== ''),
  );
}

/** A table of repeated rows with its headings; `empty` stands in for a list with none. */
export function rowTable(columns: readonly [key: string, title: string, width: number][], rows: readonly JsonObject[], empty: string): LayoutNode {
  return {
    type: 'table',
    columns: columns.map(([, , width]) => width),
    size: 7.5,
    ruleColor: RULE_COLOUR,
    header: [{fill: LABEL_FILL, bold: true, cells: columns.map(([, title]) => title)}],
    rows: rows.length ? rows.map((row): TableRow => columns.map(([key]) => printed(row[key]))) : [[{text: empty, colspan: columns.length}]],
  };
}

/** Wording with some words set in italics or bold, as the model forms print them. */
export function wording(runs: readonly (string | Run)[], size = 8): LayoutNode {
  return {type: 'text', size, keepTogether: true, runs: runs.map((run) => (typeof run === 'string' ? {text: run} : run))};
}

/**
 * A signatory whose name, signature, position and date are kept as `<prefix>Name` ... in the part
 * (or as name, signature ... in an object of its own when `prefix` is empty).
 */
export function signatory(title: string, value: JsonObject, prefix: string, id: string, p: Printing, withPosition = true): LayoutNode {
  const key = (name: string) => (prefix ? `${prefix}${name.charAt(0).toUpperCase()}${name.slice(1)}` : name);
  return signatoryBlock(
    {
      title,
      name: value[key('name')],
      position: value[key('position')],
      withPosition,
      signature: value[key('signature')],
      date: value[key('date')],
      image: p.context.signatures.get(id),
      id,
    },
    p.images,
  );
}
