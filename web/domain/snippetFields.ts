// The catalogue of certificate fields that take snippets, per report type,
// in the order the library offers them (the first is the default field of a
// new snippet of that type). DOM-free: the offline preloader reads it too.

export interface SnippetField {
  path: string;
  label: string;
}

export const CIRCUIT_TEMPLATE_FIELD_PATH = 'circuit_template';
export const PAT_APPLIANCE_TEMPLATE_FIELD_PATH = 'pat_appliance_template';
export const OBSERVATION_TEMPLATE_FIELD_PATH = 'observation_template';
export const CHECKLIST_PRESET_FIELD_PATH = 'part9_inspection_schedule.scheduleOfItemsInspected.*';
export const PAT_SCOPE_LIMITATIONS_PATH = 'test_details.scopeLimitations';
export const PAT_TESTER_NOTES_PATH = 'test_details.testerNotes';
/** EICR Part 2 reason for report: holds snippets, but the library editor does not offer it. */
export const EICR_REASON_FOR_REPORT_PATH = 'part2_details.reasonForReport';

export const SNIPPET_FIELDS: Readonly<Record<'EICR' | 'EIC' | 'MW' | 'PAT', readonly SnippetField[]>> = {
  EICR: [
    {path: 'part3_details.generalCondition', label: 'General Condition of Installation'},
    {path: 'part4_details.reasonForRecommendation', label: 'Reason for Recommendation'},
    {path: 'part6_details.*', label: 'Part 6: Details and Limitations (All Fields)'},
    {path: 'part7_supply_earthing.supplyProtectiveDevice.*', label: 'Part 7: Supply Protective Device'},
    {path: 'part8_earthing_arrangements.conductors.*', label: 'Part 8: Main Protective Conductors'},
    {path: 'part8_earthing_arrangements.mainSwitch.*', label: 'Part 8: Main Switch & Protection'},
    {path: 'part11b_test_summary.circuitsEquipmentVulnerable', label: 'Part 11B: Vulnerable Equipment'},
    {path: CIRCUIT_TEMPLATE_FIELD_PATH, label: 'Circuit Template'},
  ],
  EIC: [
    {path: 'part2_work_details.descriptionExtent', label: 'Part 2: Description & Extent'},
    {path: 'part3_existing_comments.commentsOnExistingInstallation', label: 'Part 3: Comments on Existing Installation'},
    {path: 'part5_supply.supplyProtectiveDevice.*', label: 'Part 5: Supply Protective Device'},
    {path: 'part6_particulars.conductors.*', label: 'Part 6: Main Protective Conductors'},
    {path: 'part6_particulars.mainSwitch.*', label: 'Part 6: Main Switch & Protection'},
    {path: 'part11b_test_summary.circuitsEquipmentVulnerable', label: 'Part 11B: Vulnerable Equipment'},
    {path: CIRCUIT_TEMPLATE_FIELD_PATH, label: 'Circuit Template'},
  ],
  MW: [],
  PAT: [
    {path: PAT_SCOPE_LIMITATIONS_PATH, label: 'Test Details: Scope and Limitations'},
    {path: PAT_TESTER_NOTES_PATH, label: 'Test Details: Tester Notes'},
    {path: PAT_APPLIANCE_TEMPLATE_FIELD_PATH, label: 'Appliance Row Template'},
  ],
};

/** The catalogue list of a type; empty for Minor Works and for a type it does not list. */
export function getSnippetFields(reportType: string): readonly SnippetField[] {
  return Object.hasOwn(SNIPPET_FIELDS, reportType) ? SNIPPET_FIELDS[reportType as keyof typeof SNIPPET_FIELDS] : [];
}

export function snippetFieldLabel(reportType: string, fieldPath: string): string {
  return getSnippetFields(reportType).find((f) => f.path === fieldPath)?.label ?? fieldPath;
}
