import {describe, expect, it} from 'vitest';
import {getMissingEicrRequiredDetails} from '../../domain/officeRules.ts';
import {buildReportDuplicate} from '../core/reportCopies.ts';
import {
  INVALID_RECTIFIED_DATE,
  computeNextInspectionDate,
  findRequiredSnippets,
  isUnsatisfactoryEicr,
  markObservationFixed,
  prepareSatisfactoryReport,
  removeRectifiedScheduleEntries,
} from './markSatisfactory.ts';

const copy = {
  reasonForReport: 'This electrical installation has been re-inspected.',
  generalCondition: 'Following the completion of remedial work, good.',
  reasonForRecommendation: 'At the time of inspection, sound.',
};

describe('helpers', () => {
  it.each([
    ['2025-02-28', 1, '2026-02-28'],
    ['2024-02-29', 10, '2034-02-28'],
    ['2024-02-29', 4, '2028-02-29'],
    ['2025-06-15', 5, '2030-06-15'],
  ])('computeNextInspectionDate(%s, %i) → %s', (date, years, want) => expect(computeNextInspectionDate(date, years)).toBe(want));

  it.each(['', '2025-02-30', '15/06/2025'])('computeNextInspectionDate refuses %j', (date) => {
    expect(() => computeNextInspectionDate(date, 5)).toThrow(INVALID_RECTIFIED_DATE);
  });

  it.each([
    ['Loose neutral at DB1', 'FIXED - Loose neutral at DB1'],
    ['  fixed- done ', 'fixed- done'],
    ['FIXED   - done', 'FIXED   - done'],
    ['Fixed the thing', 'FIXED - Fixed the thing'],
    ['  ', 'FIXED - No observation text provided.'],
    [undefined, 'FIXED - No observation text provided.'],
  ])('markObservationFixed(%j) → %j', (text, want) => expect(markObservationFixed(text)).toBe(want));

  it.each([
    ['Unsatisfactory', true],
    [' unsatisfactory ', true],
    ['Satisfactory', false],
    [undefined, false],
  ])('isUnsatisfactoryEicr(%j) → %s', (value, want) => {
    expect(isUnsatisfactoryEicr({part3_details: {overallAssessment: value}})).toBe(want);
  });

  it('finds the snippets by field and prefix, the oldest winning, and lists the missing ones', () => {
    const found = findRequiredSnippets([
      {id: 'z', reportType: 'EICR', fieldPath: 'part4_details.reasonForRecommendation', content: 'at the time of inspection newer', createdAt: '2026-02-01'},
      {id: 'y', reportType: 'EICR', fieldPath: 'part4_details.reasonForRecommendation', content: ' At the time of inspection older ', createdAt: '2026-01-01'},
      {id: 'x', reportType: 'EICR', fieldPath: 'part2_details.reasonForReport', content: 'Something else', createdAt: '2026-01-01'},
      {id: 'w', reportType: 'EIC', fieldPath: 'part3_details.generalCondition', content: 'Following the completion of remedial work', createdAt: '2026-01-01'},
    ]);
    expect(found).toEqual({copy: {reasonForRecommendation: 'At the time of inspection older'}, missing: ['Reason for report', 'General condition']});
  });

  it('removeRectifiedScheduleEntries leaves "OK" in an emptied list and the remaining "LIM" elsewhere', () => {
    const schedule = {
      items: {
        a: [{id: 'o1', outcome: 'C2'}],
        b: [
          {id: 'o2', outcome: 'C1'},
          {id: 'l', outcome: 'LIM'},
        ],
        c: [{id: 'o1', outcome: 'C3'}],
      },
    };
    removeRectifiedScheduleEntries(schedule, ['o1', 'o2'], () => 'fresh');
    expect(schedule).toEqual({items: {a: [{id: 'fresh', outcome: 'OK'}], b: [{id: 'l', outcome: 'LIM'}], c: [{id: 'o1', outcome: 'C3'}]}});
  });
});

