import {
  boolean,
  createBuilder,
  createSchema,
  enumeration,
  json,
  number,
  relationships,
  string,
  table,
  type Row,
  type TableBuilderWithColumns,
  type TableSchema,
} from '@rocicorp/zero';
import type {SyncAuthContext} from './authContext.ts';

// Column shorthands: req = required, opt = optional (nullable).
const str = () => string();
const strOpt = () => string().optional();
const num = () => number();
const numOpt = () => number().optional();
const boolOpt = () => boolean().optional();
const jsonReq = () => json();
const jsonOpt = () => json().optional();

export type RoleName = 'admin' | 'qs' | 'employee' | 'office_staff' | 'contractor';
export type CertificateRevision = 'AM4' | 'AM3';
export type ReportTypeCode =
  | 'EICR' | 'EIC' | 'COC' | 'MW' | 'SATR' | 'EVC' | 'FA' | 'PAT' | 'VTC' | 'DN' | 'EL_LOGBOOK' | 'EL_TEST' | 'ELI';

const revisionOpt = () => enumeration<CertificateRevision>().optional();
const reportTypeReq = () => enumeration<ReportTypeCode>();
const reportTypeOpt = () => enumeration<ReportTypeCode>().optional();

/** The columns every certificate table shares (the report record). */
function reportColumns(createdAtOptional: boolean) {
  return {
    id: str(),
    creatorId: str(),
    assigneeId: strOpt(),
    clientId: str(),
    companyId: str(),
    createdAt: createdAtOptional ? strOpt() : str(),
    serial_number: strOpt(),
    siteAddress: strOpt(),
    completedAt: strOpt(),
    lockReferenceNumber: strOpt(),
    status: strOpt(),
    scheduledDate: strOpt(),
    kanbanOrder: numOpt(),
    columnPlacedAt: strOpt(),
    isArchived: boolOpt(),
    updatedAt: strOpt(),
    isClientAccessUnlocked: boolOpt(),
    part1_details: jsonOpt(),
  };
}

function jsonParts<K extends string>(names: readonly K[]) {
  return Object.fromEntries(names.map((n) => [n, jsonOpt()])) as {[P in K]: ReturnType<typeof jsonOpt>};
}

export const eicr_reports = table('eicr_reports')
  .columns({
    ...reportColumns(true),
    certificateRevision: revisionOpt(),
    dateOfReport: strOpt(),
    nextInspectionDate: strOpt(),
    ai_observation_draft: strOpt(),
    ai_input_history: jsonOpt(),
    ...jsonParts([
      'part2_details', 'part3_details', 'part4_details', 'part5_summary', 'part6_details',
      'part7_supply_earthing', 'part8_earthing_arrangements', 'part9_inspection_schedule',
      'part10_schedule_pages', 'part11a_db_details', 'part11b_test_summary',
    ] as const),
  })
  .primaryKey('id');

export const eic_reports = table('eic_reports')
  .columns({
    ...reportColumns(true),
    certificateRevision: revisionOpt(),
    certificateType: enumeration<'EIC' | 'COC'>().optional(),
    dateOfReport: strOpt(),
    ...jsonParts([
      'part7_supply_earthing', 'part8_earthing_arrangements', 'part2_work_details', 'part3_existing_comments',
      'coc_part3_declaration', 'part4a_declaration', 'part4b_declaration', 'part5_supply', 'part6_particulars',
      'part7_inspection', 'part6_signatures', 'part9_inspection_schedule', 'part10_schedule_pages',
      'part11a_db_details', 'part11b_test_summary',
    ] as const),
  })
  .primaryKey('id');

export const minor_works_reports = table('minor_works_reports')
  .columns({
    ...reportColumns(false),
    certificateRevision: revisionOpt(),
    sourceEicrId: strOpt(),
    ...jsonParts(['part2_details', 'part3_declaration'] as const),
  })
  .primaryKey('id');

export const ev_charger_reports = table('ev_charger_reports')
  .columns({
    ...reportColumns(false),
    ...jsonParts(['part2_installation', 'part3_protection', 'part4_inspection_testing', 'part5_declaration'] as const),
  })
  .primaryKey('id');

export const solar_array_test_reports = table('solar_array_test_reports')
  .columns({...reportColumns(false), ...jsonParts(['test_details', 'declaration'] as const)})
  .primaryKey('id');

