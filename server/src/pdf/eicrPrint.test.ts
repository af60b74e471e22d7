// The EICR as it prints: the layout drawn by the real renderer and read back with poppler.
import {afterAll, beforeAll, describe, expect, it} from 'vitest';
import type {FormContext, JsonObject} from './forms/common.ts';
import {eicrForm} from './forms/eicr.ts';
import {EICR_FIELD_LABELS, EICR_PART_TITLES} from './forms/eicrWording.ts';
import {eicrPayload} from './fixtures.ts';
import type {RenderPool} from './pool.ts';
import {compareWithGolden, pageImages, readPdf, startRenderer, UPDATE_GOLDEN, type PrintedPdf} from './printTestKit.ts';

const context: FormContext = {company: null, whiteLabel: false, logo: null, signatures: new Map()};
const flat = (text: string) => text.replace(/\s+/g, ' ');
/** Text with its spacing and hyphens gone, so a label wrapped in its cell still reads whole. */
const squash = (text: string) => text.replace(/[\s-]+/g, '');
const PART_TITLES = Object.values(EICR_PART_TITLES);
const FOOTER = /Serial number 26350-7K|Lock reference LOCK-4411|Page \d+ of \d+/;

let pool: RenderPool;
let printed: PrintedPdf;
let payload: JsonObject;

async function print(body: JsonObject, name: string): Promise<PrintedPdf> {
  return readPdf(await pool.render(eicrForm(body, context)), name);
}

/** The text of the document between one part heading and the next. */
function region(text: string, title: string): string {
  const start = text.indexOf(title);
  expect(start, title).toBeGreaterThanOrEqual(0);
  const next = PART_TITLES.map((t) => text.indexOf(t, start + title.length)).filter((i) => i > start);
  return text.slice(start, next.length ? Math.min(...next) : undefined);
}

beforeAll(async () => {
  pool = startRenderer();
  payload = eicrPayload({observations: 5}) as JsonObject;
  printed = await print(payload, 'eicr-form');
});
afterAll(() => pool.close());

