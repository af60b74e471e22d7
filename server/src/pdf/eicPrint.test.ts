// The EIC and its Scottish variant, the COC, as they print: the layout drawn by the real
// renderer and read back with poppler.
import {afterAll, beforeAll, describe, expect, it} from 'vitest';
import type {FormContext, JsonObject} from './forms/common.ts';
import {LABEL_FILL} from './forms/common.ts';
import {eicForm} from './forms/eic.ts';
import {declarationTexts, eicPartOrder, type EicKind} from './forms/eicWording.ts';
import {eicPayload} from './fixtures.ts';
import type {RenderPool} from './pool.ts';
import {compareWithGolden, pageImages, readPdf, startRenderer, UPDATE_GOLDEN, type PrintedPdf} from './printTestKit.ts';

const context: FormContext = {company: null, whiteLabel: false, logo: null, signatures: new Map()};
const flat = (text: string) => text.replace(/\s+/g, ' ');
/** Text with its spacing gone, so a text wrapped at a slash or hyphen still reads whole. */
const squash = (text: string) => text.replace(/\s+/g, '');
const KINDS: EicKind[] = ['EIC', 'COC'];
const SERIAL: Record<EicKind, string> = {EIC: '26351-E1', COC: '26351-C0'};

let pool: RenderPool;
const printed = new Map<EicKind, PrintedPdf>();

/** The label cells of every field table of a layout, table by table. */
function labelsByTable(node: unknown, out: string[][] = []): string[][] {
  if (Array.isArray(node)) node.forEach((child) => labelsByTable(child, out));
  else if (node && typeof node === 'object') {
    const value = node as {type?: string; rows?: unknown[]};
    if (value.type === 'table' && Array.isArray(value.rows)) {
      const labels = value.rows.flatMap((row) =>
        (Array.isArray(row) ? row : [])
          .filter((cell): cell is {text: string} => typeof cell === 'object' && cell?.fill === LABEL_FILL && cell.bold === true)
          .map((cell) => cell.text),
      );
      if (labels.length) out.push(labels.filter(Boolean));
    }
    for (const child of Object.values(node)) if (child && typeof child === 'object') labelsByTable(child, out);
  }
  return out;
}

beforeAll(async () => {
  pool = startRenderer();
  for (const kind of KINDS) printed.set(kind, readPdf(await pool.render(eicForm(eicPayload(kind) as JsonObject, context)), `${kind.toLowerCase()}-form`));
});
afterAll(() => pool.close());

