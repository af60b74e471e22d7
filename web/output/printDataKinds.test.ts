import {describe, expect, it} from 'vitest';
import {
  mapDangerNoticeToPrintData,
  mapEICToPrintData,
  mapELInstallToPrintData,
  mapELTestToPrintData,
  mapEVChargerToPrintData,
  mapFireAlarmToPrintData,
  mapMinorWorksToPrintData,
  mapPATTestingToPrintData,
  mapSolarArrayTestToPrintData,
  mapVentilationTestToPrintData,
} from './printData.ts';

const stored = {
  id: 'r1',
  serial_number: 'S-1',
  lockReferenceNumber: null as string | null,
  part1_details: {contractorDetails: {name: 'Old Name', tradingTitle: 'Stored Title', licence: 'kept'}, clientDetails: {name: 'Ann'}},
};
const noTitle = {
  companyName: 'New Co',
  tradingTitle: null,
  address: '1 Road',
  postcode: '',
  contactInfo: '0113',
  registrationNumber: 'R9',
  branchNo: undefined,
  schemeName: 'NAPIT',
};

describe('contractor details of the kinds that overwrite them key by key', () => {
  it.each([
    ['DangerNotice', mapDangerNoticeToPrintData],
    ['FireAlarm', mapFireAlarmToPrintData],
    ['EVCharger', mapEVChargerToPrintData],
    ['VentilationTest', mapVentilationTestToPrintData],
    ['ELTest', mapELTestToPrintData],
  ])('%s: unlocked takes the profile and drops what it lacks; locked prints as stored', (type, map) => {
    const unlocked = map(stored, noTitle);
    expect(unlocked.type).toBe(type);
    expect(unlocked.details).toEqual({serialNumber: 'S-1', reportId: 'r1'});
    expect((unlocked.part1 as {contractorDetails: unknown}).contractorDetails).toEqual({
      name: 'New Co',
      address: '1 Road',
      postcode: '',
      telNo: '0113',
      registrationNumber: 'R9',
      registrationBody: 'NAPIT',
      licence: 'kept',
    });
    const locked = map({...stored, lockReferenceNumber: 'L-7'}, noTitle);
    expect(locked.part1).toEqual(stored.part1_details);
    expect((locked.details as {lockReferenceNumber: string}).lockReferenceNumber).toBe('L-7');
  });

  it('the solar array report also drops empty profile values and numbers its arrays', () => {
    const payload = mapSolarArrayTestToPrintData({...stored, test_details: {arrays: [{id: 'mine'}, {strings: 2}], inverter: 'X'}}, noTitle);
    expect((payload.part1 as {contractorDetails: Record<string, unknown>}).contractorDetails).not.toHaveProperty('postcode');
    expect(payload.testDetails).toEqual({inverter: 'X', arrays: [{id: 'mine'}, {strings: 2, id: 'solar-array-2'}]});
    expect(payload.declaration).toEqual({});
  });
});

describe('part columns', () => {
  it('the EL test prints its inspection items as recorded', () => {
    const payload = mapELTestToPrintData({...stored, part8_inspection_results: {item3: '', item4: '✗', item5: '✓'}}, noTitle);
    expect(payload.part8).toEqual({item3: '', item4: '✗', item5: '✓'});
    expect(payload.part11).toEqual({});
  });

  it('the EL installation sends four forms of parts', () => {
    const payload = mapELInstallToPrintData({...stored, form1_part2: {a: 1}, form4_part6: {b: 2}}, noTitle);
    expect(payload.form1).toEqual({part2: {a: 1}, part3: {}, part4: {}, part5: {}});
    expect(payload.form4).toEqual({part2: {}, part3: {}, part4: {}, part5: {}, part6: {b: 2}});
  });
});