export const danger_notice_reports = table('danger_notice_reports')
  .columns({
    ...reportColumns(false),
    ...jsonParts(['part2_danger', 'part3_immediate_action', 'part4_urgent_action', 'part5_receipt'] as const),
  })
  .primaryKey('id');

export const pat_testing_reports = table('pat_testing_reports')
  .columns({
    ...reportColumns(false),
    ...jsonParts(['test_details', 'appliance_schedule', 'appliance_schedule_tables', 'declaration'] as const),
  })
  .primaryKey('id');

export const fire_alarm_reports = table('fire_alarm_reports')
  .columns({
    ...reportColumns(false),
    ...jsonParts([
      'part2_system_details', 'part3_grade_category', 'part4_commissioning', 'part5_user_instructions',
      'part6_certification',
    ] as const),
  })
  .primaryKey('id');

export const el_test_reports = table('el_test_reports')
  .columns({
    ...reportColumns(false),
    ...jsonParts([
      'part2_installation', 'part3_certification', 'part4_variations', 'part5_reference_docs',
      'part6_next_inspection', 'part7_installed_system', 'part8_inspection_results', 'part9_test_instruments',
      'part10_additional_variations', 'part11_alternative_method',
    ] as const),
  })
  .primaryKey('id');

export const el_install_reports = table('el_install_reports')
  .columns({
    ...reportColumns(false),
    ...jsonParts([
      'form1_part2', 'form1_part3', 'form1_part4', 'form1_part5', 'form2_part2', 'form2_part3', 'form2_part4',
      'form2_part5', 'form3_part2', 'form3_part3', 'form3_part4', 'form3_part5', 'form4_part2', 'form4_part3',
      'form4_part4', 'form4_part5', 'form4_part6',
    ] as const),
  })
  .primaryKey('id');

export const ventilation_test_reports = table('ventilation_test_reports')
  .columns({
    ...reportColumns(false),
    ...jsonParts(['part2_system_details', 'part3_inspection', 'part4_commissioning', 'part5_declaration'] as const),
  })
  .primaryKey('id');

export const distribution_boards = table('distribution_boards')
  .columns({
    id: str(),
    reportId: strOpt(),
    eicReportId: strOpt(),
    designation: strOpt(),
    location: strOpt(),
    zdbOhms: strOpt(),
    ipfAtDbkA: strOpt(),
    supplyPolarityConfirmed: boolOpt(),
    phaseSequenceConfirmed: boolOpt(),
    phaseConfiguration: strOpt(),
    numWays: numOpt(),
    supplyFrom: strOpt(),
    overcurrentDeviceBsEn: strOpt(),
    overcurrentDeviceType: strOpt(),
    overcurrentDeviceRatingA: strOpt(),
    spdDetails: jsonOpt(),
    statusIndicatorChecked: boolOpt(),
    dbSupplyDetails: jsonOpt(),
    order: numOpt(),
  })
  .primaryKey('id');

export const report_circuits = table('report_circuits')
  .columns({
    id: str(),
    boardId: str(),
    circuitNumber: strOpt(),
    description: str(),
    opdDetails: jsonOpt(),
    rcdDetails: jsonOpt(),
    wiringType: strOpt(),
    referenceMethod: strOpt(),
    pointsServed: strOpt(),
    conductorLiveCsa: strOpt(),
    conductorCpcCsa: strOpt(),
    maxDisconnectionTimeSecs: strOpt(),
    opd_bsEn: strOpt(),
    opd_type: strOpt(),
    opd_ratingA: strOpt(),
    opd_capacityKa: strOpt(),
    opd_maxZsOhms: strOpt(),
    rcd_bsEn: strOpt(),
    rcd_type: strOpt(),
    rcd_ratingA: strOpt(),
    rcd_operatingCurrentMa: strOpt(),
    order: numOpt(),
    feedsBoardId: strOpt(),
    testComplete: boolOpt(),
  })
  .primaryKey('id');

