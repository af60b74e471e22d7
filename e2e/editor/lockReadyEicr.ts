// The parts of an EICR with every detail that locking asks for filled in, signed by one person,
// so that a lock goes straight to its confirmation.
export function lockReadyEicrParts(name: string, signature: string, date = '2026-12-01') {
  const signed = {name, signature, date};
  return {
    part2_details: {inspectionDates: date},
    part3_details: {overallAssessment: 'Satisfactory'},
    part4_details: {
      recommendation: {nextInspectionDate: '2031-12-01'},
      declaration: {inspectorName: name, inspectorSignature: signature, date},
      review: {reviewerName: name, reviewerSignature: signature, date},
    },
    part7_supply_earthing: {systemTypeAndEarthing: {tns: true}, liveConductors: {ac_1ph_2w: true}},
    part8_earthing_arrangements: {meansOfEarthing: {distributorFacility: true}, protectiveBondingConnections: {waterPipes: true}},
    part9_inspection_schedule: {scheduleOfItemsInspected: {scheduleSignatory: signed}},
    part11b_test_summary: {testInstruments: {multiFunctionSN: 'MFT-1'}, testedBy: signed},
  };
}