describe('mapEICToPrintData', () => {
  const eic = {
    ...stored,
    certificateRevision: 'AM4',
    part3_existing_comments: {comments: 'Existing'},
    coc_part3_declaration: {declared: true},
    part8_earthing_arrangements: {ignored: true},
    boards: [
      {
        id: 'b1',
        designation: 'DB1',
        circuits: [
          {id: 'c1', boardId: 'b1', circuitNumber: 7, description: 'Sockets', pointsServed: 0, wiringType: ''},
          {id: 'c2', boardId: 'b1', circuitNumber: null, description: 'Lights'},
        ],
        circuit_tests: [{id: 't1', circuitId: 'c1', rcd_testButtonOk: 'true', cont_R1R2: 0.42, polarityOk: true}],
      },
    ],
  };

  it.each([
    ['EIC', 'eicDetails', {comments: 'Existing'}],
    ['COC', 'cocDetails', {declared: true}],
  ] as const)('%s envelope, part 3 and an always empty part 8', (type, key, part3) => {
    const payload = mapEICToPrintData(eic as never, type, noTitle);
    expect(payload).toMatchObject({type, certificateRevision: 'AM4', part3, part8: {}});
    expect(payload).not.toHaveProperty('whiteLabel');
    expect(payload[key]).toEqual({serialNumber: 'S-1', reportId: 'r1', lockReferenceNumber: ''});
    expect((payload.part1 as Record<string, unknown>).contractorDetails).toEqual({
      registrationNo: 'R9',
      branchNo: '',
      tradingTitle: '',
      address: '1 Road',
      postcode: '',
      telNo: '0113',
    });
  });

  it('prints the stored test values, and a circuit without a test record with its number only', () => {
    const [schedule] = mapEICToPrintData(eic as never, 'EIC', noTitle).schedules as {circuitDetails: unknown[]; testResults: unknown[]}[];
    expect(schedule!.circuitDetails[0]).toEqual({circuitNumber: '7', description: 'Sockets', pointsServed: '0', opdDetails: {}, rcdDetails: {}});
    expect(schedule!.testResults[0]).toEqual({
      circuitNumber: '7',
      continuity: {R1R2: '0.42'},
      insulationResistance: {},
      rcd: {testButtonOk: 'true'},
      afdd: {},
      polarityOk: true,
    });
    expect(schedule!.testResults[1]).toEqual({circuitNumber: '', continuity: {}, insulationResistance: {}, rcd: {}, afdd: {}});
  });

  it('a locked certificate keeps its stored contractor block', () => {
    const payload = mapEICToPrintData({...eic, lockReferenceNumber: 'L1'} as never, 'EIC', noTitle);
    expect((payload.part1 as Record<string, unknown>).contractorDetails).toEqual(stored.part1_details.contractorDetails);
    expect((payload.eicDetails as Record<string, unknown>).lockReferenceNumber).toBe('L1');
  });
});