export const report_circuit_tests = table('report_circuit_tests')
  .columns({
    id: str(),
    circuitId: str(),
    continuityResults: jsonOpt(),
    insulationResistanceResults: jsonOpt(),
    rcdTestResults: jsonOpt(),
    afddTestResults: jsonOpt(),
    polarityOk: boolOpt(),
    maxZsMeasuredOhms: strOpt(),
    comments: strOpt(),
    cont_r1: strOpt(),
    cont_rn: strOpt(),
    cont_r2_cpc: strOpt(),
    cont_R1R2: strOpt(),
    cont_R2_end_to_end: strOpt(),
    ins_L_L_MOhms: strOpt(),
    ins_L_E_MOhms: strOpt(),
    ins_testVoltageVDC: strOpt(),
    rcd_operatingTimeMs: strOpt(),
    rcd_testButtonOk: strOpt(),
    afdd_testButtonOk: strOpt(),
  })
  .primaryKey('id');

export const report_observations = table('report_observations')
  .columns({
    id: str(),
    reportId: str(),
    itemNo: strOpt(),
    linkedItemRef: strOpt(),
    observationText: str(),
    code: str(),
    locationReference: strOpt(),
    order: strOpt(),
    photos: jsonOpt(),
    sourceText: strOpt(),
  })
  .primaryKey('id');

export const remedial_links = table('remedial_links')
  .columns({id: str(), observationId: str(), eicrReportId: str(), minorWorksReportId: str(), createdAt: str()})
  .primaryKey('id');

function lightingColumns() {
  return {id: str(), companyId: str(), clientId: str(), creatorId: str(), createdAt: str(), updatedAt: strOpt()};
}

export const el_logbooks = table('el_logbooks')
  .columns({
    ...lightingColumns(),
    assigneeId: strOpt(),
    siteAddress: strOpt(),
    part1_details: jsonReq(),
    system_details: jsonReq(),
    isArchived: boolOpt(),
  })
  .primaryKey('id');

export const el_lighting_assets = table('el_lighting_assets')
  .columns({
    ...lightingColumns(),
    logbookId: str(),
    details: jsonReq(),
    isRetired: boolOpt(),
    retiredDate: strOpt(),
    alteration_history: jsonOpt(),
  })
  .primaryKey('id');

export const el_logbook_reports = table('el_logbook_reports')
  .columns({
    ...lightingColumns(),
    logbookId: str(),
    assigneeId: strOpt(),
    serial_number: strOpt(),
    siteAddress: strOpt(),
    status: strOpt(),
    scheduledDate: strOpt(),
    kanbanOrder: numOpt(),
    columnPlacedAt: strOpt(),
    isArchived: boolOpt(),
    isClientAccessUnlocked: boolOpt(),
    lockReferenceNumber: strOpt(),
    completedAt: strOpt(),
    part1_details: jsonReq(),
    system_details: jsonReq(),
    visit_details: jsonReq(),
    declaration: jsonReq(),
    issued_snapshot: jsonOpt(),
  })
  .primaryKey('id');

export const el_lighting_results = table('el_lighting_results')
  .columns({
    ...lightingColumns(),
    logbookId: str(),
    reportId: str(),
    assetId: str(),
    asset_snapshot: jsonReq(),
    details: jsonReq(),
  })
  .primaryKey('id');

export const el_lighting_faults = table('el_lighting_faults')
  .columns({
    ...lightingColumns(),
    logbookId: str(),
    reportId: str(),
    resultId: str(),
    assetId: str(),
    details: jsonReq(),
    photos: jsonOpt(),
    closedAt: strOpt(),
  })
  .primaryKey('id');

export const el_lighting_repairs = table('el_lighting_repairs')
  .columns({
    ...lightingColumns(),
    logbookId: str(),
    reportId: strOpt(),
    faultId: str(),
    assetId: str(),
    details: jsonReq(),
    photos: jsonOpt(),
  })
  .primaryKey('id');

export const user = table('user')
  .columns({
    id: str(),
    name: str(),
    email: str(),
    companyId: strOpt(),
    role: enumeration<RoleName>().optional(),
    position: strOpt(),
    hasCompletedOnboarding: boolOpt(),
    lockedCertCount: numOpt(),
    reviewPromptCount: numOpt(),
    lastReviewPromptAt: strOpt(),
    hasCompletedReview: boolOpt(),
    signatureUrl: strOpt(),
    emailVerified: boolOpt(),
    mfaEnabled: boolOpt(),
    mfaEnabledAt: numOpt(),
    mfaLastVerifiedAt: numOpt(),
  })
  .primaryKey('id');