const unsatisfactory = () => ({
  id: 'r1',
  companyId: 'co',
  clientId: 'c1',
  certificateRevision: 'AM4',
  dateOfReport: '2024-01-10',
  part2_details: {purpose: 'Periodic', inspectionDates: '2024-01-09'},
  part3_details: {overallAssessment: 'Unsatisfactory', evidenceOfAlterations: {present: true}},
  part4_details: {
    declaration: {inspectorName: 'Ian', inspectorSignature: 'sig-i', date: '2024-01-09'},
    review: {reviewerName: 'Rae', reviewerSignature: 'sig-r', date: '2024-01-09'},
    recommendation: {nextInspectionDate: '2029-01-09'},
  },
  part8_earthing_arrangements: {protectiveBondingConnections: {waterPipes: 'C1', gasPipes: true}},
  part9_inspection_schedule: {
    scheduleOfItemsInspected: {
      scheduleSignatory: {name: 'Ian', signature: 'sig-s', date: '2024-01-09'},
      isolation: {
        main: [{id: 'o2', outcome: 'C2'}],
        other: [
          {id: 'o2', outcome: 'C2'},
          {id: 'lim', outcome: 'LIM'},
        ],
      },
    },
  },
  part11b_test_summary: {testedBy: {name: 'Ian', position: 'Inspector', signature: 'sig-t', date: '2024-01-09'}},
  observations: [
    {id: 'o1', code: 'C1', observationText: 'Water bonding missing', linkedItemRef: 'P8 - Bonding: Water Pipes', itemNo: '1', order: 1},
    {id: 'o2', code: 'c2', observationText: 'Loose neutral at DB1', linkedItemRef: '1.1', itemNo: '2', order: 2},
    {id: 'o3', code: 'C3', observationText: 'No labels', linkedItemRef: 'manual', itemNo: '3', order: 3},
  ],
});

describe('prepareSatisfactoryReport through the duplicate', () => {
  const build = () => {
    let n = 0;
    const options = {rectifiedDate: '2025-02-28', nextInspectionYears: 1, copy, previousInspectionDate: '2024-01-09'};
    return buildReportDuplicate(
      'eicr_reports',
      unsatisfactory(),
      {id: 'me', companyId: 'co'},
      {
        makeId: () => `n${++n}`,
        preserveSignatures: true,
        prepareNewReport: (c) => prepareSatisfactoryReport(c, {...options, makeId: () => 'ok-entry'}),
      },
    );
  };

  it('writes the satisfactory texts and dates, codes the rectified faults N/A and resets the anchored status', () => {
    const {record} = build();
    expect(record).toMatchObject({
      dateOfReport: '2025-02-28',
      nextInspectionDate: '2026-02-28',
      isClientAccessUnlocked: false,
      part2_details: {
        purpose: 'Other (specify)',
        inspectionDates: '2025-02-28',
        recordsAvailable: true,
        previousReportAvailable: true,
        reasonForReport: copy.reasonForReport,
        previousReportDate: '2024-01-09',
      },
      part3_details: {
        overallAssessment: 'Satisfactory',
        generalCondition: copy.generalCondition,
        evidenceOfAlterations: {present: true, estimatedAgeYears: '+1'},
      },
      part4_details: {recommendation: {nextInspectionDate: '2026-02-28', reason: copy.reasonForRecommendation}},
      part8_earthing_arrangements: {protectiveBondingConnections: {waterPipes: true, gasPipes: true}},
    });
    const observations = record.observations as Array<Record<string, unknown>>;
    expect(observations.map((o) => [o.code, o.observationText, o.linkedItemRef])).toEqual([
      // Unlinked now, the rectified ones sort after the remaining C3.
      ['C3', 'No labels', 'manual'],
      ['N/A', 'FIXED - Water bonding missing', null],
      ['N/A', 'FIXED - Loose neutral at DB1', null],
    ]);
    expect(observations.some((o) => ['o1', 'o2', 'o3'].includes(o.id as string))).toBe(false);
    const items = (record.part9_inspection_schedule as {scheduleOfItemsInspected: Record<string, unknown>}).scheduleOfItemsInspected;
    expect(items.isolation).toEqual({main: [{id: 'ok-entry', outcome: 'OK'}], other: [{id: 'lim', outcome: 'LIM'}]});
  });

  it('keeps the names and the tester position but not the signatures or their dates, so the lock asks for them', () => {
    const {record} = build();
    const part4 = record.part4_details as Record<string, unknown>;
    expect(part4.declaration).toEqual({inspectorName: 'Ian'});
    expect(part4.review).toEqual({reviewerName: 'Rae'});
    expect((record.part9_inspection_schedule as {scheduleOfItemsInspected: Record<string, unknown>}).scheduleOfItemsInspected.scheduleSignatory).toEqual({
      name: 'Ian',
    });
    expect((record.part11b_test_summary as Record<string, unknown>).testedBy).toEqual({name: 'Ian', position: 'Inspector'});
    const missing = getMissingEicrRequiredDetails(record).map((d) => d.id);
    expect(missing).toEqual(expect.arrayContaining(['inspector', 'reviewer', 'scheduleSignatory', 'testedBy']));
  });
});
