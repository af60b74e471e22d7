/** Print payloads for the PDF tests and the benchmark. */
import {EL_DESIGN_ITEMS, EL_INSTALLATION_ITEMS, EL_VERIFICATION_ITEMS} from '../../../web/domain/elInstallCatalogues.ts';
import {
  mapDangerNoticeToPrintData,
  mapEVChargerToPrintData,
  mapMinorWorksToPrintData,
  mapPATTestingToPrintData,
  mapSolarArrayTestToPrintData,
  type ReportPrintRecord,
} from '../../../web/output/printData.ts';

type Payload = Record<string, unknown>;

/** `circuits` is the count on every board, or the count for board b (from 0). */
export function eicrPayload({boards = 3, circuits = 12 as number | ((board: number) => number), observations = 4, reportId = 'report-1'} = {}): Payload {
  const count = (board: number) => (typeof circuits === 'number' ? circuits : circuits(board));
  const codes = ['C2', 'C1', 'C3', 'FI'];
  const list = Array.from({length: observations}, (_, i) => ({
    id: `obs-${i + 1}`,
    itemNo: String(i + 1),
    code: codes[i % codes.length],
    observationText: `Observation ${i + 1}: ${['No RCD protection for socket outlets', 'Exposed live parts at the consumer unit', 'No main bonding to the gas pipe', 'Unknown circuit in the loft'][i % 4]}`,
    // The fifth is logged against the high Zs of DB1's circuit 5, as the schedule logs a failed reading.
    locationReference: i === 4 ? 'DB1 / Circuit 5' : `Location ${i + 1}`,
    photos: [],
  }));
  const byCode = (code: string) =>
    list
      .filter((o) => o.code === code)
      .map((o) => o.itemNo)
      .join(', ');
  return {
    type: 'EICR',
    certificateRevision: 'AM4',
    whiteLabel: false,
    eicrDetails: {serialNumber: '26350-7K', reportId, lockReferenceNumber: 'LOCK-4411'},
    part1: {
      clientDetails: {name: 'Jane Client', address: '1 Client Road', postcode: 'LS1 1AA'},
      installationDetails: {occupier: 'Tenant', address: '12 High Street, Leeds', addressLine1: '12 High Street, Leeds', postcode: 'LS1 4AB'},
      contractorDetails: {
        registrationNo: 'REG-123',
        registrationNumber: 'REG-123',
        tradingTitle: 'Bright Sparks',
        address: '5 Works Lane',
        postcode: 'LS2 2BB',
        telNo: '0113 000000',
      },
    },
    part2: {purpose: 'Change of tenancy', inspectionDates: '2026-12-01', recordsAvailable: true},
    part3: {
      generalCondition: 'Fair for its age; consumer unit replaced recently',
      premisesDescription: {dwelling: true},
      estimatedAgeYears: '25',
      evidenceOfAlterations: {present: true, estimatedAgeYears: '5'},
      overallAssessment: 'Unsatisfactory',
    },
    part4: {
      declaration: {inspectorName: 'Sam Inspector', inspectorSignature: 'Sam Inspector', position: 'Inspector', date: '2026-12-01'},
      review: {reviewerName: 'Quinn Reviewer', reviewerSignature: 'Quinn Reviewer', position: 'Qualified supervisor', date: '2026-12-02'},
      recommendation: {nextInspectionDate: '2027-12-01', reason: 'C1 and C2 items outstanding'},
    },
    part5: {
      observations: list,
      summary: {
        immediateRemedialActionItems: byCode('C1'),
        urgentRemedialActionItems: byCode('C2'),
        improvementRecommendedItems: byCode('C3'),
        furtherInvestigationRequiredItems: byCode('FI'),
      },
      remedialActionRequired: list.some((o) => o.code === 'C1' || o.code === 'C2'),
    },
    part6: {
      inspectionStandardDate: '2024',
      agreedWith: 'Jane Client',
      extentOfInstallationCovered: 'Whole installation',
      extentOfSampling: 'Ten per cent of accessories',
      agreedLimitations: 'No lifting of floorboards',
      operationalLimitations: 'Tenant present',
      additionalNotesMode: 'general',
      generalAdditionalNotes: 'Smoke alarms tested',
      additionalNotes: 'Smoke alarms tested',
      materialsChecklist: [],
    },
    part7: {
      systemTypeAndEarthing: {tncsPme: true},
      liveConductors: {ac_1ph_2w: true},
      confirmationSupplyPolarity: true,
      supplyParameters: {
        nominalVoltageLineToEarthV: 230,
        nominalFrequencyHz: 50,
        prospectiveFaultCurrentPfcKA: '1.6',
        externalEarthFaultLoopImpedanceZeOhms: '0.22',
      },
      supplyProtectiveDevice: {bsEn: 'BS 1361', type: '2', ratedCurrentA: '100'},
    },
    part8: {
      maximumDemandLoad: 80,
      meansOfEarthing: {distributorFacility: true},
      earthingConductor: {material: 'Copper', csaMm2: 16, connectionVerified: true},
      protectiveBondingConductors: {material: 'Copper', csaMm2: 10, connectionVerified: true},
      protectiveBondingConnections: {waterPipes: true, gasPipes: 'C2', oilPipes: 'N/A'},
      mainSwitch: {location: 'Hallway cupboard', bsEn: '60947-3', poles: 2, currentRatingA: 100, voltageRatingV: 230},
    },
    part9: {
      scheduleOfItemsInspected: {
        intakeEquipment_1_0: {distributorSupplierIntake_1_1: {serviceCable: true, serviceHead: 'C3'}, consumerIsolatorPresent_1_2: true},
        methodsOfProtection_3_0: {automaticDisconnectionSupply_3_1: {mainProtectiveBondingSizeAdequate: 'C2', mainEarthingBondingArrangement: true}},
        distributionEquipment_4_0: {
          enclosureNotDamaged_4_7: 'C1',
          conditionEnclosureIpRating_4_5: 'FI',
          presenceOtherRequiredLabelling_4_20: 'LIM',
          adequacySecurityBarriersEnclosures_4_4: 'NA',
        },
        scheduleSignatory: {name: 'Sam Inspector', signature: 'Sam Inspector', date: '2026-12-01'},
      },
    },
    part10: {},
    schedules: Array.from({length: boards}, (_, b) => ({
      part11a: {
        distributionBoardDetails: {designation: `DB${b + 1}`, location: b === 0 ? 'Hallway cupboard' : `Garage ${b}`, zdbOhms: '0.25', ipfAtDbkA: '1.5'},
        dbSupplyDetails: {
          supplyFrom: b === 0 ? 'Origin' : 'DB1',
          overcurrentProtectiveDevice: {bsEn: '60898', type: 'B', ratingA: '40'},
          associatedRcd: {bsEn: '61008', type: 'A', ratingA: '63', operatingCurrentMa: '100', operatingTimeMs: '25'},
        },
      },
      circuitDetails: Array.from({length: count(b)}, (_, c) => ({
        circuitNumber: String(c + 1),
        description: `DB${b + 1} circuit ${c + 1} ${['Kitchen sockets (ring final)', 'Upstairs lighting', 'Cooker radial', 'Shower'][c % 4]}`,
        wiringType: 'A',
        referenceMethod: 'C',
        pointsServed: String(4 + (c % 6)),
        conductorLiveCsa: c % 4 === 0 ? '2.5' : '1.5',
        conductorCpcCsa: '1.5',
        maxDisconnectionTimeSecs: '0.4',
        opdDetails: {bsEn: '60898', type: 'B', ratingA: c % 4 === 0 ? '32' : '6', capacityKa: '6', maxZsOhms: '1.37'},
        rcdDetails: {bsEn: '61009', type: 'A', ratingA: '40', operatingCurrentMa: '30'},
      })),
      testResults: Array.from({length: count(b)}, (_, c) => ({
        circuitNumber: String(c + 1),
        continuity: {r1: '0.31', rn: '0.31', r2_cpc: '0.52', R1R2: `0.${20 + c}`},
        insulationResistance: {L_L_MOhms: '>200', L_E_MOhms: c === 5 ? '0.8' : '>200', testVoltageVDC: '500'},
        // Circuit 4's RCD button and every AFDD button but circuit 2's were never tested.
        rcd: {operatingTimeMs: c === 6 ? '320' : '18', testButtonOk: c !== 3},
        afdd: {testButtonOk: c === 1},
        polarityOk: true,
        // Circuit 5's Zs is over its device's maximum, 6's insulation under its minimum, 7's RCD too slow.
        maxZsMeasuredOhms: c === 4 ? '1.52' : '0.45',
        comments: c === 2 ? 'Cooker switch cracked' : undefined,
      })),
    })),
    part11b_summary: {
      circuitsEquipmentVulnerable: 'Smoke alarm base units',
      testInstruments: {multiFunctionSN: 'MFT1741 #55012', equipmentSources: {multiFunctionSN: {id: 'instrument-1', make: 'Megger'}}},
      testedBy: {name: 'Sam Inspector', signature: 'Sam Inspector', position: 'Electrician', date: '2026-12-01', userId: ''},
    },
  };
}