export const company_profile = table('company_profile')
  .columns({
    id: str(),
    companyName: strOpt(),
    tradingTitle: strOpt(),
    address: strOpt(),
    postcode: strOpt(),
    contactInfo: strOpt(),
    logoUrl: strOpt(),
    schemeName: strOpt(),
    niceicDomesticInstaller: boolOpt(),
    registrationNumber: strOpt(),
    branchNo: strOpt(),
    signatureUrl: strOpt(),
    reportTheme: strOpt(),
    requireMfa: boolOpt(),
    mfaRequiredAt: numOpt(),
    materialsChecklistEnabled: boolOpt(),
  })
  .primaryKey('id');

export const client = table('client')
  .columns({
    id: str(),
    ownerId: str(),
    name: str(),
    address: strOpt(),
    postcode: strOpt(),
    phone: strOpt(),
    email: strOpt(),
    contactPerson: strOpt(),
    contractorRefNo: strOpt(),
    logoUrl: strOpt(),
    showLogoOnCircuitLabels: boolOpt(),
    whiteLabel: boolOpt(),
  })
  .primaryKey('id');

export const kanban_columns = table('kanban_columns')
  .columns({id: str(), companyId: str(), title: str(), order: num(), color: strOpt(), isCompleted: boolOpt()})
  .primaryKey('id');

export const testing_equipment = table('testing_equipment')
  .columns({
    id: str(),
    ownerId: str(),
    companyId: strOpt(),
    instrumentType: str(),
    make: strOpt(),
    model: strOpt(),
    serialNumber: strOpt(),
    calibrationDate: strOpt(),
    calibrationCertificateNumber: strOpt(),
  })
  .primaryKey('id');

export const tester_equipment_defaults = table('tester_equipment_defaults')
  .columns({id: str(), companyId: str(), userId: str(), instrumentId: str(), instrumentType: str()})
  .primaryKey('id');

export const snippets = table('snippets')
  .columns({
    id: str(),
    companyId: str(),
    createdBy: str(),
    reportType: str(),
    fieldPath: str(),
    title: str(),
    content: str(),
    premiseType: strOpt(),
    outcomeType: strOpt(),
    createdAt: str(),
    updatedAt: strOpt(),
  })
  .primaryKey('id');

export const report_templates = table('report_templates')
  .columns({
    id: str(),
    companyId: str(),
    creatorId: str(),
    name: str(),
    reportType: reportTypeReq(),
    buildingType: enumeration<string>().optional(),
    outcomeType: enumeration<string>().optional(),
    workType: enumeration<string>().optional(),
    templateData: jsonReq(),
    createdAt: str(),
    updatedAt: strOpt(),
  })
  .primaryKey('id');

export const smart_labels = table('smart_labels')
  .columns({
    id: str(),
    companyId: str(),
    reportId: strOpt(),
    reportType: reportTypeOpt(),
    createdAt: str(),
    pairedAt: strOpt(),
  })
  .primaryKey('id');

export const smart_label_links = table('smart_label_links')
  .columns({id: str(), labelId: str(), reportId: str(), reportType: str(), linkedAt: str()})
  .primaryKey('id');

export const qs_notifications = table('qs_notifications')
  .columns({
    id: str(),
    companyId: str(),
    reportId: str(),
    reportType: reportTypeReq(),
    siteAddress: strOpt(),
    serialNumber: strOpt(),
    status: enumeration<string>(),
    faultSummary: jsonOpt(),
    createdAt: str(),
    resolvedAt: strOpt(),
    readAt: strOpt(),
    readBy: strOpt(),
  })
  .primaryKey('id');

export const qs_notification_acks = table('qs_notification_acks')
  .columns({id: str(), notificationId: str(), userId: str(), acknowledgedAt: str()})
  .primaryKey('id');

export const instrument_calibration_notification_acks = table('instrument_calibration_notification_acks')
  .columns({
    id: str(),
    companyId: str(),
    instrumentId: str(),
    calibrationDate: str(),
    userId: str(),
    acknowledgedAt: str(),
  })
  .primaryKey('id');

export const reinspection_notification_acks = table('reinspection_notification_acks')
  .columns({
    id: str(),
    companyId: str(),
    reportId: str(),
    nextInspectionDate: str(),
    userId: str(),
    acknowledgedAt: str(),
  })
  .primaryKey('id');

