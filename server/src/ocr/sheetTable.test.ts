import {describe, expect, it} from 'vitest';
import {normaliseCell, readSheetTable, wordsFromTsv} from './sheetTable.ts';

const HEAD = 'level\tpage_num\tblock_num\tpar_num\tline_num\tword_num\tleft\ttop\twidth\theight\tconf\ttext';
/** A TSV answer from [left, top, text, conf?] words, each 20 px high and 12 px per letter, one recogniser line per top. */
function tsv(words: [number, number, string, number?][]): string {
  return [HEAD, ...words.map(([left, top, text, conf = 95]) => `5\t1\t1\t1\t${top}\t1\t${left}\t${top}\t${text.length * 12}\t20\t${conf}\t${text}`)].join('\n');
}

describe('printed sheet table rules', () => {
  it('maps titles onto grid fields, places words by column overlap and keeps the rows in order', () => {
    const table = readSheetTable(
      wordsFromTsv(
        tsv([
          [40, 40, 'Circuit'],
          [140, 40, 'No'],
          [300, 40, 'Description'],
          [800, 40, 'Rating'],
          [1050, 40, 'Zs'],
          [1300, 40, 'Polarity'],
          [44, 140, '1'],
          [300, 140, 'Upstairs'],
          [410, 140, 'lights'],
          [790, 140, '6A'],
          [1052, 140, '0.85'],
          [1301, 140, 'yes'],
          // A figure printed off its title still lands in the nearest band; letter slips are mended only in numeric columns.
          [44, 240, '2'],
          [300, 240, 'Sockets'],
          [840, 240, '3O'],
          [1060, 240, 'O.42'],
          [1301, 240, '✗'],
          [300, 340, 'Spare'],
          [900, 440, 'page 1'],
        ]),
      ),
    );
    expect(table?.classification).toBe('combined');
    expect(table?.rows).toEqual([
      {circuitNumber: '1', description: 'Upstairs lights', opd_ratingA: '6', maxZsMeasuredOhms: '0.85', polarityOk: true},
      {circuitNumber: '2', description: 'Sockets', opd_ratingA: '30', maxZsMeasuredOhms: '0.42', polarityOk: false},
      {description: 'Spare'},
    ]);
  });

  it('finds no table without three known titles, and reports low confidence for unclear words', () => {
    expect(
      readSheetTable(
        wordsFromTsv(
          tsv([
            [40, 40, 'Hello'],
            [300, 40, 'Description'],
            [44, 140, '1'],
          ]),
        ),
      ),
    ).toBeNull();
    const faint = readSheetTable(
      wordsFromTsv(
        tsv([
          [40, 40, 'Way'],
          [300, 40, 'Description'],
          [800, 40, 'Rating'],
          [44, 140, '1', 30],
          [300, 140, 'Lights', 40],
        ]),
      ),
    );
    expect(faint?.classification).toBe('circuit_details');
    expect(faint?.confidence).toBeLessThan(70);
  });

  it.each([
    ['description', 'Oil boiler', 'Oil boiler'],
    ['opd_ratingA', 'l6', '16'],
    ['ins_L_E_MOhms', '>999', '>999'],
    ['ins_L_E_MOhms', 'N/A', null],
    ['conductorLiveCsa', '2,5mm²', '2.5'],
    ['opd_ratingA', 'B32', null],
    ['rcdTest_testButtonOk', '✓', true],
    ['circuitNumber', '3 /L2', '3/L2'],
    ['circuitNumber', ',', null],
    ['circuitNumber', '. -', null],
    ['referenceMethod', 'Cc', 'C'],
    ['wiringType', 'a', 'A'],
  ] as const)('%s cell %j reads %j', (field, raw, expected) => {
    expect(normaliseCell(field, raw)).toBe(expected);
  });
});

describe('turned photos', () => {
  it('levels the words of a sheet photographed 1.5 degrees off, so its rows and columns still line up', () => {
    const slope = Math.tan((1.5 * Math.PI) / 180);
    const turned = (left: number, top: number, text: string): [number, number, string] => [left, Math.round(top + slope * left), text];
    const cells = [
      turned(40, 40, 'Way'),
      turned(300, 40, 'Description'),
      turned(1200, 40, 'Rating'),
      turned(2400, 40, 'Zs'),
      turned(44, 80, '1'),
      turned(300, 80, 'Lights'),
      turned(1200, 80, '6'),
      turned(2400, 80, '0.85'),
      turned(44, 120, '2'),
      turned(300, 120, 'Cooker'),
      turned(1200, 120, '32'),
      turned(2400, 120, '0.31'),
    ];
    // The recogniser's line ids follow the printed rows.
    const text = [
      HEAD,
      ...cells.map(([left, top, word], i) => `5\t1\t1\t1\t${Math.floor(i / 4) + 1}\t1\t${left}\t${top}\t${word.length * 12}\t20\t95\t${word}`),
    ].join('\n');
    expect(readSheetTable(wordsFromTsv(text))?.rows).toEqual([
      {circuitNumber: '1', description: 'Lights', opd_ratingA: '6', maxZsMeasuredOhms: '0.85'},
      {circuitNumber: '2', description: 'Cooker', opd_ratingA: '32', maxZsMeasuredOhms: '0.31'},
    ]);
  });
});