/** An EIC, or its Scottish variant the COC, with the boards and circuits of the EICR fixture. */
export function eicPayload(kind: 'EIC' | 'COC' = 'EIC', {boards = 2, circuits = 8, reportId = 'report-2'} = {}): Payload {
  const eicr = eicrPayload({boards, circuits, observations: 0, reportId});
  const party = (name: string) => ({
    name,
    organisation: 'Bright Sparks',
    registrationNo: 'REG-123',
    address: '5 Works Lane',
    postcode: 'LS2 2BB',
    telNo: '0113 000000',
  });
  const schedules = (eicr.schedules as {testResults: {afdd: Record<string, unknown>; rcd: Record<string, unknown>}[]}[]).map((board) => ({
    ...board,
    // The stored flags as the EIC sends them: a test button never pressed is null, not false.
    testResults: board.testResults.map((test, c) => ({
      ...test,
      afdd: {testButtonOk: c === 1 ? true : null},
      rcd: {...test.rcd, testButtonOk: c === 3 ? null : true},
    })),
  }));
  return {
    type: kind,
    certificateRevision: 'AM4',
    [kind === 'COC' ? 'cocDetails' : 'eicDetails']: {serialNumber: kind === 'COC' ? '26351-C0' : '26351-E1', reportId, lockReferenceNumber: 'LOCK-5522'},
    part1: {
      contractorDetails: {
        registrationNo: 'REG-123',
        registrationNumber: 'REG-123',
        tradingTitle: 'Bright Sparks',
        address: '5 Works Lane',
        postcode: 'LS2 2BB',
        telNo: '0113 000000',
      },
      clientDetails: {name: 'Jane Client', address: '1 Client Road', postcode: 'LS1 1AA', telNo: '0113 111111', contractorRefNo: 'JOB-9'},
      installationDetails: {occupier: 'Tenant', address: '12 High Street, Leeds', addressLine1: '12 High Street, Leeds', postcode: 'LS1 4AB'},
    },
    part2: {
      dateWorksCompleted: '2026-11-30',
      installationType: {new: false, addition: true},
      descriptionExtent: 'New kitchen circuits and a replacement consumer unit',
      continuationPageNos: '',
      ...(kind === 'COC'
        ? {
            attachedScheduleCount: '2',
            buildingUse: {domestic: true},
            multiplot: {isMultiplot: false, plotNumber: '', plotCount: '', isFinalPlot: false},
            buildingWarrant: {applicationMade: true, warrantNumber: 'BW-2026-41', verifier: 'Leeds Verifier'},
          }
        : {}),
    },
    part3:
      kind === 'COC'
        ? {
            approvedCertifier: {name: 'ALEX CERTIFIER', registrationNo: 'AC-77', signature: 'ALEX CERTIFIER', date: '2026-12-03'},
            certificationCoordinator: {name: 'CARA COORDINATOR', signature: 'CARA COORDINATOR', date: '2026-12-04'},
          }
        : {commentsOnExistingInstallation: 'Existing lighting circuits have no cpc at two switches', continuationPageNos: ''},
    part4a: {bs7671AmendmentDate: '2024', nextInspectionDate: '2031-11-30'},
    part4b: {
      design: {
        permittedException: false,
        riskAssessmentAttached: true,
        nextInspectionDate: '2031-11-30',
        designer1: {...party('DANA DESIGNER'), signature: 'DANA DESIGNER', date: '2026-11-30'},
        designer2: {},
      },
      construction: {...party('CONOR BUILDER'), signature: 'CONOR BUILDER', date: '2026-12-01'},
      inspection: {...party('SAM INSPECTOR'), signature: 'SAM INSPECTOR', date: '2026-12-02'},
      supervisor: {name: 'QUINN REVIEWER', signature: 'QUINN REVIEWER', date: '2026-12-05'},
    },
    part5: {
      systemTypeAndEarthing: {tncsPme: '✓', tt: null},
      supplyProtectiveDevice: {bsEn: 'BS 1361', type: '2', ratedCurrentA: '100', breakingCapacityKa: '16.5'},
      liveConductors: {ac_1ph_2w: '✓'},
      supplyPolarityConfirmed: '✓',
      supplyParameters: {nominalVoltageToEarthV: '230', nominalFrequencyHz: '50', prospectiveFaultCurrentIpfKA: '1.6', earthFaultLoopImpedanceZeOhms: '0.22'},
    },
    part6: {
      maximumDemandLoad: '80',
      maximumDemandUnit: 'A',
      meansOfEarthing: {distributorFacility: '✓'},
      earthElectrodeMeasurementBasis: 'RA',
      earthingConductor: {material: 'Copper', csaMm2: '16', connectionContinuityVerified: '✓'},
      protectiveBondingConductors: {material: 'Copper', csaMm2: '10', connectionContinuityVerified: '✓'},
      bondingConnections: {waterInstallationPipes: '✓', gasInstallationPipes: '✓'},
      mainSwitch: {location: 'Hallway cupboard', bsEn: '60947-3', noOfPoles: '2', currentRatingA: '100', voltageRatingV: '230'},
      rcdAsMainSwitch: {},
      additionalNotesMode: 'general',
    },
    part7: {
      // Every item pre-filled as acceptable, two marked not applicable.
      items: {
        conditionOfConsumerIntake: '✓',
        parallelOrSwitchedAlternativeSources: 'N/A',
        protectiveMeasureADS: '✓',
        basicProtection: '✓',
        protectiveMeasuresOtherThanADS: 'N/A',
        additionalProtection: '✓',
        distributionEquipment: '✓',
        circuitsDistributionAndFinal: '✓',
        isolationAndSwitching: '✓',
        currentUsingEquipmentPermanent: '✓',
        identificationAndNotices: '✓',
        locationsBathOrShower: '✓',
        otherSpecialInstallations: '✓',
        prosumerLowVoltageInstallations: '✓',
      },
      inspectedBy: {name: 'SAM INSPECTOR', signature: 'SAM INSPECTOR', date: '2026-12-02'},
    },
    part8: {},
    schedules,
    part11b_summary: {
      testInstruments: {multiFunctionSN: 'MFT1741 #55012'},
      testedBy: {name: 'SAM INSPECTOR', signature: 'SAM INSPECTOR', position: 'Electrician', date: '2026-12-02', userId: ''},
    },
  };
}