export const lock_history = table('lock_history')
  .columns({
    id: str(),
    applicationId: str(),
    action: str(),
    referenceNumber: strOpt(),
    userId: str(),
    timestamp: str(),
  })
  .primaryKey('id');

export const rage_events = table('rage_events')
  .columns({
    id: str(),
    userId: str(),
    companyId: strOpt(),
    timestamp: num(),
    pageUrl: strOpt(),
    elementSelector: strOpt(),
    clickCount: numOpt(),
    sessionId: strOpt(),
    deviceType: strOpt(),
    browserInfo: strOpt(),
    resolved: boolOpt(),
    resolvedAt: numOpt(),
    resolvedBy: strOpt(),
    notes: strOpt(),
  })
  .primaryKey('id');

export const report_summaries = table('report_summaries')
  .columns({
    id: str(),
    reportType: str(),
    creatorId: str(),
    clientId: str(),
    companyId: str(),
    assigneeId: strOpt(),
    createdAt: strOpt(),
    updatedAt: strOpt(),
    completedAt: strOpt(),
    serial_number: strOpt(),
    siteAddress: strOpt(),
    sitePostcode: strOpt(),
    lockReferenceNumber: strOpt(),
    status: strOpt(),
    scheduledDate: strOpt(),
    kanbanOrder: numOpt(),
    columnPlacedAt: strOpt(),
    isArchived: boolOpt(),
    isClientAccessUnlocked: boolOpt(),
    nextInspectionDate: strOpt(),
    assessment: strOpt(),
    readyForQs: boolOpt(),
    certificateRevision: revisionOpt(),
  })
  .primaryKey('id');

/** creator, assignee, client and kanbanColumn: the planner relationships of every certificate table. */
function reportRelationships<S extends TableSchema>(source: TableBuilderWithColumns<S>) {
  return relationships(source, ({one}) => ({
    creator: one({sourceField: ['creatorId'], destField: ['id'], destSchema: user}),
    assignee: one({sourceField: ['assigneeId'], destField: ['id'], destSchema: user}),
    client: one({sourceField: ['clientId'], destField: ['id'], destSchema: client}),
    kanbanColumn: one({sourceField: ['status'], destField: ['id'], destSchema: kanban_columns}),
  }));
}

const eicrRelationships = relationships(eicr_reports, ({one, many}) => ({
  creator: one({sourceField: ['creatorId'], destField: ['id'], destSchema: user}),
  assignee: one({sourceField: ['assigneeId'], destField: ['id'], destSchema: user}),
  client: one({sourceField: ['clientId'], destField: ['id'], destSchema: client}),
  kanbanColumn: one({sourceField: ['status'], destField: ['id'], destSchema: kanban_columns}),
  observations: many({sourceField: ['id'], destField: ['reportId'], destSchema: report_observations}),
  boards: many({sourceField: ['id'], destField: ['reportId'], destSchema: distribution_boards}),
  remedialLinks: many({sourceField: ['id'], destField: ['eicrReportId'], destSchema: remedial_links}),
}));

const eicRelationships = relationships(eic_reports, ({one, many}) => ({
  creator: one({sourceField: ['creatorId'], destField: ['id'], destSchema: user}),
  assignee: one({sourceField: ['assigneeId'], destField: ['id'], destSchema: user}),
  client: one({sourceField: ['clientId'], destField: ['id'], destSchema: client}),
  kanbanColumn: one({sourceField: ['status'], destField: ['id'], destSchema: kanban_columns}),
  boards: many({sourceField: ['id'], destField: ['eicReportId'], destSchema: distribution_boards}),
}));

const minorWorksRelationships = relationships(minor_works_reports, ({one, many}) => ({
  creator: one({sourceField: ['creatorId'], destField: ['id'], destSchema: user}),
  assignee: one({sourceField: ['assigneeId'], destField: ['id'], destSchema: user}),
  client: one({sourceField: ['clientId'], destField: ['id'], destSchema: client}),
  kanbanColumn: one({sourceField: ['status'], destField: ['id'], destSchema: kanban_columns}),
  sourceEicr: one({sourceField: ['sourceEicrId'], destField: ['id'], destSchema: eicr_reports}),
  remedialLinks: many({sourceField: ['id'], destField: ['minorWorksReportId'], destSchema: remedial_links}),
}));

