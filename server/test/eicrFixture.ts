// An EICR whose every required detail is complete, as the lock check reads it.
const signed = {name: 'J Smith', signature: 'J Smith', date: '2024-05-01'};

export const SIGNED_BLOCK = signed;

export const COMPLETE_EICR = {
  certificateRevision: 'AM4',
  part2_details: {inspectionDates: '2024-05-01'},
  part3_details: {overallAssessment: 'Satisfactory'},
  part4_details: {
    declaration: {inspectorName: 'J Smith', inspectorSignature: 'J Smith', date: '2024-05-01'},
    review: {reviewerName: 'A Jones', reviewerSignature: 'A Jones', date: '2024-05-02'},
    recommendation: {nextInspectionDate: '2029-05-01'},
  },
  part7_supply_earthing: {systemTypeAndEarthing: {tncsPme: true}, liveConductors: {ac_1ph_2w: true}},
  part8_earthing_arrangements: {meansOfEarthing: {distributorFacility: true}, protectiveBondingConnections: {waterPipes: true}},
  part9_inspection_schedule: {scheduleOfItemsInspected: {scheduleSignatory: signed}},
  part11b_test_summary: {testInstruments: {multiFunctionSN: 'SN-1'}, testedBy: signed},
};
