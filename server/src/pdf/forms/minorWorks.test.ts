import {describe, expect, it} from 'vitest';
import {mapMinorWorksToPrintData} from '../../../../web/output/printData.ts';
import type {FormContext, JsonObject} from './common.ts';
import type {Cell, LayoutNode, TableRow} from './layout.ts';
import {minorWorksForm} from './minorWorks.ts';

const context: FormContext = {company: null, whiteLabel: false, logo: null, signatures: new Map()};

const cellText = (cell: Cell): string => (typeof cell === 'string' ? cell : (cell.text ?? (cell.runs ?? []).map((r) => r.text).join('')));

/** Every table row of a layout as its cells' texts, depth first. */
function rows(node: unknown, out: string[][] = []): string[][] {
  if (Array.isArray(node)) node.forEach((child) => rows(child, out));
  else if (node && typeof node === 'object') {
    const value = node as LayoutNode;
    if (value.type === 'table')
      for (const row of [...(value.header ?? []), ...value.rows]) out.push((Array.isArray(row) ? row : (row as Exclude<TableRow, Cell[]>).cells).map(cellText));
    for (const child of Object.values(node)) if (child && typeof child === 'object') rows(child, out);
  }
  return out;
}

/** The cells after a row's label, for the first row that carries it. */
const row = (layout: unknown, label: string) =>
  rows(layout)
    .find((r) => r[0] === label)
    ?.slice(1);

describe('minor works form from a remedial draft', () => {
  // A draft raised from an EICR: the older single-circuit form, the EICR's flags as text.
  const draft = {
    certificateRevision: 'AM4',
    part2_details: {
      descriptionOfWork: '[C2] No RCD protection for sockets',
      protectiveConductors: {earthingConductor: 'true', bondingWater: 'false', bondingGas: 'N/A'},
      circuitDetails: {dbReference: 'DB1', dbLocation: 'Hall', circuitDescription: 'Kitchen sockets', csaLiveMm2: '2.5'},
      testResults: {
        polaritySatisfactory: 'true',
        functionality: {rcdTestButton: 'false', afddTestButton: 'N/A'},
        testInstruments: {multifunction: 'MFT-1', other: 'IR-2'},
      },
    },
    part3_declaration: {},
  };
  const layout = minorWorksForm(mapMinorWorksToPrintData(draft) as JsonObject, context);

  it('prints the one older circuit, its board and the instruments the EICR named', () => {
    expect(row(layout, 'Item')).toEqual(['Circuit 1', '', '']);
    expect(row(layout, 'Description and reference number')).toEqual(['Kitchen sockets', '', '']);
    expect(row(layout, 'Live conductor csa (mm²)')).toEqual(['2.5', '', '']);
    expect(rows(layout).find((r) => r[0] === 'Distribution board / consumer unit reference')).toEqual([
      'Distribution board / consumer unit reference',
      'DB1',
      'Location and type',
      'Hall',
    ]);
    // An AM4 certificate whose instruments came in under the AM3 keys prints them under the AM4 labels.
    expect(row(layout, 'Multifunction tester serial no.')).toEqual(['MFT-1']);
    expect(row(layout, 'Other serial no(s).')).toEqual(['IR-2']);
  });

  it.each([
    ['Polarity satisfactory', ['✓', '', '']],
    ['RCD test button', ['✗', '', '']],
    ['AFDD test button', ['N/A', '', '']],
    ['SPD functionality', ['', '', '']],
    ['Earthing conductor', ['✓', 'Main protective bonding: water', '✗']],
    ['Main protective bonding: gas', ['N/A', 'Main protective bonding: oil', '']],
  ])('reads the text flags as marks: %s', (label, cells) => {
    expect(row(layout, label)).toEqual(cells);
  });

  it('prints the shown defaults blank: nothing was stored', () => {
    expect(row(layout, 'BS 7671: 2018, as amended to')).toEqual(['']);
    expect(row(layout, 'Details of permitted exceptions (Regulation 411.3.3)')).toEqual(['']);
    expect(JSON.stringify(layout)).not.toMatch(/"(None|2022)"/);
  });
});