const boardRelationships = relationships(distribution_boards, ({one, many}) => ({
  circuits: many({sourceField: ['id'], destField: ['boardId'], destSchema: report_circuits}),
  eicrReport: one({sourceField: ['reportId'], destField: ['id'], destSchema: eicr_reports}),
  eicReport: one({sourceField: ['eicReportId'], destField: ['id'], destSchema: eic_reports}),
}));

const circuitRelationships = relationships(report_circuits, ({one}) => ({
  testResults: one({sourceField: ['id'], destField: ['circuitId'], destSchema: report_circuit_tests}),
  board: one({sourceField: ['boardId'], destField: ['id'], destSchema: distribution_boards}),
}));

const circuitTestRelationships = relationships(report_circuit_tests, ({one}) => ({
  circuit: one({sourceField: ['circuitId'], destField: ['id'], destSchema: report_circuits}),
}));

const observationRelationships = relationships(report_observations, ({one, many}) => ({
  eicrReport: one({sourceField: ['reportId'], destField: ['id'], destSchema: eicr_reports}),
  remedialLinks: many({sourceField: ['id'], destField: ['observationId'], destSchema: remedial_links}),
}));

const remedialLinkRelationships = relationships(remedial_links, ({one}) => ({
  observation: one({sourceField: ['observationId'], destField: ['id'], destSchema: report_observations}),
  eicrReport: one({sourceField: ['eicrReportId'], destField: ['id'], destSchema: eicr_reports}),
  minorWorksReport: one({sourceField: ['minorWorksReportId'], destField: ['id'], destSchema: minor_works_reports}),
}));

const clientRelationships = relationships(client, ({one}) => ({
  owner: one({sourceField: ['ownerId'], destField: ['id'], destSchema: user}),
}));

const companyRelationships = relationships(company_profile, ({many}) => ({
  users: many({sourceField: ['id'], destField: ['companyId'], destSchema: user}),
  kanbanColumns: many({sourceField: ['id'], destField: ['companyId'], destSchema: kanban_columns}),
}));

const templateRelationships = relationships(report_templates, ({one}) => ({
  creator: one({sourceField: ['creatorId'], destField: ['id'], destSchema: user}),
}));

const qsNotificationRelationships = relationships(qs_notifications, ({one, many}) => ({
  readByUser: one({sourceField: ['readBy'], destField: ['id'], destSchema: user}),
  acks: many({sourceField: ['id'], destField: ['notificationId'], destSchema: qs_notification_acks}),
}));

const qsAckRelationships = relationships(qs_notification_acks, ({one}) => ({
  notification: one({sourceField: ['notificationId'], destField: ['id'], destSchema: qs_notifications}),
  user: one({sourceField: ['userId'], destField: ['id'], destSchema: user}),
}));

const calibrationAckRelationships = relationships(instrument_calibration_notification_acks, ({one}) => ({
  instrument: one({sourceField: ['instrumentId'], destField: ['id'], destSchema: testing_equipment}),
  user: one({sourceField: ['userId'], destField: ['id'], destSchema: user}),
}));

const reinspectionAckRelationships = relationships(reinspection_notification_acks, ({one}) => ({
  reportSummary: one({sourceField: ['reportId'], destField: ['id'], destSchema: report_summaries}),
  user: one({sourceField: ['userId'], destField: ['id'], destSchema: user}),
}));

const rageEventRelationships = relationships(rage_events, ({one}) => ({
  user: one({sourceField: ['userId'], destField: ['id'], destSchema: user}),
  resolvedByUser: one({sourceField: ['resolvedBy'], destField: ['id'], destSchema: user}),
}));

const smartLabelLinkRelationships = relationships(smart_label_links, ({one}) => ({
  label: one({sourceField: ['labelId'], destField: ['id'], destSchema: smart_labels}),
}));

const testerDefaultRelationships = relationships(tester_equipment_defaults, ({one}) => ({
  tester: one({sourceField: ['userId'], destField: ['id'], destSchema: user}),
  instrument: one({sourceField: ['instrumentId'], destField: ['id'], destSchema: testing_equipment}),
}));