/** The contractor, client and installation every certificate of the safety kinds starts with. */
function safetyPart1(): Payload {
  return {
    contractorDetails: {tradingTitle: 'Bright Sparks', address: '5 Works Lane', postcode: 'LS2 2BB', telNo: '0113 000000', registrationNumber: 'REG-123'},
    clientDetails: {name: 'Jane Client', address: '1 Client Road', postcode: 'LS1 1AA', telNo: '0113 111111', contractorRefNo: 'JOB-9'},
    installationDetails: {occupier: 'Tenant', address: '12 High Street, Leeds', postcode: 'LS1 4AB'},
  };
}

/** A domestic fire alarm certificate with every part filled. */
export function fireAlarmPayload({reportId = 'report-fa'} = {}): Payload {
  return {
    type: 'FireAlarm',
    whiteLabel: false,
    details: {serialNumber: '26360-FA1', reportId, lockReferenceNumber: 'LOCK-6601'},
    part1: safetyPart1(),
    part2: {
      systemIs: {new: true, extension: false, modification: true},
      description: 'AICO smoke detection LD2, D1 in a flat: living room, hallway and kitchen',
      additionalPageNo: 'FA-2',
    },
    part3: {systemGrade: {C: false, D1: true, D2: false, F1: false, F2: false}, systemCategory: {LD2: true, PD1: false}},
    part4: {
      testButtonsChecked: true,
      allAlarmWarningDevicesOperate: true,
      silencingSystemChecked: true,
      simulatedSmokeOrAerosolTest: true,
      heatTest: false,
      bedroomSoundPressureLevel: true,
      dedicatedCircuitsProvided: true,
      protectiveDeviceLabelled: true,
      audibleAndVisualIndicationOfMainsFailure: true,
      soundPressureInstrument: {manufacturer: 'Pulsar', model: 'Nova 45', serialNo: 'SPL-7781'},
      associatedCertificateSerialNo: 'EIC-26050-I7',
    },
    part5: {
      operationOfTheSystem: true,
      actionInEventOfFireAlarm: true,
      avoidanceOfFalseAlarms: true,
      warningCarbonMonoxideFalseAlarm: true,
      routineTestingOfTheSystem: true,
      servicingAndMaintenanceOfTheSystem: true,
      needToKeepClearSpaceAroundDetectors: true,
      specialPrecautionsLithiumBatteries: true,
      checkingSystemOnReoccupation: true,
      needToAvoidContaminationByPaint: true,
      asFittedDrawings: false,
    },
    part6: {
      responsibleForDesign: true,
      responsibleForInstallation: true,
      responsibleForCommissioning: true,
      bs5839AmendmentDate: '2019+A1:2020',
      variations: 'Heat detector in the kitchen in place of a smoke detector',
      variationsAdditionalPageNo: 'FA-3',
      signatory1Name: 'SAM INSPECTOR',
      signatory1Signature: 'Sam Inspector',
      signatory1Position: 'Electrician',
      signatory1Date: '2026-12-01',
      signatory2Name: 'CONOR BUILDER',
      signatory2Signature: 'Conor Builder',
      signatory2Position: 'Installer',
      signatory2Date: '2026-12-02',
      supervisorName: 'QUINN REVIEWER',
      supervisorSignature: 'Quinn Reviewer',
      supervisorPosition: 'QS',
      supervisorDate: '2026-12-03',
    },
  };
}

