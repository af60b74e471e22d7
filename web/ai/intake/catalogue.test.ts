import {describe, expect, it} from 'vitest';
import {AM4_FIELD_CATALOGUE, buildAm4FieldCatalogue} from './catalogue.ts';
import {EICR_FIELD_GROUPS, GUIDANCE_ROWS, buildGuidanceTable} from './catalogueTables.ts';
import {isAm4FieldKey} from './fieldKeys.ts';
import {intakeChangeSchema, intakeErrorMessage} from './schemas.ts';

const {EICR, EIC, COC} = AM4_FIELD_CATALOGUE;

describe('AM4 field catalogue', () => {
  it('has 276 EICR fields (136 plus 140 inspection items), 143 EIC and 151 COC fields, each key once', () => {
    expect([EICR.fields.length, EIC.fields.length, COC.fields.length]).toEqual([276, 143, 151]);
    expect(EICR.fields.filter((field) => field.target === 'checklist')).toHaveLength(140);
    for (const catalogue of [EICR, EIC, COC]) expect(catalogue.map.size).toBe(catalogue.fields.length);
  });

  it('gives 31 site examples, all on circuit or test fields', () => {
    const withExample = EICR.fields.filter((field) => field.siteExample);
    expect(withExample).toHaveLength(31);
    expect(new Set(withExample.map((field) => field.target))).toEqual(new Set(['circuit', 'test']));
    expect(EICR.map.get('circuit.create')?.siteExample).toBeUndefined();
  });

  it('derives keys, paths, references and contexts as the schedules define them', () => {
    expect(EICR.map.get('checklist.intake.distributor.serviceCable')).toMatchObject({
      path: 'part9_inspection_schedule.scheduleOfItemsInspected.intakeEquipment_1_0.distributorSupplierIntake_1_1.serviceCable',
      reference: '1.1',
      label: 'Service cable',
      type: 'status',
      values: ['OK', 'NA', 'LIM'],
    });
    expect(EICR.map.get('checklist.special.other')).toMatchObject({reference: '9.2', context: {subsection: {sourceScope: 'otherSpecial'}}});
    expect(EICR.map.get('board.zdbOhms')).toMatchObject({path: 'zdbOhms', target: 'board', context: {part: {id: 'part10'}, subsection: {id: 'boardDetails'}}});
    expect(EICR.map.get('test.maxZsMeasuredOhms')).toMatchObject({path: 'maxZsMeasuredOhms', context: {part: {id: 'part11'}}});
    expect(EICR.map.get('part7_supply_earthing.supplyParameters.externalEarthFaultLoopImpedanceZeOhms')?.context.subsection.id).toBe('supplyParameters');
    expect(EICR.map.get('part2_details.purpose')?.values).toHaveLength(6);
    const counts = new Map<string, number>();
    for (const field of EICR.fields)
      if (field.target === 'checklist') counts.set(field.context.subsection.title, (counts.get(field.context.subsection.title) ?? 0) + 1);
    expect([...counts.values()]).toEqual([8, 2, 16, 25, 25, 28, 16, 10, 9, 1]);
  });

  it.each([
    ['part7_supply_earthing.supplyParameters.externalEarthFaultLoopImpedanceZeOhms', 'part5_supply.supplyParameters.earthFaultLoopImpedanceZeOhms'],
    ['part7_supply_earthing.confirmationSupplyPolarity', 'part5_supply.supplyPolarityConfirmed'],
    ['part7_supply_earthing.supplyProtectiveDevice.bsEn', 'part5_supply.supplyProtectiveDevice.bsEn'],
    ['part8_earthing_arrangements.protectiveBondingConnections.waterPipes', 'part6_particulars.bondingConnections.waterInstallationPipes'],
    ['part8_earthing_arrangements.installationEarthElectrode.resistanceToEarthOhms', 'part6_particulars.electrodeResistanceToEarthOhms'],
    ['part8_earthing_arrangements.mainSwitchRcd.ratedResidualCurrentIΔn', 'part6_particulars.rcdAsMainSwitch.rcdRatedResidualOperatingCurrentmA'],
    ['part8_earthing_arrangements.mainSwitch.poles', 'part6_particulars.mainSwitch.noOfPoles'],
    ['part8_earthing_arrangements.mainSwitch.location', 'part6_particulars.mainSwitch.location'],
    ['part6_details.generalAdditionalNotes', 'part6_particulars.generalAdditionalNotes'],
    ['part1_details.installationDetails.postcode', 'part1_details.installationDetails.postcode'],
    ['part7_inspection.items.locationsBathOrShower', 'part7_inspection.items.locationsBathOrShower'],
  ])('stores %s on an EIC and a COC at %s', (key, path) => {
    expect(EIC.map.get(key)?.path).toBe(path);
    expect(COC.map.get(key)?.path).toBe(path);
  });

  it('moves the EICR supply and particulars into the certificate parts, keeping their own subsections', () => {
    expect(EIC.map.get('part7_supply_earthing.supplyParameters.nominalFrequencyHz')?.context).toMatchObject({
      part: {id: 'part5'},
      subsection: {id: 'supplyParameters'},
    });
    expect(EIC.map.get('part8_earthing_arrangements.maximumDemandLoad')?.context).toMatchObject({part: {id: 'part6'}, subsection: {id: 'part6'}});
    expect(EIC.map.get('part7_inspection.items.basicProtection')).toMatchObject({label: 'Inspection item 4 – Basic protection', values: ['✓', 'N/A']});
    expect(EIC.map.get('part7_inspection.items.basicProtection')?.aliases).toContain('inspection item 4');
  });

  it('keeps type-only keys in their own catalogue, while the change check accepts a key of any of them', () => {
    const only = (key: string) => [EICR, EIC, COC].map((catalogue) => catalogue.map.has(key));
    expect(only('part2_details.purpose')).toEqual([true, false, false]);
    expect(only('checklist.finalCircuits.cablesInSunlight')).toEqual([true, false, false]);
    expect(only('part2_work_details.attachedScheduleCount')).toEqual([false, false, true]);
    expect(only('part3_existing_comments.commentsOnExistingInstallation')).toEqual([false, true, false]);
    for (const key of ['part2_details.purpose', 'checklist.finalCircuits.cablesInSunlight', 'part2_work_details.attachedScheduleCount']) {
      expect(isAm4FieldKey(key)).toBe(true);
    }
    const change = {value: '0.14', board: null, circuit: null, source: 'note'};
    expect(intakeChangeSchema.safeParse({...change, field: 'part2_details.purpose'}).success).toBe(true);
    expect(intakeChangeSchema.safeParse({...change, field: 'part9.made.up'}).error?.issues[0]?.message).toBe('Unknown AM4 field');
  });

  it('gives the concealed-cable item its own guidance rather than the generated one', () => {
    const item = EICR.map.get('checklist.finalCircuits.cablesInSunlight')!;
    expect(item.description).toBe(
      'Inspection outcome for protection against damage of concealed cables under floors, above ceilings, or within walls and partitions.',
    );
    expect(item.doNotConfuseWith.join(' ')).toMatch(/sunlight/i);
    expect(EICR.map.get('checklist.finalCircuits.cablesCorrectlySupported')?.description).toMatch(/^Inspection outcome for "/);
  });

  it.each([
    [
      'a field without guidance',
      () => buildAm4FieldCatalogue(buildGuidanceTable(GUIDANCE_ROWS.filter(([key]) => key !== 'test.comments'))),
      'Missing AM4 field guidance: test.comments',
    ],
    [
      'two guidance rows for one key',
      () => buildGuidanceTable([...GUIDANCE_ROWS, GUIDANCE_ROWS[0]!]),
      'Duplicate AM4 guidance: part1_details.installationDetails.address',
    ],
    [
      'a group outside the known parts',
      () =>
        buildAm4FieldCatalogue(buildGuidanceTable([...GUIDANCE_ROWS, ['part5_x.y', 'd', 'e', [], []]]), [
          ...EICR_FIELD_GROUPS,
          {prefix: 'part5_x', fields: [['y', 'Y']]},
        ]),
      'Missing AM4 part context: part5_x.y',
    ],
  ])('stops the build on %s', (_name, build, message) => {
    expect(build).toThrow(message);
  });
});

describe('intakeErrorMessage', () => {
  it.each([
    [
      'The model hit its response limit',
      'Pilotra could not finish this request. No changes were saved. Try one change at a time, or make this change manually.',
    ],
    ['max OUTPUT TOKENS reached', 'Pilotra could not finish this request. No changes were saved. Try one change at a time, or make this change manually.'],
    [
      'The model returned Invalid AM4 data.',
      'Pilotra could not understand this request safely. No changes were saved. Try rephrasing it, or make this change manually.',
    ],
    ['This report is locked.', 'This report is locked.'],
    ['', ''],
  ])('words %j', (text, shown) => {
    expect(intakeErrorMessage(text)).toBe(shown);
  });
});