const logbookRelationships = relationships(el_logbooks, ({one, many}) => ({
  visits: many({sourceField: ['id'], destField: ['logbookId'], destSchema: el_logbook_reports}),
  client: one({sourceField: ['clientId'], destField: ['id'], destSchema: client}),
  creator: one({sourceField: ['creatorId'], destField: ['id'], destSchema: user}),
  assignee: one({sourceField: ['assigneeId'], destField: ['id'], destSchema: user}),
}));

const lightingAssetRelationships = relationships(el_lighting_assets, ({one}) => ({
  client: one({sourceField: ['clientId'], destField: ['id'], destSchema: client}),
  creator: one({sourceField: ['creatorId'], destField: ['id'], destSchema: user}),
  logbook: one({sourceField: ['logbookId'], destField: ['id'], destSchema: el_logbooks}),
}));

const logbookVisitRelationships = relationships(el_logbook_reports, ({one}) => ({
  client: one({sourceField: ['clientId'], destField: ['id'], destSchema: client}),
  creator: one({sourceField: ['creatorId'], destField: ['id'], destSchema: user}),
  logbook: one({sourceField: ['logbookId'], destField: ['id'], destSchema: el_logbooks}),
  assignee: one({sourceField: ['assigneeId'], destField: ['id'], destSchema: user}),
}));

const lightingResultRelationships = relationships(el_lighting_results, ({one}) => ({
  client: one({sourceField: ['clientId'], destField: ['id'], destSchema: client}),
  creator: one({sourceField: ['creatorId'], destField: ['id'], destSchema: user}),
  logbook: one({sourceField: ['logbookId'], destField: ['id'], destSchema: el_logbooks}),
  visit: one({sourceField: ['reportId'], destField: ['id'], destSchema: el_logbook_reports}),
  asset: one({sourceField: ['assetId'], destField: ['id'], destSchema: el_lighting_assets}),
}));

const lightingFaultRelationships = relationships(el_lighting_faults, ({one}) => ({
  client: one({sourceField: ['clientId'], destField: ['id'], destSchema: client}),
  creator: one({sourceField: ['creatorId'], destField: ['id'], destSchema: user}),
  logbook: one({sourceField: ['logbookId'], destField: ['id'], destSchema: el_logbooks}),
  visit: one({sourceField: ['reportId'], destField: ['id'], destSchema: el_logbook_reports}),
  asset: one({sourceField: ['assetId'], destField: ['id'], destSchema: el_lighting_assets}),
  result: one({sourceField: ['resultId'], destField: ['id'], destSchema: el_lighting_results}),
}));

const lightingRepairRelationships = relationships(el_lighting_repairs, ({one}) => ({
  client: one({sourceField: ['clientId'], destField: ['id'], destSchema: client}),
  creator: one({sourceField: ['creatorId'], destField: ['id'], destSchema: user}),
  logbook: one({sourceField: ['logbookId'], destField: ['id'], destSchema: el_logbooks}),
  visit: one({sourceField: ['reportId'], destField: ['id'], destSchema: el_logbook_reports}),
  asset: one({sourceField: ['assetId'], destField: ['id'], destSchema: el_lighting_assets}),
  fault: one({sourceField: ['faultId'], destField: ['id'], destSchema: el_lighting_faults}),
}));

export const syncSchema = createSchema({
  tables: [
    eicr_reports, eic_reports, minor_works_reports, ev_charger_reports, solar_array_test_reports,
    danger_notice_reports, pat_testing_reports, fire_alarm_reports, el_test_reports, el_install_reports,
    ventilation_test_reports, distribution_boards, report_circuits, report_circuit_tests, report_observations,
    remedial_links, el_logbooks, el_lighting_assets, el_logbook_reports, el_lighting_results, el_lighting_faults,
    el_lighting_repairs, user, company_profile, client, kanban_columns, testing_equipment,
    tester_equipment_defaults, snippets, report_templates, smart_labels, smart_label_links, qs_notifications,
    qs_notification_acks, instrument_calibration_notification_acks, reinspection_notification_acks, lock_history,
    rage_events, report_summaries,
  ],
  relationships: [
    eicrRelationships, eicRelationships, minorWorksRelationships,
    reportRelationships(ev_charger_reports), reportRelationships(solar_array_test_reports),
    reportRelationships(danger_notice_reports), reportRelationships(pat_testing_reports),
    reportRelationships(fire_alarm_reports), reportRelationships(el_test_reports),
    reportRelationships(el_install_reports), reportRelationships(ventilation_test_reports),
    reportRelationships(report_summaries),
    boardRelationships, circuitRelationships, circuitTestRelationships, observationRelationships,
    remedialLinkRelationships, clientRelationships, companyRelationships, templateRelationships,
    qsNotificationRelationships, qsAckRelationships, calibrationAckRelationships, reinspectionAckRelationships,
    rageEventRelationships, smartLabelLinkRelationships, testerDefaultRelationships, logbookRelationships,
    lightingAssetRelationships, logbookVisitRelationships, lightingResultRelationships,
    lightingFaultRelationships, lightingRepairRelationships,
  ],
});