/** An emergency lighting periodic test certificate with every part filled; item 14 is not applicable. */
export function elTestPayload({reportId = 'report-elt'} = {}): Payload {
  const items = Object.fromEntries(Array.from({length: 19}, (_, i) => [`item${i + 1}`, i === 13 ? 'N/A' : i === 16 ? '✗' : '✓']));
  return {
    type: 'ELTest',
    whiteLabel: false,
    details: {serialNumber: '26361-ELT', reportId, lockReferenceNumber: 'LOCK-6602'},
    part1: safetyPart1(),
    part2: {description: 'Maintained and non-maintained luminaires on three floors and the stairwell', additionalPageNo: 'ELT-2'},
    part3: {
      signatory1Name: 'SAM INSPECTOR',
      signatory1Signature: 'Sam Inspector',
      signatory1Position: 'Electrician',
      signatory1Date: '2026-12-01',
      signatory2Name: 'QUINN REVIEWER',
      signatory2Signature: 'Quinn Reviewer',
      signatory2Position: 'QS',
      signatory2Date: '2026-12-02',
    },
    part4: {clauseNo: '5.2.8.1', additionalPageNo: 'ELT-3', variationDetails: 'No luminaire near the first aid post'},
    part5: {eicrReportNo: 'CR18-A3S-12345', eicrDate: '2026-06-30', eicrState: 'Satisfactory', otherDocuments: 'Fire risk assessment', otherRefNo: 'FRA-88'},
    part6: {recommendedInterval: '12 months'},
    part7: {
      purposeEscapeLighting: true,
      purposeLocalAreaLighting: false,
      purposeStandbyLighting: true,
      purposeOpenAreaAntiPanic: true,
      purposeHighRiskTaskArea: false,
      autoTestSystemFitted: true,
      arrangementSelfContained: true,
      arrangementCentralBattery: false,
      arrangementCombinedLuminaire: false,
      arrangementStandbyGenerator: false,
      arrangementOther: 'Exit signs on the landlord supply',
      classificationRows: [
        {type: 'X', mode: '1', facilities: 'A', durationHours: '3'},
        {type: 'S', mode: '0', facilities: 'D', durationHours: '1'},
      ],
      modificationsDetails: 'Two luminaires added in the loft conversion',
    },
    part8: {isDailyInspection: false, isMonthlyInspection: true, isAnnualInspection: true, isFiveYearlyInspection: false, ...items},
    part9: {lightMeter: {model: 'Lux-200', serialNo: 'LM-4410'}, other: {model: 'MFT1741', serialNo: 'MFT-55012'}},
    part10: {clauseNo: '6.3', additionalPageNo: 'ELT-4', additionalVariationDetails: 'Stair luminaire at the half landing not replaced yet'},
    part11: {details: 'Lux readings taken at floor level along the escape route', additionalPageNo: 'ELT-5'},
  };
}

/** A ventilation certificate: `rows` filled rows per list, each list ending in empty rows that hold only an id. */
export function ventilationPayload({reportId = 'report-vtc', rows = 3} = {}): Payload {
  const empty = (list: string) => [{id: `${list}-empty-1`}, {id: `${list}-empty-2`}];
  const airflow = (kind: string) => [
    ...Array.from({length: rows}, (_, i) => ({
      id: `${kind}-${i + 1}`,
      roomReference: `${kind} room ${i + 1}`,
      measuredHighRateLs: `${20 + i}.5`,
      designHighRateLs: '21',
      measuredContinuousRateLs: `${10 + i}.2`,
      designContinuousRateLs: '11',
    })),
    ...empty(kind),
  ];
  const questions = [
    'totalVentilatorAreaCompliant',
    'backgroundVentilatorsOpen',
    'extractFansCorrect',
    'installationComplete',
    'internalDoorUndercutsAdequate',
    'packagingRemoved',
    'systemsClean',
    'maintenanceAccessProvided',
    'terminalDevicesAllowBalancing',
    'heatRecoveryAndDuctworkInsulated',
    'condensateConnectionComplete',
    'filtersInstalled',
    'ductworkResistanceMinimised',
    'noAbnormalStartupIssues',
    'noExcessiveContinuousNoise',
  ];
  return {
    type: 'VentilationTest',
    whiteLabel: false,
    details: {serialNumber: '26362-VTC', reportId, lockReferenceNumber: 'LOCK-6603'},
    part1: safetyPart1(),
    part2: {
      systemClassification: 'System 3 - Continuous mechanical extract',
      workDetails: 'New MEV unit in the loft with four extract terminals',
      intermittentFans: [
        ...Array.from({length: rows}, (_, i) => ({
          id: `fan-${i + 1}`,
          reference: `F${i + 1}`,
          manufacturer: 'Vent-Axia',
          model: `Lo-Carbon ${i + 1}`,
          serialNumber: `VA-${1000 + i}`,
          location: `Bathroom ${i + 1}`,
        })),
        ...empty('fan'),
      ],
      installedToManufacturerRequirements: 'Yes',
      approvedDocumentParagraphsFollowed: 'No',
      deviations: 'Kitchen terminal 300 mm from the hob',
      controlsDescription: 'Humidistat and boost switch',
      manualControlsLocation: 'Landing cupboard',
    },
    part3: {
      backgroundVentilatorAreaMm2: '25000',
      dwellingFloorAreaM2: '86.5',
      ...Object.fromEntries(questions.map((key, i) => [key, i === 10 ? 'N/A' : i === 3 ? 'No' : 'Yes'])),
      comments: 'Loft hatch seal replaced',
    },
    part4: {
      equipmentManufacturer: 'TSI',
      equipmentModel: 'AccuBalance 8380',
      equipmentSerialNumber: 'TSI-90210',
      ukasCalibrationDate: '2026-03-15',
      calibrationCertificateNumber: 'UKAS-4471',
      extractFanMeasurements: [
        ...Array.from({length: rows}, (_, i) => ({
          id: `m-${i + 1}`,
          fanReference: `F${i + 1}`,
          measuredExtractRateLs: `${15 + i}.4`,
          designExtractRateLs: '15',
        })),
        ...empty('measure'),
      ],
      extractAirflowMeasurements: airflow('Extract'),
      supplyAirflowMeasurements: airflow('Supply'),
    },
    part5: {
      inspectedByName: 'SAM INSPECTOR',
      inspectedBySignature: 'Sam Inspector',
      inspectedByPosition: 'Electrician',
      inspectedByDate: '2026-12-01',
      reviewedByName: 'QUINN REVIEWER',
      reviewedBySignature: 'Quinn Reviewer',
      reviewedByPosition: 'QS',
      reviewedByDate: '2026-12-02',
    },
  };
}

