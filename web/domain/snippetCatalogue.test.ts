import {describe, expect, it} from 'vitest';
import {
  canSaveSnippets,
  describeCircuitTemplate,
  eicrSnippetContext,
  expandSearchQuery,
  getSnippetFields,
  indexObservationTemplates,
  isDwellingSnippet,
  normalizeSearchText,
  parseApplianceTemplate,
  parseChecklistPreset,
  parseCircuitTemplate,
  parseObservationTemplate,
  scoreObservationTemplate,
  searchObservationTemplates,
  snippetFieldLabel,
  snippetMatchesContext,
  snippetMatchesPremise,
} from './snippetCatalogue.ts';

describe('catalogue', () => {
  it('lists fields per type, none for Minor Works or unknown types', () => {
    expect(getSnippetFields('EICR')[0]!.path).toBe('part3_details.generalCondition');
    expect(getSnippetFields('EIC')).toHaveLength(7);
    expect(getSnippetFields('MW')).toEqual([]);
    expect(getSnippetFields('toString')).toEqual([]);
    expect(snippetFieldLabel('PAT', 'pat_appliance_template')).toBe('Appliance Row Template');
    expect(snippetFieldLabel('EICR', 'part2_details.reasonForReport')).toBe('part2_details.reasonForReport');
  });
});

describe('context filters', () => {
  const scoped = {premiseType: 'dwelling', outcomeType: 'satisfactory'};
  const eicr = (premises: Record<string, unknown>, overallAssessment?: string) =>
    eicrSnippetContext({part3_details: {premisesDescription: premises, overallAssessment}});

  it.each([
    ['a dwelling without assessment', eicr({dwelling: true}), true],
    ['a satisfactory dwelling', eicr({dwelling: true}, 'Satisfactory'), true],
    ['no premises ticked', eicr({}), true],
    ['a commercial EICR', eicr({commercial: true, other: 'Shop'}), false],
    ['an unsatisfactory dwelling', eicr({dwelling: true}, 'Unsatisfactory'), false],
  ])('a dwelling/satisfactory snippet in %s: %s', (_name, context, want) => {
    expect(snippetMatchesContext(scoped, context)).toBe(want);
    expect(snippetMatchesContext({premiseType: '', outcomeType: null}, context)).toBe(true);
  });

  it('reads the first premise set and maps the assessment', () => {
    expect(eicr({commercial: true, dwelling: true}, 'Further investigation required')).toEqual({premiseType: 'dwelling'});
    expect(eicr({other: ' Farm '})).toEqual({premiseType: 'other'});
    expect(eicrSnippetContext(null)).toEqual({});
  });

  it('Part 6 ignores outcomes; the supply, conductor and 11B pickers keep domestic ones', () => {
    expect(snippetMatchesPremise({premiseType: 'dwelling', outcomeType: 'unsatisfactory'}, 'dwelling')).toBe(true);
    expect(snippetMatchesPremise({premiseType: 'commercial'}, 'dwelling')).toBe(false);
    expect(isDwellingSnippet({premiseType: 'commercial'})).toBe(false);
    expect(isDwellingSnippet({premiseType: null})).toBe(true);
  });

  it.each([
    [{role: 'admin', companyId: 'co'}, true],
    [{role: 'qs', companyId: 'co'}, true],
    [{role: 'employee', companyId: 'co'}, false],
    [{role: 'office_staff', companyId: 'co'}, false],
    [{role: 'admin', companyId: null}, false],
    [null, false],
  ])('Save as template for %j: %s', (user, want) => expect(canSaveSnippets(user)).toBe(want));
});

