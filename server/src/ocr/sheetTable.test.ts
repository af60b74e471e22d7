import {describe, expect, it} from 'vitest';
import {doubtfulCells, normaliseCell, pickReading, readSheetTable, tsvOfWords, wordsFromTsv, type OcrWord} from './sheetTable.ts';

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
    ['conductorCpcCsa', '2:5', '2.5'],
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

describe('second looks at doubtful cells', () => {
  /** A word as the recogniser boxed it on a 300 dpi sheet: [left, top, width, height, conf, text]. */
  const w = ([left, top, width, height, conf, text]: [number, number, number, number, number, string], line: string): OcrWord => ({
    text,
    left,
    top,
    width,
    height,
    conf,
    line,
  });
  const words = [
    ...(
      [
        [137, 222, 143, 33, 97, 'Circuit'],
        [296, 223, 56, 32, 97, 'No'],
        [500, 218, 246, 51, 96, 'Description'],
        [1586, 222, 157, 33, 96, 'Method'],
        [1948, 222, 135, 33, 96, 'Points'],
        [2310, 222, 87, 33, 97, 'Live'],
        [2671, 223, 93, 33, 97, 'CPC'],
        [3034, 222, 136, 43, 96, 'Rating'],
      ] as const
    ).map((b) => w([...b], '1:2:1')),
    // The first row: a lone "1" read as "4," and as "Ml", a right "1.5" the recogniser was unsure of.
    ...(
      [
        [134, 285, 24, 53, 38, '4,'],
        [499, 285, 153, 53, 97, 'Shower'],
        [1586, 291, 72, 33, 97, '100'],
        [1944, 285, 24, 53, 22, 'Ml'],
        [2310, 291, 59, 32, 70, '1.5'],
        [2672, 291, 59, 32, 96, '1.0'],
        [3033, 291, 22, 32, 96, '6'],
      ] as const
    ).map((b) => w([...b], '1:2:2')),
    // "2.5" read confidently as "25": its box is as wide as the "1.5" beside it, not as the "16".
    ...(
      [
        [137, 359, 21, 32, 97, '2'],
        [501, 354, 207, 51, 96, 'Immersion'],
        [1586, 359, 71, 32, 97, '101'],
        [1947, 359, 21, 32, 97, '2'],
        [2309, 359, 60, 32, 95, '25'],
        [2672, 359, 59, 32, 96, '1.5'],
        [3034, 359, 45, 32, 97, '16'],
      ] as const
    ).map((b) => w([...b], '1:2:3')),
    // A spare way: its dashes are what the sheet says, not a misreading.
    ...(
      [
        [137, 427, 22, 32, 97, '3'],
        [499, 427, 101, 32, 96, 'Spare'],
        [1586, 427, 20, 32, 96, '-'],
        [2310, 427, 40, 32, 95, 'N/A'],
      ] as const
    ).map((b) => w([...b], '1:2:4')),
  ];

  it('looks again at unsure, unreadable and pointless figures, and only at those', () => {
    const regions = doubtfulCells(words);
    expect(regions.map((r) => [r.field, r.words.map((i) => words[i]!.text).join(' ')])).toEqual([
      ['circuitNumber', '4,'],
      ['pointsServed', 'Ml'],
      ['conductorLiveCsa', '1.5'],
      ['conductorLiveCsa', '25'],
    ]);
    for (const r of regions) {
      const word = words[r.words[0]!]!;
      expect(r.left <= word.left && r.left + r.width >= word.left + word.width && r.top <= word.top && r.top + r.height >= word.top + word.height).toBe(true);
    }
    // The digit width comes from the confident figures of the page ("100", "101", "16"; "1.0" is not all digits).
    expect(regions[3]!.digitWidth).toBeCloseTo(24, 0);
  });

  it.each([
    [
      'circuitNumber',
      [
        [',', 26],
        ['1', 95, 1],
        ['af', 12, 2],
      ],
      0,
      '1',
    ],
    // "Cc" is a doubled "C": two votes against one for "G".
    [
      'referenceMethod',
      [
        ['G', 89],
        ['Cc', 66, 1],
        ['C', 85, 2],
      ],
      0,
      'C',
    ],
    // "20" votes for "2.0", but no 2 mm² conductor is made.
    [
      'conductorLiveCsa',
      [
        ['20', 57],
        ['2.5', 85, 1],
        ['2.0', 86, 2],
      ],
      0,
      '2.5',
    ],
    // Every look lost the point, and the boxes have room for it.
    [
      'conductorCpcCsa',
      [
        ['25', 94],
        ['25', 51, 2],
      ],
      15.5,
      '2.5',
    ],
    ['opd_ratingA', [['16', 96]], 15.5, '16'],
    [
      'pointsServed',
      [
        ['J.', 13],
        ['Ml', 22, 1],
      ],
      0,
      null,
    ],
  ] as const)('%s read as %j keeps %j', (field, looks, digitWidth, expected) => {
    const readings = looks.map(([text, conf, factor]) => ({text, conf, width: field === 'opd_ratingA' ? 31 : 40, factor}));
    const picked = pickReading(field, readings, digitWidth);
    expect(picked && normaliseCell(field, picked.text)).toBe(expected);
  });

  it('writes words back as a TSV answer that reads as the same words', () => {
    expect(wordsFromTsv(tsvOfWords(words))).toEqual(words);
  });
});