/** An emergency lighting installation certificate: every checklist item answered, every signatory signed. */
export function elInstallPayload({reportId = 'report-eli'} = {}): Payload {
  const outcomes = ['✓', '✓', '✗', 'N/A'];
  const answered = (items: readonly {id: string; clauseNo: string; description: string}[]) =>
    items.map((item, i) => ({id: item.id, clauseNo: item.clauseNo, description: item.description, outcome: outcomes[i % outcomes.length]}));
  const person = (name: string, position: string, date: string) => ({name: name.toUpperCase(), signature: name, position, date});
  const description = (n: number) => ({
    description: `Form ${n}: self-contained luminaires on every escape route`,
    installationType: {new: true, addition: n === 2, alteration: false},
    additionalPageNo: `ELI-${n}`,
  });
  const variation = (n: number) => ({clauseNo: `6.${n}`, variationDetails: `Variation noted on form ${n}`, additionalPageNo: `V-${n}`});
  return {
    type: 'ELInstall',
    whiteLabel: false,
    details: {serialNumber: '26363-ELI', reportId, lockReferenceNumber: 'LOCK-6604'},
    part1: safetyPart1(),
    form1: {
      part2: description(1),
      part3: {
        signatory1: person('Rita Responsible', 'Director', '2026-12-01'),
        signatory2: person('Conor Builder', 'Contractor', '2026-12-01'),
        signatory3: person('Tara Third', 'Consultant', '2026-12-02'),
      },
      part4: variation(1),
      part5: {
        documents: [
          {description: 'Fire risk assessment', refNo: 'FRA-88'},
          {description: '', refNo: ''},
          {description: 'EICR', refNo: 'CR-12'},
        ],
        additionalPageNo: 'D-1',
      },
    },
    form2: {
      part2: description(2),
      part3: {items: answered(EL_DESIGN_ITEMS)},
      part4: variation(2),
      part5: {signatory1: person('Dana Designer', 'Designer', '2026-11-20'), signatory2: person('Dev Second', 'Engineer', '2026-11-21')},
    },
    form3: {
      part2: description(3),
      part3: {items: answered(EL_INSTALLATION_ITEMS)},
      part4: variation(3),
      part5: {
        signatory1: person('Ian Installer', 'Electrician', '2026-11-28'),
        signatory2: person('Iris Second', 'Electrician', '2026-11-28'),
        qualifiedSupervisor: person('Quinn Reviewer', 'QS', '2026-11-29'),
      },
    },
    form4: {
      part2: description(4),
      part3: {items: answered(EL_VERIFICATION_ITEMS)},
      part4: {
        lightMeter1: {model: 'Lux-200', serialNo: 'LM-4410'},
        lightMeter2: {model: 'Lux-300', serialNo: 'LM-4411'},
        other1: {model: 'MFT1741', serialNo: 'MFT-55012'},
        other2: {model: 'Clamp 2', serialNo: 'CL-9'},
      },
      part5: variation(4),
      part6: {
        signatory1: person('Vera Verifier', 'Engineer', '2026-12-01'),
        signatory2: person('Vic Second', 'Engineer', '2026-12-01'),
        reviewedBy: person('Quinn Reviewer', 'QS', '2026-12-02'),
      },
    },
  };
}

// --- Minor works, EV charger, solar array and danger notice ---------------------------
// Stored records as the forms write them, turned into print payloads by the app's own
// builders. Every value is distinct, so a test can look for each one on the page.

const SHARED_PART1 = {
  clientDetails: {name: 'Jane Client', address: '1 Client Road', postcode: 'LS1 1AA'},
  installationDetails: {occupier: 'Tenant', address: '12 High Street, Leeds', postcode: 'LS1 4AB'},
  contractorDetails: {name: 'Bright Sparks Ltd', address: '5 Works Lane', postcode: 'LS2 2BB', telNo: '0113 000000', registrationNumber: 'REG-123'},
};

function lockedRecord(serial: string, reportId: string, parts: Record<string, unknown>): ReportPrintRecord {
  return {id: reportId, serial_number: serial, lockReferenceNumber: `LOCK-${serial}`, part1_details: SHARED_PART1, ...parts};
}

/** A minor works certificate of three circuits, both signers and every field filled. */
export function minorWorksPayload(options: {reportId?: string; revision?: string} = {}): Payload {
  return mapMinorWorksToPrintData(minorWorksRecord(options));
}