describe.each(KINDS)('the %s as printed', (kind) => {
  it('prints every part in the order of the model certificate, the declarations, the guidance, and the footer on every page', () => {
    const pdf = printed.get(kind)!;
    const text = flat(pdf.pages.join('\n'));
    const order = eicPartOrder(kind);
    const at = order.map((title) => text.indexOf(title));
    expect(Object.fromEntries(order.map((title, i) => [title, at[i]! >= 0]))).toEqual(Object.fromEntries(order.map((title) => [title, true])));
    expect(at).toEqual([...at].sort((a, b) => a - b));
    const texts = declarationTexts('2024', true);
    for (const declaration of [texts.design, texts.construction, texts.inspection]) expect(squash(text)).toContain(squash(declaration));
    if (kind === 'COC') {
      expect(squash(text)).toContain(squash(texts.approvedCertifier));
      expect(squash(text)).toContain(squash(texts.certificationCoordinator));
      expect(text).toContain('Certificate of Construction (Scotland)');
      expect(text).not.toContain('Part 4B');
    } else {
      expect(text).toContain('Electrical Installation Certificate');
      expect(text).toContain('Existing lighting circuits have no cpc at two switches');
    }
    expect(flat(pdf.pages.at(-1)!)).toContain(order.at(-1));
    pdf.pages.forEach((page, i) => {
      for (const part of [`Serial number ${SERIAL[kind]}`, 'Lock reference LOCK-5522', `Page ${i + 1} of ${pdf.pages.length}`]) expect(page).toContain(part);
    });
    for (const [name, date] of [
      ['DANA DESIGNER', '30/11/2026'],
      ['CONOR BUILDER', '01/12/2026'],
      ['SAM INSPECTOR', '02/12/2026'],
      ['QUINN REVIEWER', '05/12/2026'],
    ]) {
      expect(pdf.laidOut.join('\n')).toMatch(new RegExp(`Name +${name} +Date +${date}\\n`));
    }
  });

  it('prints dates as dd/mm/yyyy, each label once in its block, the supply and inspection tables whole, and the client', () => {
    const pdf = printed.get(kind)!;
    const text = pdf.pages.join('\n');
    for (const date of ['30/11/2026', '30/11/2031']) expect(text).toContain(date);
    expect(text).not.toMatch(/\d{4}-\d{2}-\d{2}/);
    for (const labels of labelsByTable(eicForm(eicPayload(kind) as JsonObject, context))) expect(labels).toEqual([...new Set(labels)]);
    const laidOut = pdf.laidOut.join('\n');
    // The contractor block holds the number the lock records under two keys once.
    const details = flat(text.slice(0, text.indexOf('Client')));
    expect(details.match(/Registration number/g)).toHaveLength(1);
    expect(details.match(/REG-123/g)).toHaveLength(1);
    expect(flat(text)).toContain('Jane Client');
    // Every item of the schedule of inspections, N/A only where the user chose it.
    expect(laidOut).toMatch(/1 Condition of consumer's intake equipment \(visual inspection only\) +✓/);
    expect(laidOut).toMatch(/2 Parallel or switched alternative sources of supply +N\/A/);
    expect(laidOut).toMatch(/14 Prosumer's low voltage installation\(s\) +✓/);
    expect(text.match(/N\/A/g)?.length).toBe(2 + 3); // two items, and the "(N/A)" of the three declaration texts
    for (const label of ['Prospective fault current, Ipf (kA)', 'External earth fault loop impedance, Ze (Ω)', 'RCD (if main switch): Type'])
      expect(flat(text)).toContain(label);
  });

  it('prints every circuit with its values, blank where nothing was tested, ✓ for a recorded pass, and RCD times unjudged', () => {
    const laidOut = printed.get(kind)!.laidOut.join('\n');
    for (const heading of ['Ipf (kA)', 'Zdb (Ω)', 'Zs (Ω)', 'R1+R2 (Ω)', 'IΔn (mA)']) expect(laidOut).toContain(heading);
    expect(laidOut).not.toMatch(/✗|obs\./);
    const rows = laidOut.split('\n').filter((line) => /^\s*\d+\s+DB\d+ circuit \d+/.test(line));
    expect(rows).toHaveLength(16);
    for (const row of rows) {
      const c = Number(/^\s*(\d+)/.exec(row)![1]) - 1;
      const rcd = c === 3 ? '' : ' +✓';
      const afdd = c === 1 ? ' +✓' : '';
      expect(row, row).toMatch(
        new RegExp(
          `A +C +${4 + (c % 6)} +${c % 4 === 0 ? '2\\.5' : '1\\.5'} +1\\.5 +0\\.4 +60898 +B +${c % 4 === 0 ? 32 : 6} +6 +1\\.37 +61009 +A +40 +30 +0\\.31 +0\\.31 +0\\.52 +0\\.${20 + c} +500 +>200 +${c === 5 ? '0\\.8' : '>200'} +✓ +${c === 4 ? '1\\.52' : '0\\.45'} +${c === 6 ? '320' : '18'}${rcd}${afdd}( |$)`,
        ),
      );
    }
    const layout = JSON.stringify(eicForm(eicPayload(kind) as JsonObject, context));
    // The slow RCD (320 ms) prints plain; the high Zs and the low insulation are marked.
    expect(layout).toContain('"320"');
    expect(layout).not.toMatch(/"text":"320","bold":true/);
    expect(layout).toMatch(/"text":"1.52","bold":true/);
  });

  it('looks as the committed reference pages do', () => {
    // Refresh the references after an intended layout change: npm run pdf:golden -w server
    const pdf = printed.get(kind)!;
    expect(compareWithGolden(kind.toLowerCase(), pageImages(pdf.file, `${kind.toLowerCase()}-form`, 40), 0.004)).toEqual([]);
    if (UPDATE_GOLDEN) console.log(`[golden] ${kind} reference pages refreshed`);
  });
});

it('an AM3 certificate names its own regulations and shows no AM4-only rows', () => {
  const payload = {...eicPayload('EIC'), certificateRevision: 'AM3'} as JsonObject;
  const layout = JSON.stringify(eicForm(payload, context));
  expect(layout).toContain('(Regulations 120.3, 133.5).');
  expect(layout).not.toContain('133.1.2');
  expect(layout).not.toContain('Design risk assessment page number(s)');
});