describe('content parsers', () => {
  it.each([
    ['{"description":"Lights","opdDetails":{"bsEn":"60898"}}', 'Lights | 60898'],
    ['{"description":"Ring","conductorLiveCsa":"2.5"}', 'Ring | 2.5/?'],
    ['{"description":"  "}', null],
    ['not json', null],
    ['["description"]', null],
  ])('circuit template %s', (content, line) => {
    const parsed = parseCircuitTemplate(content);
    expect(parsed === null ? null : describeCircuitTemplate(parsed)).toBe(line);
  });

  it('appliance templates need a description', () => {
    expect(parseApplianceTemplate('{"description":"Kettle","overallStatus":"PASS"}')).toMatchObject({description: 'Kettle'});
    expect(parseApplianceTemplate('{"overallStatus":"PASS"}')).toBeNull();
    expect(parseApplianceTemplate(null)).toBeNull();
  });

  const template = {
    sourceKey: 'k',
    sourceOrder: 1,
    sectionCode: '4.0',
    sectionTitle: 'Distribution',
    observationText: 'No RCD',
    regulationReferences: ['411.3.3'],
    code: 'C2',
    keywords: [' trip ', '', 'rcd'],
  };
  const snippet = (content: unknown, fieldPath = 'observation_template') => ({id: 's1', title: 'No RCD', fieldPath, content: JSON.stringify(content)});

  it.each([
    ['sourceOrder 0', {...template, sourceOrder: 0}],
    ['a lower-case code', {...template, code: 'c1'}],
    ['a blank regulation', {...template, regulationReferences: [' ']}],
    ['non-text keywords', {...template, keywords: [1]}],
  ])('an observation template with %s is refused', (_name, content) => expect(parseObservationTemplate(snippet(content))).toBeNull());

  it('parses a valid observation template, trimming keywords', () => {
    expect(parseObservationTemplate(snippet(template))).toMatchObject({snippetId: 's1', title: 'No RCD', keywords: ['trip', 'rcd']});
    expect(parseObservationTemplate(snippet(template, 'circuit_template'))).toBeNull();
  });

  const preset = (items: unknown) => JSON.stringify({version: 1, items});
  it.each([
    ['a valid preset', preset({'intakeEquipment_1_0.distributorSupplierIntake_1_1.serviceCable': 'OK', prosumerLowVoltageInstallation_10_0: 'NA'}), true],
    ['empty items', preset({}), false],
    ['a coded value', preset({prosumerLowVoltageInstallation_10_0: 'C2'}), false],
    ['a subheading path', preset({'intakeEquipment_1_0.distributorSupplierIntake_1_1': 'OK'}), false],
    ['items as an array', preset(['OK']), false],
    ['version 2', JSON.stringify({version: 2, items: {prosumerLowVoltageInstallation_10_0: 'OK'}}), false],
  ])('checklist preset: %s', (_name, content, valid) => expect(parseChecklistPreset(content) !== null).toBe(valid));
});

describe('observation template search', () => {
  const make = (order: number, observationText: string, keywords: string[] = [], code: 'C1' | 'C2' | 'C3' = 'C3', title = '') => ({
    snippetId: `s${order}`,
    title,
    sourceKey: `k${order}`,
    sourceOrder: order,
    sectionCode: `${order}.0`,
    sectionTitle: order === 1 ? 'Distribution equipment' : 'Final circuits',
    observationText,
    regulationReferences: [],
    code,
    keywords,
  });
  const indexed = indexObservationTemplates([
    make(3, 'No additional protection provided', ['trip']),
    make(1, 'Distribution board enclosure damaged', [], 'C2'),
    make(2, 'Fusebox has no labels'),
    make(4, 'Scorched socket outlet front', [], 'C1'),
  ]);

  it.each([
    ['R.C.D', 'r c d'],
    ['Café & Bar', 'cafe and bar'],
    ['  ÄBC--12  ', 'abc 12'],
    ['日本', ''],
  ])('normalises %s to "%s"', (value, want) => expect(normalizeSearchText(value)).toBe(want));

  it('expands synonyms once each', () => {
    expect(expandSearchQuery('db fusebox')).toEqual(['db', 'distribution', 'board', 'consumer', 'unit', 'cu', 'fusebox', 'fuse', 'box']);
    expect(expandSearchQuery('  ')).toEqual([]);
  });

  it('finds a keyword-only match through a synonym for 24 points', () => {
    expect(scoreObservationTemplate(indexed[0]!, 'rcd')).toBe(24);
    expect(searchObservationTemplates(indexed, 'rcd').map((t) => t.sourceOrder)).toEqual([3]);
  });

  it('finds distribution board and fusebox templates for "db"', () => {
    expect(
      searchObservationTemplates(indexed, 'db')
        .map((t) => t.sourceOrder)
        .sort(),
    ).toEqual([1, 2]);
  });

  it('scores an exact observation 680 plus token points', () => {
    const exact = scoreObservationTemplate(indexed[3]!, 'Scorched socket outlet front');
    // 500 + 180, 24 for each of the four tokens (the synonym "sockets" matches nothing), 75 as every token is a prefix.
    expect(exact).toBe(680 + 4 * 24 + 75);
  });

  it('lists by sourceOrder for a blank query, filters by code and drops zero scores', () => {
    expect(searchObservationTemplates(indexed, ' ').map((t) => t.sourceOrder)).toEqual([1, 2, 3, 4]);
    expect(searchObservationTemplates(indexed, '', 'C2').map((t) => t.sourceOrder)).toEqual([1]);
    expect(searchObservationTemplates(indexed, 'zzz')).toEqual([]);
    // Three templates share the section "Final circuits" and score alike; ties fall back to sourceOrder.
    expect(searchObservationTemplates(indexed, 'circuits').map((t) => t.sourceOrder)).toEqual([2, 3, 4]);
  });
});
