import {describe, expect, it} from 'vitest';
import {
  CIRCUIT_TEMPLATE_DEFAULTS,
  applianceTemplateForm,
  circuitTemplateForm,
  withApplianceDefault,
  firstFieldOf,
  initialPresettaTab,
  presettaTabLists,
  snippetPreview,
  structuredContent,
  structuredForm,
} from './presettaRules.ts';

describe('tabs', () => {
  it.each([
    ['?tab=checklist', 'checklist'],
    ['?tab=circuit', 'text'],
    ['', 'text'],
  ])('%j opens %s', (search, tab) => expect(initialPresettaTab(search)).toBe(tab));

  it('never lists a checklist preset, circuit, appliance or observation template among the text templates', () => {
    const lists = presettaTabLists([
      {id: '1', reportType: 'EIC', fieldPath: 'part9_inspection_schedule.scheduleOfItemsInspected.*'},
      {id: '2', reportType: 'EICR', fieldPath: 'part9_inspection_schedule.scheduleOfItemsInspected.*'},
      {id: '3', reportType: 'EIC', fieldPath: 'circuit_template'},
      {id: '4', reportType: 'PAT', fieldPath: 'pat_appliance_template'},
      {id: '5', reportType: 'EICR', fieldPath: 'observation_template'},
      {id: '6', reportType: 'EICR', fieldPath: 'part3_details.generalCondition'},
    ]);
    expect(Object.fromEntries(Object.entries(lists).map(([k, v]) => [k, v.map((s) => s.id)]))).toEqual({
      text: ['6'],
      observation: ['5'],
      circuit: ['3'],
      appliance: ['4'],
      checklist: ['2'],
    });
  });

  it.each([
    ['EICR', 'part3_details.generalCondition'],
    ['EIC', 'part2_work_details.descriptionExtent'],
    ['MW', ''],
  ])('a new %s snippet starts at %j', (type, field) => {
    expect(firstFieldOf(type)).toBe(field);
  });
});

describe('circuit templates hold no readings', () => {
  it('a new template suggests only the insulation test voltage', () => {
    expect(JSON.stringify(CIRCUIT_TEMPLATE_DEFAULTS)).not.toMatch(/MOhms|polarityOk|testButtonOperates/);
    expect(CIRCUIT_TEMPLATE_DEFAULTS.insulationResistanceResults).toEqual({testVoltageVDC: '500'});
  });

  it('a stored template with readings is shown and saved back without them', () => {
    const form = circuitTemplateForm(
      JSON.stringify({
        description: 'Sockets',
        conductorLiveCsa: 2.5,
        opdDetails: {bsEn: '60898', ratingA: '32', extra: 'x'},
        insulationResistanceResults: {testVoltageVDC: '250', L_L_MOhms: '999', L_E_MOhms: '999'},
        polarityOk: true,
        rcdTestResults: {testButtonOperates: true},
      }),
    );
    expect(form).toMatchObject({
      description: 'Sockets',
      conductorLiveCsa: '2.5',
      opdDetails: {bsEn: '60898', ratingA: '32', type: ''},
      insulationResistanceResults: {testVoltageVDC: '250'},
    });
    expect(JSON.stringify(form)).not.toMatch(/MOhms|polarityOk|testButtonOperates|extra/);
    expect(circuitTemplateForm('not json')).toEqual(CIRCUIT_TEMPLATE_DEFAULTS);
  });
});

describe('appliance templates', () => {
  it('shows stored results as PASS or FAIL and leaves unset ones as no default', () => {
    const form = applianceTemplateForm(
      JSON.stringify({
        description: 'Kettle',
        visual: true,
        polarity: ' pass ',
        overallStatus: 'N/A',
        earthContinuityOhms: 0.1,
        leakageMa: '',
        applianceClass: 'I',
      }),
    );
    expect(form).toEqual({description: 'Kettle', visual: 'PASS', polarity: 'PASS', overallStatus: 'FAIL', earthContinuityOhms: '0.1', applianceClass: 'I'});
    expect(applianceTemplateForm('{broken')).toEqual({description: ''});
  });

  it.each([
    ['visual', null, {description: 'Kettle', loadKva: '3'}],
    ['visual', 'FAIL', {description: 'Kettle', visual: 'FAIL', loadKva: '3'}],
    ['loadKva', '  ', {description: 'Kettle', visual: 'PASS'}],
    ['leakageMa', '0.25', {description: 'Kettle', visual: 'PASS', loadKva: '3', leakageMa: '0.25'}],
  ] as const)('setting %s to %j', (key, value, expected) => {
    expect(withApplianceDefault({description: 'Kettle', visual: 'PASS', loadKva: '3'}, key, value)).toEqual(expected);
  });
});