/** The stored record behind `minorWorksPayload`. */
export function minorWorksRecord({reportId = 'mw-1', revision = 'AM4'} = {}): ReportPrintRecord {
  const am4 = revision === 'AM4';
  // Each amendment's form writes only its own fields.
  const circuit = (n: number, description: string) => ({
    circuitDetails: {
      circuitDescription: description,
      installationReferenceMethod: `C${n}`,
      numberOfConductors: am4 ? undefined : `${n + 1}`,
      csaLiveMm2: `${n}.5`,
      csaCpcMm2: `${n}.0`,
      overcurrent: {bsEn: `6089${n}`, type: `B${n}`, rating: `${n}6`, breakingCapacityKa: am4 ? `${n}0` : undefined},
      rcd: {bsEn: `6100${n}`, type: `A${n}`, rating: `${n}3`, operatingCurrent: `${n}30`, ratedTimeDelayMs: am4 ? `${n}5` : undefined},
      afdd: {bsEn: `6260${n}`, type: `F${n}`, rating: `${n}1`},
      spd: {bsEn: `6164${n}`, type: `T${n}`},
    },
    testResults: {
      continuity: {r1r2: `0.${n}4`, r2: `0.${n}7`},
      ringContinuity: {ll: `0.${n}1`, nn: `0.${n}2`, cpc: `0.${n}3`},
      insulationResistance: {ll: `${n}99`, le: `${n}88`, testVoltage: `${n}50`},
      polaritySatisfactory: true,
      maxZsMeasured: `0.${n}9`,
      functionality: {rcdTestButton: true, afddTestButton: 'N/A', spdFunctionality: false, rcdDisconnectionTime: `${n}8`},
    },
  });
  return lockedRecord('26360-MW', reportId, {
    certificateRevision: revision,
    part2_details: {
      descriptionOfWork: 'Added a garden socket and extended the shed lighting',
      dateCompleted: '2026-12-03',
      systemType: am4 ? 'TN-C-S PME' : undefined,
      systemTypeAndEarthing: am4 ? undefined : {tncs: true, tns: 'N/A'},
      zsAtDb: '0.27',
      protectiveConductors: {
        earthingConductor: true,
        bondingWater: true,
        bondingGas: false,
        bondingOil: 'N/A',
        bondingOther: true,
        bondingOtherName: 'Steel frame',
      },
      commentsOnExistingInstallation: 'Existing bonding to the gas meter is undersized',
      pageNo: am4 ? '4' : undefined,
      departuresDetails: 'No departures',
      bs7671AmendmentDate: '2024',
      circuitAlteredDate: '2026-12-02',
      permittedExceptions: 'None claimed',
      riskAssessmentAttached: true,
      dbReference: 'DB-Garage',
      dbLocation: 'Garage wall',
      testInstruments: am4
        ? {multifunctionSerial: 'MFT-9001', otherDescription: 'Loop tester', otherSerialNumbers: 'LT-77'}
        : {multifunction: 'MFT-8001', other: 'OT-66'},
      circuits: [circuit(1, 'Garden socket'), circuit(2, 'Shed lighting'), circuit(3, 'Kitchen spur')],
    },
    part3_declaration: {
      bs7671AmendmentDate: '2024',
      confirmationOfSafety: true,
      inspectorName: 'SAM INSPECTOR',
      inspectorSignature: 'Sam Inspector',
      inspectorPosition: 'Electrician',
      inspectorDate: '2026-12-04',
      reviewerName: 'QUINN REVIEWER',
      reviewerSignature: 'Quinn Reviewer',
      reviewerDate: '2026-12-05',
    },
  });
}

/** An EV charge point record with every field filled. */
export function evChargerPayload({reportId = 'ev-1'} = {}): Payload {
  return mapEVChargerToPrintData(
    lockedRecord('26361-EV', reportId, {
      part2_installation: {
        installationType: 'New',
        completionDate: '2026-12-06',
        associatedEicSerial: 'EIC-26350-7K',
        workDescription: 'Dedicated radial from the consumer unit to a wall-mounted charger',
        charger: {
          manufacturer: 'Zappi',
          model: 'Z2H07',
          serialNumber: 'ZP-123456',
          firmwareVersion: 'FW-3.4',
          ratedPowerKw: '7.4',
          ratedCurrentA: '32',
          phases: 'Single phase',
          chargingMode: 'Mode 3',
          connectionType: 'Tethered',
          connectorType: 'Type 2',
        },
        location: {description: 'Driveway wall', indoorOutdoor: 'Outdoor', parkingBayReference: 'Bay 4', accessibleBay: true},
        loadManagement: {present: true, type: 'CT clamp', maximumDemandA: '60', importExportLimitation: '100A import'},
        notifications: {dnoStatus: 'Completed', dnoReference: 'DNO-5521', dnoDate: '2026-12-07', buildingControlReference: 'BC-881', ozevReference: 'OZ-19'},
      },
      part3_protection: {
        supply: {
          earthingArrangement: 'TN-C-S',
          nominalVoltageV: '230',
          prospectiveFaultCurrentKa: '1.6',
          externalLoopImpedanceOhms: '0.21',
          earthElectrodeResistanceOhms: '41',
        },
        circuit: {
          distributionBoard: 'CU-Main',
          circuitReference: 'Way 9',
          wiringSystem: 'SWA 3 core',
          installationMethod: 'Clipped direct',
          liveConductorCsaMm2: '6.0',
          cpcCsaMm2: '4.0',
          cableLengthM: '18',
        },
        overcurrentProtection: {bsEn: 'BS EN 60898-1', type: 'Curve B', ratingA: '40', breakingCapacityKa: '6'},
        residualProtection: {
          deviceStandard: 'BS EN 61009',
          rcdType: 'Type A',
          ratedResidualCurrentMa: '30',
          dcProtectionMethod: 'integral 6 mA RDC-DD',
          rdcDdStandard: 'BS IEC 62955',
        },
        openPenProtection: {required: true, method: 'Integral open-PEN device', deviceMakeModel: 'Matt:e MEM-2'},
        additionalProtection: {spdPresent: false, spdDetails: 'Not fitted by agreement', meansOfIsolation: 'Rotary isolator', labelsFitted: true},
      },
      part4_inspection_testing: {
        continuityR1R2Ohms: '0.38',
        insulationResistanceLnMohms: '299',
        insulationResistanceLeMohms: '288',
        insulationTestVoltageV: '500',
        earthFaultLoopImpedanceZsOhms: '0.59',
        rcdTripTimeMs: '23',
        polaritySatisfactory: true,
        rcdTestButtonSatisfactory: true,
        rdcDdFunctionalTest: true,
        openPenFunctionalTest: true,
        chargerFunctionalTest: true,
        vehicleSimulatorUsed: false,
        loadManagementTest: true,
        smartFunctionTest: true,
        communicationTest: false,
        labelsAndInstructionsProvided: true,
        testInstrument: {manufacturer: 'Megger', model: 'MFT1741', serialNumber: 'MG-55012'},
        overallResult: 'Satisfactory',
        comments: 'Vehicle not present at commissioning',
      },
      part5_declaration: {
        declarationAccepted: true,
        bs7671Amendment: 'BS 7671:2018+A4:2026',
        departures: 'None recorded',
        installerName: 'SAM INSPECTOR',
        installerSignature: 'Sam Inspector',
        installerPosition: 'Installer',
        installerDate: '2026-12-08',
        reviewerName: 'QUINN REVIEWER',
        reviewerSignature: 'Quinn Reviewer',
        reviewerDate: '2026-12-09',
      },
    }),
  );
}