describe('the EICR as printed', () => {
  it('prints every part in the order of the model report, the declaration, the guidance, and the footer on every page', () => {
    const text = flat(printed.pages.join('\n'));
    const at = PART_TITLES.map((title) => text.indexOf(title));
    expect(at.every((i) => i >= 0)).toBe(true);
    expect(at).toEqual([...at].sort((a, b) => a - b));
    expect(text).toContain(
      'carried out the inspection and testing of the electrical installation described in this report, exercising reasonable skill and care',
    );
    expect(text).toContain('is an accurate assessment of the condition of the electrical installation, taking into account the extent and limitations');
    expect(flat(printed.pages.at(-1)!)).toContain(EICR_PART_TITLES.guidance);
    printed.pages.forEach((page, i) => {
      for (const part of ['Serial number 26350-7K', 'Lock reference LOCK-4411', `Page ${i + 1} of ${printed.pages.length}`]) expect(page).toContain(part);
    });
    // Each signatory with name, position, signature and date.
    for (const [who, position, date] of [
      ['Sam Inspector', 'Inspector', '01/12/2026'],
      ['Quinn Reviewer', 'Qualified supervisor', '02/12/2026'],
    ]) {
      expect(printed.laidOut.join('\n')).toMatch(new RegExp(`Name +${who} +Position +${position}\\n`));
      expect(printed.laidOut.join('\n')).toMatch(new RegExp(`Signature +${who} +Date +${date}\\n`));
    }
  });

  it('prints dates as dd/mm/yyyy, each label once in its block, and every row of the supply and particulars tables', () => {
    const text = printed.pages.join('\n');
    for (const date of ['01/12/2026', '02/12/2026', '01/12/2027']) expect(text).toContain(date);
    expect(text).not.toMatch(/\d{4}-\d{2}-\d{2}/);
    for (const title of PART_TITLES) {
      const lines = region(text, title).split('\n');
      for (const label of ['Address', 'Registration number', 'Postcode', 'Telephone number', 'Name', 'Date']) {
        expect(lines.filter((line) => line.trim() === label).length, `${label} in ${title}`).toBeLessThanOrEqual(
          title === EICR_PART_TITLES.declaration ? 3 : 1,
        );
      }
    }
    // The declaration part holds the contractor and two signatories: a name and date for each, and one of each label in the contractor block.
    const declaration = region(text, EICR_PART_TITLES.declaration).split('\n');
    expect(declaration.filter((line) => line.trim() === 'Registration number')).toHaveLength(1);
    expect(declaration.filter((line) => line.trim() === 'Address')).toHaveLength(1);
    const squashed = squash(text);
    for (const part of ['part7', 'part8'] as const) {
      for (const label of new Set(Object.values(EICR_FIELD_LABELS[part]!))) expect(squashed).toContain(squash(label));
    }
    // "N/A" only where the user chose it: the oil pipes of the bonding, and the one item of the schedule of inspections.
    expect(region(text, EICR_PART_TITLES.supply).includes('N/A')).toBe(false);
    expect(region(text, EICR_PART_TITLES.particulars).match(/N\/A/g)).toHaveLength(1);
    expect(printed.laidOut.join('\n')).toMatch(/4\.4 Adequacy \/ security of barriers or enclosures +N\/A\n/);
  });

  it('prints the overall assessment and the observation summary with their headings, and totals counted from the observations', () => {
    const summaryPage = printed.pages.find((page) => page.includes(EICR_PART_TITLES.summary))!;
    expect(flat(summaryPage)).toContain('Overall assessment of the installation in terms of its suitability for continued use Unsatisfactory');
    const totals = 'Number of C1: 1 Number of C2: 2 Number of C3: 1 Number of FI: 1';
    expect(flat(summaryPage)).toContain(totals);
    const keyPage = printed.pages.find((page) => page.includes('Summary of observations'))!;
    expect(flat(keyPage)).toContain(totals);
    expect(flat(keyPage)).toContain('Remedial action required: Yes');
    const laidOut = printed.laidOut.join('\n');
    for (const o of (payload.part5 as {observations: {itemNo: string; code: string; observationText: string}[]}).observations) {
      expect(laidOut).toMatch(new RegExp(`\\n${o.itemNo} +${o.code} +${o.observationText.slice(0, 30)}`));
    }
  });

  it('prints every circuit with its values under headings with their units, blank where nothing was tested and ✓ for a recorded pass', () => {
    const laidOut = printed.laidOut.join('\n');
    for (const heading of ['Ipf (kA)', 'Zdb (Ω)', 'Zs (Ω)', 'R1+R2 (Ω)', 'IΔn (mA)']) {
      expect(laidOut).toMatch(new RegExp(`(^|\\s)${heading.replace(/[()+]/g, '\\$&')}(\\s|$)`, 'm'));
    }
    expect(laidOut).not.toMatch(/Ipf at dbk|✗/);
    const rows = laidOut.split('\n').filter((line) => /^\s*\d+\s+DB\d+ circuit \d+/.test(line));
    expect(rows).toHaveLength(36);
    for (const row of rows) {
      const [, number, board] = /^\s*(\d+)\s+DB(\d) circuit/.exec(row)!;
      const c = Number(number) - 1;
      const rcd = c === 3 ? '' : ' +✓';
      const afdd = c === 1 ? ' +✓' : '';
      // Failing readings print as entered (the observation logged against one is checked below).
      const zs = c === 4 ? '1\\.52' : '0\\.45';
      const le = c === 5 ? '0\\.8' : '>200';
      const time = c === 6 ? '320' : '18';
      expect(row, `board ${board} circuit ${number}`).toMatch(
        new RegExp(
          `A +C +${4 + (c % 6)} +${c % 4 === 0 ? '2\\.5' : '1\\.5'} +1\\.5 +0\\.4 +60898 +B +${c % 4 === 0 ? 32 : 6} +6 +1\\.37 +61009 +A +40 +30 +0\\.31 +0\\.31 +0\\.52 +0\\.${20 + c} +500 +>200 +${le} +✓ +${zs} +${time}${rcd}${afdd}( |$)`,
        ),
      );
    }
    expect(flat(printed.pages.join('\n'))).toContain('1.52 (obs. 5)');
    expect(flat(printed.pages.join('\n')).match(/\(obs\./g)).toHaveLength(1);
    // The board's own RCD and supply device, as entered.
    for (const [label, value] of [
      ['RCD: Rating (A)', '63'],
      ['RCD: IΔn (mA)', '100'],
      ['RCD: Operating time', '25'],
      ['RCD: BS (EN)', '61008'],
      ['Ipf (kA)', '1.5'],
      ['Zdb (Ω)', '0.25'],
    ] as const) {
      expect(laidOut).toMatch(new RegExp(`${label.replace(/[()]/g, '\\$&')} +${value.replace('.', '\\.')}( |$)`, 'm'));
    }
  });

  it('looks as the committed reference pages do', () => {
    // Refresh the references after an intended layout change: npm run pdf:golden -w server
    const problems = compareWithGolden('eicr', pageImages(printed.file, 'eicr-form', 40), 0.004);
    expect(problems).toEqual([]);
    if (UPDATE_GOLDEN) console.log('[golden] EICR reference pages refreshed');
  });
});

describe('a long EICR', () => {
  it('keeps the schedule headings on every page and never opens a page with a lone row or ends one with a heading', async () => {
    // 1,200 circuits on 40 boards, of 18 and 42 circuits: lengths that once left a lone row over.
    const big = await print(eicrPayload({boards: 40, circuits: (b) => (b % 2 ? 42 : 18), observations: 60}) as JsonObject, 'eicr-long');
    const pages = big.laidOut.map((page) =>
      page
        .split('\n')
        .filter((line) => line.trim() !== '' && !FOOTER.test(line))
        .map((line) => line.trim()),
    );
    const isHeading = (line: string) => PART_TITLES.some((title) => line.startsWith(title.slice(0, 25)));
    let schedulePages = 0;
    pages.forEach((lines, i) => {
      expect(isHeading(lines.at(-1)!), `page ${i + 1} ends with a heading`).toBe(false);
      const rows = lines.filter((line) => /^\d+\s+DB\d+ circuit \d+/.test(line));
      if (rows.length) {
        schedulePages++;
        expect(
          lines.some((line) => /^Board DB\d+/.test(line)),
          `page ${i + 1} names its board`,
        ).toBe(true);
        expect(lines.some((line) => line.includes('R1+R2')) && lines.some((line) => line.includes('Description')), `page ${i + 1} headings`).toBe(true);
        expect(rows.length, `page ${i + 1} circuit rows`).toBeGreaterThanOrEqual(2);
      } else if (i > 0 && !isHeading(lines[0]!)) {
        const before = lines.findIndex(isHeading);
        expect(before === -1 || before >= 2, `page ${i + 1} opens with a lone line: ${lines[0]}`).toBe(true);
      }
    });
    expect(schedulePages).toBeGreaterThanOrEqual(40);
    const circuits = big.laidOut.join('\n').match(/^\s*\d+\s+DB\d+ circuit \d+/gm) ?? [];
    expect(circuits).toHaveLength(1200);
  });
});
