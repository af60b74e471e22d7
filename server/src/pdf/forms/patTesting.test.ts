import {describe, expect, it} from 'vitest';
import {patTestingPayload} from '../fixtures.ts';
import type {Cell, LayoutNode, TableRow} from './layout.ts';
import {patTestingForm} from './patTesting.ts';

const context = {company: null, whiteLabel: false, logo: null, signatures: new Map()};

/** The register's rows of the first building, as cells. */
function registerRows(payload: Record<string, unknown>): Exclude<Cell, string>[][] {
  const landscape = patTestingForm(payload as never, context).sequences[1]!;
  const table = landscape.content.find((node): node is Extract<LayoutNode, {type: 'table'}> => node.type === 'table')!;
  return table.rows.map((row: TableRow) => (Array.isArray(row) ? row : row.cells).map((cell) => (typeof cell === 'string' ? {text: cell} : cell)));
}

describe('the PAT register', () => {
  it('prints a failure in bold, a pass plainly and an imported row as imported', () => {
    const rows = registerRows(patTestingPayload({appliances: 14, buildings: 1}));
    const cells = (n: number) => rows[n - 1]!.map((c) => [c.text ?? '', c.bold === true]);
    // Columns: No., Name, Number ID, Class, Test date, Visual, Polarity, 4 readings, Overall, Comments.
    expect(cells(1).slice(5, 7)).toEqual([
      ['PASS', false],
      ['PASS', false],
    ]);
    expect(cells(7)[11]).toEqual(['FAIL', true]);
    expect(cells(14)[6]).toEqual(['FAIL', true]);
    expect(cells(11).map(([text]) => text)).toEqual(['11', 'Imported desk fan', 'PAT0011', '', '30/11/2026', '', '', '', '', '', '', '', '']);
  });
});