export type SyncSchema = typeof syncSchema;
export type TableName = keyof SyncSchema['tables'] & string;

export const queryBuilder = createBuilder(syncSchema);

declare module '@rocicorp/zero' {
  interface DefaultTypes {
    schema: SyncSchema;
    context: SyncAuthContext;
  }
}

export const TABLE_NAMES = Object.keys(syncSchema.tables) as TableName[];

export function isTableName(value: unknown): value is TableName {
  return typeof value === 'string' && Object.hasOwn(syncSchema.tables, value);
}

/** Column names of a table in schema order. */
export function tableColumns(tableName: TableName): string[] {
  return Object.keys(syncSchema.tables[tableName].columns);
}

type Tables = SyncSchema['tables'];
export type ReportRecord = Pick<Row<Tables['eicr_reports']>, keyof ReturnType<typeof reportColumns>>;
export type EICRReport = Row<Tables['eicr_reports']>;
export type EICReport = Row<Tables['eic_reports']>;
export type MinorWorksReport = Row<Tables['minor_works_reports']>;
export type EVChargerReport = Row<Tables['ev_charger_reports']>;
export type SolarArrayTestReport = Row<Tables['solar_array_test_reports']>;
export type DangerNoticeReport = Row<Tables['danger_notice_reports']>;
export type PATTestingReport = Row<Tables['pat_testing_reports']>;
export type FireAlarmReport = Row<Tables['fire_alarm_reports']>;
export type ELTestReport = Row<Tables['el_test_reports']>;
export type ELInstallReport = Row<Tables['el_install_reports']>;
export type VentilationTestReport = Row<Tables['ventilation_test_reports']>;
export type DistributionBoard = Row<Tables['distribution_boards']>;
export type ReportCircuit = Row<Tables['report_circuits']>;
export type CircuitTestRecord = Row<Tables['report_circuit_tests']>;
export type ReportObservation = Row<Tables['report_observations']>;
export type RemedialLink = Row<Tables['remedial_links']>;
export type User = Row<Tables['user']>;
export type CompanyProfile = Row<Tables['company_profile']>;
export type Client = Row<Tables['client']>;
export type KanbanColumn = Row<Tables['kanban_columns']>;
export type TestingEquipment = Row<Tables['testing_equipment']>;
export type TesterEquipmentDefault = Row<Tables['tester_equipment_defaults']>;
export type Snippet = Row<Tables['snippets']>;
export type ReportTemplate = Row<Tables['report_templates']>;
export type SmartLabel = Row<Tables['smart_labels']>;
export type SmartLabelLink = Row<Tables['smart_label_links']>;
export type QsNotification = Row<Tables['qs_notifications']>;
export type QsNotificationAck = Row<Tables['qs_notification_acks']>;
export type InstrumentCalibrationNotificationAck = Row<Tables['instrument_calibration_notification_acks']>;
export type ReinspectionNotificationAck = Row<Tables['reinspection_notification_acks']>;
export type LockHistoryEntry = Row<Tables['lock_history']>;
export type RageEvent = Row<Tables['rage_events']>;
export type ReportSummaryRow = Row<Tables['report_summaries']>;
export type ELLogbook = Row<Tables['el_logbooks']>;
export type ELLightingAsset = Row<Tables['el_lighting_assets']>;
export type ELLogbookVisit = Row<Tables['el_logbook_reports']>;
export type ELLightingResult = Row<Tables['el_lighting_results']>;
export type ELLightingFault = Row<Tables['el_lighting_faults']>;
export type ELLightingRepair = Row<Tables['el_lighting_repairs']>;