/** A PV array test report of `arrays` arrays, every value filled. */
export function solarArrayTestPayload(options: {reportId?: string; arrays?: number} = {}): Payload {
  return mapSolarArrayTestToPrintData(solarArrayTestRecord(options));
}

/** The stored record behind `solarArrayTestPayload`. */
export function solarArrayTestRecord({reportId = 'satr-1', arrays = 16} = {}): ReportPrintRecord {
  const row = (n: number) => ({
    id: `array-${n}`,
    arrayNumber: `A${n}`,
    module: `REC${400 + n}`,
    quantity: `${10 + n}`,
    moduleVocStc: `${40 + n}.1`,
    moduleIscStc: `${10 + n}.2`,
    mppt: `MP${n}`,
    overcurrentType: `gPV${n}`,
    overcurrentRatingA: `${15 + n}`,
    overcurrentDcRatingV: `${1000 + n}`,
    overcurrentCapacityKa: `${20 + n}`,
    wiringType: `H1Z2Z2-${n}`,
    wiringPositiveMm2: `${n}.4`,
    wiringEarthMm2: `${n}.6`,
    stringVocV: `${400 + n}.5`,
    stringIscA: `${n}.75`,
    irradianceWm2: `${700 + n}`,
    insulationTestVoltageV: `${500 + n}`,
    positiveEarthMohm: `${100 + n}`,
    negativeEarthMohm: `${200 + n}`,
    inverterMake: `SMA${n}`,
    inverterSerial: `INV-${n}`,
    polarity: 'Satisfactory',
    earthContinuity: n === 2 ? 'Unsatisfactory' : 'Satisfactory',
    switchgearFunctioning: 'Satisfactory',
    inverterFunctioning: 'N/A',
    lossOfMainsTest: 'Satisfactory',
  });
  return lockedRecord('26362-PV', reportId, {
    test_details: {
      extentOfInstallation: 'Roof-mounted array, DC cabling, inverter and AC connection',
      mainIsolatorLocation: 'Utility room by the consumer unit',
      inverterLocation: 'Loft, north wall',
      arrays: Array.from({length: arrays}, (_, i) => row(i + 1)),
    },
    declaration: {
      inspectorName: 'SAM INSPECTOR',
      inspectorSignature: 'Sam Inspector',
      inspectorPosition: 'PV installer',
      inspectorDate: '2026-12-10',
      reviewerName: 'QUINN REVIEWER',
      reviewerSignature: 'Quinn Reviewer',
      reviewerPosition: 'Qualified supervisor',
      reviewerDate: '2026-12-11',
      nextInspectionDate: '2031-12-10',
    },
  });
}

/** A danger notice raised from an EICR's observations 3 and 7, every field filled. */
export function dangerNoticePayload({reportId = 'dn-1', condition = ''} = {}): Payload {
  return mapDangerNoticeToPrintData(
    lockedRecord('26363-DN', reportId, {
      part2_danger: {
        dangerousCondition: condition || 'Observation #3 [C1]\nConsumer unit\nExposed live busbar behind a missing blank',
        risks: {electricShock: true, fire: true, burns: false, mechanicalMovement: false},
        sourceEicr: {
          reportId: 'eicr-9',
          serialNumber: '26350-7K',
          observations: [
            {id: 'o3', itemNo: '3', code: 'C1', description: 'Exposed live busbar', location: 'Consumer unit'},
            {id: 'o7', itemNo: '7', code: 'C2', description: 'No bonding to gas', location: 'Meter box'},
          ],
        },
      },
      part3_immediate_action: {actionTaken: 'Isolated the supply and locked off the main switch', actionDate: '2026-12-12', actionTime: '14:05'},
      part4_urgent_action: {recommendedAction: 'Replace the consumer unit blank and install main bonding'},
      part5_receipt: {
        recipientName: 'Jane Client',
        recipientPosition: 'Landlord',
        recipientSignature: 'J Client',
        recipientDate: '2026-12-12',
        recipientTime: '14:30',
        issuerName: 'SAM INSPECTOR',
        issuerPosition: 'Electrician',
        issuerSignature: 'Sam Inspector',
        issuerDate: '2026-12-13',
      },
    }),
  );
}

/**
 * An emergency lighting logbook visit: `fittings` results across three buildings (every
 * tenth not tested, every ninth with no result yet, the first `faults` failing with a
 * fault), a repair for every other fault, and both declarations.
 */