describe('structured forms', () => {
  it('an EIC main switch stored with poles shows under poles and saves as noOfPoles', () => {
    const form = structuredForm('part6_particulars.mainSwitch.*', JSON.stringify({poles: '2', ratingSettingA: '100', location: 'Hall'}));
    expect(form).toMatchObject({poles: '2', ratingSettingA: '100', location: 'Hall'});
    const saved = structuredContent('part6_particulars.mainSwitch.*', form);
    expect(saved).toMatchObject({noOfPoles: '2', ratingSettingOfDeviceA: '100', location: 'Hall'});
    expect(saved).not.toHaveProperty('poles');
    expect(
      structuredContent(
        'part8_earthing_arrangements.mainSwitch.*',
        structuredForm('part8_earthing_arrangements.mainSwitch.*', JSON.stringify({noOfPoles: '4'})),
      ),
    ).toMatchObject({poles: '4'});
  });

  it("conductors keep the verified tick under each certificate's key name", () => {
    const form = structuredForm(
      'part6_particulars.conductors.*',
      JSON.stringify({earthingConductor: {material: 'Cu', csaMm2: '16', connectionVerified: true}}),
    );
    expect(structuredContent('part6_particulars.conductors.*', form)).toEqual({
      earthingConductor: {material: 'Cu', csaMm2: '16', connectionContinuityVerified: true},
      protectiveBondingConductors: {material: '', csaMm2: '', connectionContinuityVerified: false},
    });
  });
});

describe('previews', () => {
  it.each([
    [{fieldPath: 'part3_details.generalCondition', content: 'Good'}, ['Good']],
    [
      {
        fieldPath: 'part8_earthing_arrangements.mainSwitch.*',
        content: '{"location":"Hall","bsEn":"60947","type":"Isolator","currentRatingA":"100","voltageRatingV":"230","poles":"2"}',
      },
      ['Location: Hall', 'Type: 60947 - Isolator', 'Rating: 100A @ 230V', 'Poles: 2'],
    ],
    [
      {fieldPath: 'part8_earthing_arrangements.conductors.*', content: '{"earthingConductor":{"material":"Cu","csaMm2":"16","connectionVerified":true}}'},
      ['Earthing: Cu - 16mm² ✓'],
    ],
    [{fieldPath: 'circuit_template', content: '{"description":"Sockets","wiringType":"T&E","referenceMethod":"C"}'}, ['Sockets', 'Wiring: T&E | Ref: C']],
    [{fieldPath: 'circuit_template', content: '{broken'}, ['{broken']],
    [{fieldPath: 'pat_appliance_template', content: '{"description":"Kettle"}'}, ['Kettle', 'Appliance name only']],
    [
      {
        fieldPath: 'pat_appliance_template',
        content: '{"description":"Drill","overallStatus":"PASS","visual":"PASS","insulationMOhms":">200","earthContinuityOhms":"0.05","applianceClass":"II"}',
      },
      ['Drill', 'Visual PASS · Earth 0.05 Ω · Insulation >200 MΩ · Overall PASS'],
    ],
    [
      {fieldPath: 'pat_appliance_template', content: '{"description":"Iron","visual":true,"polarity":false,"overallStatus":" pass ","loadKva":2}'},
      ['Iron', 'Visual PASS · Polarity FAIL · Load 2 kVA · Overall PASS'],
    ],
  ])('%j', (snippet, lines) => expect(snippetPreview({id: 's', ...snippet})).toEqual(lines));
});
