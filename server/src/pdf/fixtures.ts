/** Print payloads for the PDF tests and the benchmark. */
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