describe('mapMinorWorksToPrintData', () => {
  const mw = (part2: Record<string, unknown>, revision = 'AM3') => ({...stored, certificateRevision: revision, part2_details: part2});
  // The printer always lists at least one circuit, an empty one when none is stored.
  type PrintedPart2 = {
    systemType?: unknown;
    testInstruments?: unknown;
    circuits: [{circuitDetails?: {circuitDescription?: unknown}; testResults?: unknown}, ...unknown[]];
  };
  const part2Of = (report: ReturnType<typeof mw>) => mapMinorWorksToPrintData(report, noTitle).part2 as PrintedPart2;

  it.each([
    ['AM3 flags tns "true" and tt true', mw({systemType: 'TT', systemTypeAndEarthing: {tns: 'true', tt: true}}), 'TN-S'],
    ['AM4 with a stored system type, whatever the flags', mw({systemType: 'TN-C-S (PME)', systemTypeAndEarthing: {tt: true}}, 'AM4'), 'TN-C-S (PME)'],
    ['AM4 without one falls back to the flags', mw({systemTypeAndEarthing: {it: 'true'}}, 'AM4'), 'IT'],
    ['no flag: the stored type', mw({systemType: 'TN-C', systemTypeAndEarthing: {tns: false}}), 'TN-C'],
  ])('system type: %s', (_name, report, printed) => expect(part2Of(report).systemType).toBe(printed));

  it('reads the board and instruments from the first circuit, or from the older single-circuit shape', () => {
    const current = part2Of(
      mw({
        circuits: [
          {
            circuitDetails: {dbReference: 'DB2', dbLocation: 'Garage', circuitDescription: 'Socket', csaLiveMm2: 2.5, overcurrent: {bsEn: '60898', rating: 32}},
            testResults: {testInstruments: {multifunction: 'MFT-1'}, continuity: {r1r2: 0.3}, polaritySatisfactory: ''},
          },
          {},
        ],
      }),
    );
    expect(current).toMatchObject({dbReference: 'DB2', dbLocation: 'Garage', testInstruments: {multifunction: 'MFT-1', multifunctionSerial: 'MFT-1'}});
    expect(current.circuits[0].circuitDetails).toEqual({
      circuitDescription: 'Socket',
      csaLiveMm2: '2.5',
      overcurrent: {bsEn: '60898', rating: '32'},
      rcd: {},
      afdd: {},
      spd: {},
    });
    expect(current.circuits[0].testResults).toMatchObject({continuity: {r1r2: '0.3'}, polaritySatisfactory: ''});
    expect(current.circuits[1]).toEqual({});

    const older = part2Of(
      mw({circuitDetails: {dbReference: 'Main', circuitDescription: 'Lights'}, testResults: {testInstruments: {other: 'IR-2', otherSerialNumbers: 'S9'}}}),
    );
    expect(older).toMatchObject({dbReference: 'Main', testInstruments: {other: 'IR-2', otherSerialNumbers: 'S9'}});
    expect(older.circuits).toHaveLength(1);
    expect(older.circuits[0].circuitDetails?.circuitDescription).toBe('Lights');

    expect(part2Of(mw({})).circuits).toEqual([{}]);
    expect(part2Of(mw({})).testInstruments).toEqual({});
  });

  it('an unlocked certificate without a profile trading title sends none; a locked one sends what it stored', () => {
    const unlocked = mapMinorWorksToPrintData(mw({}), noTitle);
    expect((unlocked.part1 as Record<string, unknown>).contractorDetails).not.toHaveProperty('tradingTitle');
    const locked = mapMinorWorksToPrintData({...mw({}), lockReferenceNumber: 'L'}, noTitle);
    expect((locked.part1 as Record<string, unknown>).contractorDetails).toEqual(stored.part1_details.contractorDetails);
    expect(unlocked.part3).toEqual({});
    expect(unlocked.certificateRevision).toBe('AM3');
  });
});

describe('mapPATTestingToPrintData', () => {
  it('keeps the filled rows of every table, names the unnamed ones and numbers missing ids', () => {
    const payload = mapPATTestingToPrintData(
      {
        ...stored,
        appliance_schedule_tables: [
          {id: 't-a', name: ' Office ', floor: 1, rows: [{id: 'k', description: 'Kettle', visual: true, polarity: 'pass ', overallStatus: 'Fail'}]},
          {rows: [{comments: '   '}, {description: 'Toaster', photos: [{id: 'p1', url: 'blob:x'}, 'p2'], importedFromPAT: true, visual: 'P'}]},
        ],
      },
      noTitle,
    );
    const tables = payload.applianceTables as {id: unknown; name: unknown; floor?: unknown; rows: unknown[]}[];
    expect(tables.map((t) => [t.id, t.name, t.rows.length])).toEqual([
      ['t-a', 'Office', 1],
      ['pat-table-2', 'Building 2', 1],
    ]);
    expect(tables[0]!.floor).toBe(1);
    expect(tables[0]!.rows[0]).toMatchObject({visual: 'PASS', polarity: 'PASS', overallStatus: 'FAIL'});
    expect(tables[1]!.rows[0]).toEqual({
      id: 'pat-pdf-row-2-1',
      description: 'Toaster',
      photos: [{id: 'p1'}, {id: 'p2'}],
      importedFromPAT: true,
      visual: 'P',
    });
    expect((payload.appliances as unknown[]).length).toBe(2);
  });

  it('reads the older single schedule as Building 1', () => {
    const payload = mapPATTestingToPrintData({...stored, appliance_schedule: [{applianceId: 'A1'}, {}]}, noTitle);
    expect(payload.applianceTables).toEqual([
      {id: 'pat-building-1', name: 'Building 1', rows: [{applianceId: 'A1', visual: 'FAIL', polarity: 'FAIL', overallStatus: 'FAIL', id: 'pat-pdf-row-1-1'}]},
    ]);
  });
});