export function elLogbookVisitPayload({fittings = 12, faults = 3, annual = true, lockReferenceNumber = 'EL_LOGBOOK-20250314-7KQ2M9XD'} = {}): Payload {
  const asset = (i: number) => `EL-${String(i + 1).padStart(3, '0')}`;
  const results = Array.from({length: fittings}, (_, i) => {
    const failing = i < faults;
    const outcome = failing ? 'FAIL' : i % 10 === 9 ? 'NOT_TESTED' : i % 9 === 8 ? '' : 'PASS';
    return {
      id: `result-${i + 1}`,
      assetId: `asset-${i + 1}`,
      reportId: 'visit-1',
      asset_snapshot: {
        assetNumber: asset(i),
        group: `Building ${(i % 3) + 1}`,
        location: `Corridor ${Math.floor(i / 3) + 1}, by the stair door`,
        fittingType: i % 2 ? 'Bulkhead' : 'Exit sign',
        ratedDurationMinutes: '180',
        notes: i % 4 === 0 ? 'Key switch in riser cupboard' : '',
      },
      details: {
        outcome,
        functional: failing ? 'FAIL' : 'PASS',
        supplyRestored: 'PASS',
        visual: annual ? 'PASS' : '',
        elapsedMinutes: annual ? (failing ? '42' : '180') : '',
        reason: failing ? 'Lamp failed within the hour' : outcome === 'NOT_TESTED' ? 'Room locked, no key on site' : '',
        safeguards: failing ? 'Temporary torch at the stair' : '',
        notification: failing ? 'Site manager told on the day' : '',
      },
    };
  });
  const faultRows = Array.from({length: faults}, (_, i) => ({
    id: `fault-${i + 1}`,
    assetId: `asset-${i + 1}`,
    reportId: 'visit-1',
    closedAt: i % 2 ? '2025-03-20' : null,
    details: {
      failureDate: '2025-03-14',
      reason: 'Lamp failed within the hour',
      safeguards: 'Temporary torch at the stair',
      notification: 'Site manager told on the day',
    },
  }));
  const repairs = faultRows
    .filter((_, i) => i % 2)
    .map((fault, i) => ({
      id: `repair-${i + 1}`,
      faultId: fault.id,
      assetId: fault.assetId,
      reportId: 'visit-1',
      details: {
        repairDate: '2025-03-20',
        engineer: 'Sam Inspector',
        work: 'Replaced the battery pack',
        parts: i % 2 ? '' : 'NiCd 3.6 V pack',
        retestDate: '2025-03-20',
        retestOutcome: 'PASS',
      },
    }));
  return {
    type: 'ELLogbookVisit',
    details: {reportId: 'visit-1', serialNumber: 'ELL-1A2B3C4D', lockReferenceNumber},
    part1: {
      contractorDetails: {
        name: 'Bright Sparks Electrical',
        address: '5 Works Lane',
        postcode: 'LS2 2BB',
        registrationNo: 'REG-123',
        registrationBody: 'NICEIC',
      },
      clientDetails: {name: 'Acme Property Ltd', address: '1 Park Row', postcode: 'LS1 5AB'},
      installationDetails: {occupier: 'Acme Offices', address: '12 High St, Leeds', postcode: 'LS1 1AA'},
    },
    system: {
      name: 'Acme Offices, Leeds',
      responsiblePerson: 'Pat Manager',
      contact: '0113 123456',
      commissionedDate: '2019-06-01',
      requiredDurationMinutes: '180',
      automaticTestDetails: 'None',
      drawingsReference: 'DWG-EL-01',
      certificateReferences: 'ELI-2019-01',
      description: 'Maintained exit signs and non-maintained bulkheads on every floor.',
    },
    visit: {
      testDate: '2025-03-14',
      testTime: '09:30',
      testType: annual ? 'ANNUAL' : 'MONTHLY',
      engineer: 'Sam Inspector',
      method: 'MANUAL',
      nextMonthlyDate: '2025-04-14',
      nextAnnualDate: '2026-03-14',
      systemMonitor: 'PASS',
      scopeLimitations: 'Plant room not accessible.',
      temporaryArrangements: 'Building kept occupied during recharge with torches issued.',
      notes: 'Recharge confirmed the next morning.',
    },
    results,
    faults: faultRows,
    repairs,
    declaration: {
      confirmation: true,
      testerName: 'Sam Inspector',
      testerSignature: 'Sam Inspector',
      testerPosition: 'Electrician',
      testerDate: '2025-03-14',
      reviewerName: 'Quinn Reviewer',
      reviewerSignature: 'Quinn Reviewer',
      reviewerPosition: 'Qualified supervisor',
      reviewerDate: '2025-03-15',
    },
  };
}

// --- PAT testing ------------------------------------------------------------------------

/**
 * A PAT report of `appliances` rows spread over `buildings` tables: every seventh appliance
 * fails its overall result (and every fourteenth its polarity), every eleventh was imported
 * from a tester with no results at all, and each has a Number ID of its own.
 */
export function patTestingRecord({reportId = 'pat-1', appliances = 24, buildings = 3} = {}): ReportPrintRecord {
  const names = ['Main Building', 'Workshop', 'Block A', 'Annexe', 'Stores'];
  const tables = Array.from({length: buildings}, (_, b) => ({id: `pat-table-${b + 1}`, name: names[b] ?? `Building ${b + 1}`, rows: [] as Payload[]}));
  for (let i = 0; i < appliances; i++) {
    const number = `PAT${String(i + 1).padStart(4, '0')}`;
    const row: Payload =
      i % 11 === 10
        ? {id: `appliance-${i + 1}`, description: 'Imported desk fan', applianceId: number, testDate: '2026-11-30', importedFromPAT: true}
        : {
            id: `appliance-${i + 1}`,
            description: ['Kettle', 'Desktop PC', 'Extension lead', 'Microwave', 'Monitor'][i % 5],
            applianceId: number,
            applianceClass: i % 3 ? 'II' : 'I',
            testDate: '2026-12-01',
            visual: 'PASS',
            polarity: i % 14 === 13 ? 'FAIL' : 'PASS',
            earthContinuityOhms: i % 3 ? 'N/A' : '0.08',
            insulationMOhms: '>200',
            loadKva: '0.5',
            leakageMa: '0.25',
            overallStatus: i % 7 === 6 ? 'FAIL' : 'PASS',
            comments: i % 7 === 6 ? 'Cable sheath cut near the plug: withdrawn from use' : '',
          };
    tables[i % buildings]!.rows.push(row);
  }
  return {
    id: reportId,
    serial_number: '26400-PAT',
    lockReferenceNumber: 'PAT-20261201-4F7K2Q9M',
    siteAddress: '12 High Street, Leeds',
    part1_details: SHARED_PART1,
    test_details: {
      testDate: '2026-12-01',
      nextInspectionDate: '2027-12-01',
      machineType: 'Portable Appliance Tester',
      testInstrument: {manufacturer: 'Seaward', model: 'PrimeTest 250+', serialNo: 'PT-88123', instrumentType: 'Portable Appliance Tester'},
      scopeLimitations: 'Fixed appliances in the plant room were not tested.',
      testerNotes: 'Two leads replaced on site.',
    },
    appliance_schedule: tables[tables.length - 1]!.rows,
    appliance_schedule_tables: tables,
    declaration: {
      confirmation: true,
      testerName: 'SAM INSPECTOR',
      testerSignature: 'Sam Inspector',
      testerPosition: 'Engineer',
      testerDate: '2026-12-01',
      reviewerName: 'QUINN REVIEWER',
      reviewerSignature: 'Quinn Reviewer',
      reviewerPosition: 'QS',
      reviewerDate: '2026-12-02',
    },
  };
}

/** The print payload of `patTestingRecord`, made by the app's own builder. */
export function patTestingPayload(options: {reportId?: string; appliances?: number; buildings?: number} = {}): Payload {
  return mapPATTestingToPrintData(patTestingRecord(options));
}
