-- The synchronised data model: every table that zero-cache replicates besides
-- the two of 0001, the server-only tables of the shared mutators, and the
-- report summaries that the database keeps from the report tables itself.
-- Column types map one to one onto the sync schema's four types: text
-- (dates stay text), double precision, boolean and jsonb.

CREATE TABLE "eicr_reports" (
  "id" text PRIMARY KEY,
  "creatorId" text NOT NULL,
  "assigneeId" text,
  "clientId" text NOT NULL,
  "companyId" text NOT NULL,
  "createdAt" text,
  "serial_number" text,
  "siteAddress" text,
  "completedAt" text,
  "lockReferenceNumber" text,
  "status" text,
  "scheduledDate" text,
  "kanbanOrder" double precision,
  "columnPlacedAt" text,
  "isArchived" boolean,
  "updatedAt" text,
  "isClientAccessUnlocked" boolean,
  "part1_details" jsonb,
  "certificateRevision" text,
  "dateOfReport" text,
  "nextInspectionDate" text,
  "ai_observation_draft" text,
  "ai_input_history" jsonb,
  "part2_details" jsonb,
  "part3_details" jsonb,
  "part4_details" jsonb,
  "part5_summary" jsonb,
  "part6_details" jsonb,
  "part7_supply_earthing" jsonb,
  "part8_earthing_arrangements" jsonb,
  "part9_inspection_schedule" jsonb,
  "part10_schedule_pages" jsonb,
  "part11a_db_details" jsonb,
  "part11b_test_summary" jsonb
);

CREATE TABLE "eic_reports" (
  "id" text PRIMARY KEY,
  "creatorId" text NOT NULL,
  "assigneeId" text,
  "clientId" text NOT NULL,
  "companyId" text NOT NULL,
  "createdAt" text,
  "serial_number" text,
  "siteAddress" text,
  "completedAt" text,
  "lockReferenceNumber" text,
  "status" text,
  "scheduledDate" text,
  "kanbanOrder" double precision,
  "columnPlacedAt" text,
  "isArchived" boolean,
  "updatedAt" text,
  "isClientAccessUnlocked" boolean,
  "part1_details" jsonb,
  "certificateRevision" text,
  "certificateType" text,
  "dateOfReport" text,
  "part7_supply_earthing" jsonb,
  "part8_earthing_arrangements" jsonb,
  "part2_work_details" jsonb,
  "part3_existing_comments" jsonb,
  "coc_part3_declaration" jsonb,
  "part4a_declaration" jsonb,
  "part4b_declaration" jsonb,
  "part5_supply" jsonb,
  "part6_particulars" jsonb,
  "part7_inspection" jsonb,
  "part6_signatures" jsonb,
  "part9_inspection_schedule" jsonb,
  "part10_schedule_pages" jsonb,
  "part11a_db_details" jsonb,
  "part11b_test_summary" jsonb
);

CREATE TABLE "minor_works_reports" (
  "id" text PRIMARY KEY,
  "creatorId" text NOT NULL,
  "assigneeId" text,
  "clientId" text NOT NULL,
  "companyId" text NOT NULL,
  "createdAt" text NOT NULL,
  "serial_number" text,
  "siteAddress" text,
  "completedAt" text,
  "lockReferenceNumber" text,
  "status" text,
  "scheduledDate" text,
  "kanbanOrder" double precision,
  "columnPlacedAt" text,
  "isArchived" boolean,
  "updatedAt" text,
  "isClientAccessUnlocked" boolean,
  "part1_details" jsonb,
  "certificateRevision" text,
  "sourceEicrId" text,
  "part2_details" jsonb,
  "part3_declaration" jsonb
);

CREATE TABLE "ev_charger_reports" (
  "id" text PRIMARY KEY,
  "creatorId" text NOT NULL,
  "assigneeId" text,
  "clientId" text NOT NULL,
  "companyId" text NOT NULL,
  "createdAt" text NOT NULL,
  "serial_number" text,
  "siteAddress" text,
  "completedAt" text,
  "lockReferenceNumber" text,
  "status" text,
  "scheduledDate" text,
  "kanbanOrder" double precision,
  "columnPlacedAt" text,
  "isArchived" boolean,
  "updatedAt" text,
  "isClientAccessUnlocked" boolean,
  "part1_details" jsonb,
  "part2_installation" jsonb,
  "part3_protection" jsonb,
  "part4_inspection_testing" jsonb,
  "part5_declaration" jsonb
);

CREATE TABLE "solar_array_test_reports" (
  "id" text PRIMARY KEY,
  "creatorId" text NOT NULL,
  "assigneeId" text,
  "clientId" text NOT NULL,
  "companyId" text NOT NULL,
  "createdAt" text NOT NULL,
  "serial_number" text,
  "siteAddress" text,
  "completedAt" text,
  "lockReferenceNumber" text,
  "status" text,
  "scheduledDate" text,
  "kanbanOrder" double precision,
  "columnPlacedAt" text,
  "isArchived" boolean,
  "updatedAt" text,
  "isClientAccessUnlocked" boolean,
  "part1_details" jsonb,
  "test_details" jsonb,
  "declaration" jsonb
);

CREATE TABLE "danger_notice_reports" (
  "id" text PRIMARY KEY,
  "creatorId" text NOT NULL,
  "assigneeId" text,
  "clientId" text NOT NULL,
  "companyId" text NOT NULL,
  "createdAt" text NOT NULL,
  "serial_number" text,
  "siteAddress" text,
  "completedAt" text,
  "lockReferenceNumber" text,
  "status" text,
  "scheduledDate" text,
  "kanbanOrder" double precision,
  "columnPlacedAt" text,
  "isArchived" boolean,
  "updatedAt" text,
  "isClientAccessUnlocked" boolean,
  "part1_details" jsonb,
  "part2_danger" jsonb,
  "part3_immediate_action" jsonb,
  "part4_urgent_action" jsonb,
  "part5_receipt" jsonb
);

CREATE TABLE "pat_testing_reports" (
  "id" text PRIMARY KEY,
  "creatorId" text NOT NULL,
  "assigneeId" text,
  "clientId" text NOT NULL,
  "companyId" text NOT NULL,
  "createdAt" text NOT NULL,
  "serial_number" text,
  "siteAddress" text,
  "completedAt" text,
  "lockReferenceNumber" text,
  "status" text,
  "scheduledDate" text,
  "kanbanOrder" double precision,
  "columnPlacedAt" text,
  "isArchived" boolean,
  "updatedAt" text,
  "isClientAccessUnlocked" boolean,
  "part1_details" jsonb,
  "test_details" jsonb,
  "appliance_schedule" jsonb,
  "appliance_schedule_tables" jsonb,
  "declaration" jsonb
);

CREATE TABLE "fire_alarm_reports" (
  "id" text PRIMARY KEY,
  "creatorId" text NOT NULL,
  "assigneeId" text,
  "clientId" text NOT NULL,
  "companyId" text NOT NULL,
  "createdAt" text NOT NULL,
  "serial_number" text,
  "siteAddress" text,
  "completedAt" text,
  "lockReferenceNumber" text,
  "status" text,
  "scheduledDate" text,
  "kanbanOrder" double precision,
  "columnPlacedAt" text,
  "isArchived" boolean,
  "updatedAt" text,
  "isClientAccessUnlocked" boolean,
  "part1_details" jsonb,
  "part2_system_details" jsonb,
  "part3_grade_category" jsonb,
  "part4_commissioning" jsonb,
  "part5_user_instructions" jsonb,
  "part6_certification" jsonb
);

CREATE TABLE "el_test_reports" (
  "id" text PRIMARY KEY,
  "creatorId" text NOT NULL,
  "assigneeId" text,
  "clientId" text NOT NULL,
  "companyId" text NOT NULL,
  "createdAt" text NOT NULL,
  "serial_number" text,
  "siteAddress" text,
  "completedAt" text,
  "lockReferenceNumber" text,
  "status" text,
  "scheduledDate" text,
  "kanbanOrder" double precision,
  "columnPlacedAt" text,
  "isArchived" boolean,
  "updatedAt" text,
  "isClientAccessUnlocked" boolean,
  "part1_details" jsonb,
  "part2_installation" jsonb,
  "part3_certification" jsonb,
  "part4_variations" jsonb,
  "part5_reference_docs" jsonb,
  "part6_next_inspection" jsonb,
  "part7_installed_system" jsonb,
  "part8_inspection_results" jsonb,
  "part9_test_instruments" jsonb,
  "part10_additional_variations" jsonb,
  "part11_alternative_method" jsonb
);

CREATE TABLE "el_install_reports" (
  "id" text PRIMARY KEY,
  "creatorId" text NOT NULL,
  "assigneeId" text,
  "clientId" text NOT NULL,
  "companyId" text NOT NULL,
  "createdAt" text NOT NULL,
  "serial_number" text,
  "siteAddress" text,
  "completedAt" text,
  "lockReferenceNumber" text,
  "status" text,
  "scheduledDate" text,
  "kanbanOrder" double precision,
  "columnPlacedAt" text,
  "isArchived" boolean,
  "updatedAt" text,
  "isClientAccessUnlocked" boolean,
  "part1_details" jsonb,
  "form1_part2" jsonb,
  "form1_part3" jsonb,
  "form1_part4" jsonb,
  "form1_part5" jsonb,
  "form2_part2" jsonb,
  "form2_part3" jsonb,
  "form2_part4" jsonb,
  "form2_part5" jsonb,
  "form3_part2" jsonb,
  "form3_part3" jsonb,
  "form3_part4" jsonb,
  "form3_part5" jsonb,
  "form4_part2" jsonb,
  "form4_part3" jsonb,
  "form4_part4" jsonb,
  "form4_part5" jsonb,
  "form4_part6" jsonb
);

CREATE TABLE "ventilation_test_reports" (
  "id" text PRIMARY KEY,
  "creatorId" text NOT NULL,
  "assigneeId" text,
  "clientId" text NOT NULL,
  "companyId" text NOT NULL,
  "createdAt" text NOT NULL,
  "serial_number" text,
  "siteAddress" text,
  "completedAt" text,
  "lockReferenceNumber" text,
  "status" text,
  "scheduledDate" text,
  "kanbanOrder" double precision,
  "columnPlacedAt" text,
  "isArchived" boolean,
  "updatedAt" text,
  "isClientAccessUnlocked" boolean,
  "part1_details" jsonb,
  "part2_system_details" jsonb,
  "part3_inspection" jsonb,
  "part4_commissioning" jsonb,
  "part5_declaration" jsonb
);

CREATE TABLE "distribution_boards" (
  "id" text PRIMARY KEY,
  "reportId" text,
  "eicReportId" text,
  "designation" text,
  "location" text,
  "zdbOhms" text,
  "ipfAtDbkA" text,
  "supplyPolarityConfirmed" boolean,
  "phaseSequenceConfirmed" boolean,
  "phaseConfiguration" text,
  "numWays" double precision,
  "supplyFrom" text,
  "overcurrentDeviceBsEn" text,
  "overcurrentDeviceType" text,
  "overcurrentDeviceRatingA" text,
  "spdDetails" jsonb,
  "statusIndicatorChecked" boolean,
  "dbSupplyDetails" jsonb,
  "order" double precision
);

CREATE TABLE "report_circuits" (
  "id" text PRIMARY KEY,
  "boardId" text NOT NULL,
  "circuitNumber" text,
  "description" text NOT NULL,
  "opdDetails" jsonb,
  "rcdDetails" jsonb,
  "wiringType" text,
  "referenceMethod" text,
  "pointsServed" text,
  "conductorLiveCsa" text,
  "conductorCpcCsa" text,
  "maxDisconnectionTimeSecs" text,
  "opd_bsEn" text,
  "opd_type" text,
  "opd_ratingA" text,
  "opd_capacityKa" text,
  "opd_maxZsOhms" text,
  "rcd_bsEn" text,
  "rcd_type" text,
  "rcd_ratingA" text,
  "rcd_operatingCurrentMa" text,
  "order" double precision,
  "feedsBoardId" text,
  "testComplete" boolean
);

CREATE TABLE "report_circuit_tests" (
  "id" text PRIMARY KEY,
  "circuitId" text NOT NULL,
  "continuityResults" jsonb,
  "insulationResistanceResults" jsonb,
  "rcdTestResults" jsonb,
  "afddTestResults" jsonb,
  "polarityOk" boolean,
  "maxZsMeasuredOhms" text,
  "comments" text,
  "cont_r1" text,
  "cont_rn" text,
  "cont_r2_cpc" text,
  "cont_R1R2" text,
  "cont_R2_end_to_end" text,
  "ins_L_L_MOhms" text,
  "ins_L_E_MOhms" text,
  "ins_testVoltageVDC" text,
  "rcd_operatingTimeMs" text,
  "rcd_testButtonOk" text,
  "afdd_testButtonOk" text
);

CREATE TABLE "report_observations" (
  "id" text PRIMARY KEY,
  "reportId" text NOT NULL,
  "itemNo" text,
  "linkedItemRef" text,
  "observationText" text NOT NULL,
  "code" text NOT NULL,
  "locationReference" text,
  "order" text,
  "photos" jsonb,
  "sourceText" text
);

CREATE TABLE "remedial_links" (
  "id" text PRIMARY KEY,
  "observationId" text NOT NULL,
  "eicrReportId" text NOT NULL,
  "minorWorksReportId" text NOT NULL,
  "createdAt" text NOT NULL
);

CREATE TABLE "el_logbooks" (
  "id" text PRIMARY KEY,
  "companyId" text NOT NULL,
  "clientId" text NOT NULL,
  "creatorId" text NOT NULL,
  "createdAt" text NOT NULL,
  "updatedAt" text,
  "assigneeId" text,
  "siteAddress" text,
  "part1_details" jsonb NOT NULL,
  "system_details" jsonb NOT NULL,
  "isArchived" boolean
);

CREATE TABLE "el_lighting_assets" (
  "id" text PRIMARY KEY,
  "companyId" text NOT NULL,
  "clientId" text NOT NULL,
  "creatorId" text NOT NULL,
  "createdAt" text NOT NULL,
  "updatedAt" text,
  "logbookId" text NOT NULL,
  "details" jsonb NOT NULL,
  "isRetired" boolean,
  "retiredDate" text,
  "alteration_history" jsonb
);

CREATE TABLE "el_logbook_reports" (
  "id" text PRIMARY KEY,
  "companyId" text NOT NULL,
  "clientId" text NOT NULL,
  "creatorId" text NOT NULL,
  "createdAt" text NOT NULL,
  "updatedAt" text,
  "logbookId" text NOT NULL,
  "assigneeId" text,
  "serial_number" text,
  "siteAddress" text,
  "status" text,
  "scheduledDate" text,
  "kanbanOrder" double precision,
  "columnPlacedAt" text,
  "isArchived" boolean,
  "isClientAccessUnlocked" boolean,
  "lockReferenceNumber" text,
  "completedAt" text,
  "part1_details" jsonb NOT NULL,
  "system_details" jsonb NOT NULL,
  "visit_details" jsonb NOT NULL,
  "declaration" jsonb NOT NULL,
  "issued_snapshot" jsonb
);

CREATE TABLE "el_lighting_results" (
  "id" text PRIMARY KEY,
  "companyId" text NOT NULL,
  "clientId" text NOT NULL,
  "creatorId" text NOT NULL,
  "createdAt" text NOT NULL,
  "updatedAt" text,
  "logbookId" text NOT NULL,
  "reportId" text NOT NULL,
  "assetId" text NOT NULL,
  "asset_snapshot" jsonb NOT NULL,
  "details" jsonb NOT NULL
);

CREATE TABLE "el_lighting_faults" (
  "id" text PRIMARY KEY,
  "companyId" text NOT NULL,
  "clientId" text NOT NULL,
  "creatorId" text NOT NULL,
  "createdAt" text NOT NULL,
  "updatedAt" text,
  "logbookId" text NOT NULL,
  "reportId" text NOT NULL,
  "resultId" text NOT NULL,
  "assetId" text NOT NULL,
  "details" jsonb NOT NULL,
  "photos" jsonb,
  "closedAt" text
);

CREATE TABLE "el_lighting_repairs" (
  "id" text PRIMARY KEY,
  "companyId" text NOT NULL,
  "clientId" text NOT NULL,
  "creatorId" text NOT NULL,
  "createdAt" text NOT NULL,
  "updatedAt" text,
  "logbookId" text NOT NULL,
  "reportId" text,
  "faultId" text NOT NULL,
  "assetId" text NOT NULL,
  "details" jsonb NOT NULL,
  "photos" jsonb
);

CREATE TABLE "client" (
  "id" text PRIMARY KEY,
  "ownerId" text NOT NULL,
  "name" text NOT NULL,
  "address" text,
  "postcode" text,
  "phone" text,
  "email" text,
  "contactPerson" text,
  "contractorRefNo" text,
  "logoUrl" text,
  "showLogoOnCircuitLabels" boolean,
  "whiteLabel" boolean
);

CREATE TABLE "kanban_columns" (
  "id" text PRIMARY KEY,
  "companyId" text NOT NULL,
  "title" text NOT NULL,
  "order" double precision NOT NULL,
  "color" text,
  "isCompleted" boolean
);

CREATE TABLE "testing_equipment" (
  "id" text PRIMARY KEY,
  "ownerId" text NOT NULL,
  "companyId" text,
  "instrumentType" text NOT NULL,
  "make" text,
  "model" text,
  "serialNumber" text,
  "calibrationDate" text,
  "calibrationCertificateNumber" text
);

CREATE TABLE "tester_equipment_defaults" (
  "id" text PRIMARY KEY,
  "companyId" text NOT NULL,
  "userId" text NOT NULL,
  "instrumentId" text NOT NULL,
  "instrumentType" text NOT NULL
);

CREATE TABLE "snippets" (
  "id" text PRIMARY KEY,
  "companyId" text NOT NULL,
  "createdBy" text NOT NULL,
  "reportType" text NOT NULL,
  "fieldPath" text NOT NULL,
  "title" text NOT NULL,
  "content" text NOT NULL,
  "premiseType" text,
  "outcomeType" text,
  "createdAt" text NOT NULL,
  "updatedAt" text
);

CREATE TABLE "report_templates" (
  "id" text PRIMARY KEY,
  "companyId" text NOT NULL,
  "creatorId" text NOT NULL,
  "name" text NOT NULL,
  "reportType" text NOT NULL,
  "buildingType" text,
  "outcomeType" text,
  "workType" text,
  "templateData" jsonb NOT NULL,
  "createdAt" text NOT NULL,
  "updatedAt" text
);

CREATE TABLE "smart_labels" (
  "id" text PRIMARY KEY,
  "companyId" text NOT NULL,
  "reportId" text,
  "reportType" text,
  "createdAt" text NOT NULL,
  "pairedAt" text
);

CREATE TABLE "smart_label_links" (
  "id" text PRIMARY KEY,
  "labelId" text NOT NULL,
  "reportId" text NOT NULL,
  "reportType" text NOT NULL,
  "linkedAt" text NOT NULL
);

CREATE TABLE "qs_notifications" (
  "id" text PRIMARY KEY,
  "companyId" text NOT NULL,
  "reportId" text NOT NULL,
  "reportType" text NOT NULL,
  "siteAddress" text,
  "serialNumber" text,
  "status" text NOT NULL,
  "faultSummary" jsonb,
  "createdAt" text NOT NULL,
  "resolvedAt" text,
  "readAt" text,
  "readBy" text
);

CREATE TABLE "qs_notification_acks" (
  "id" text PRIMARY KEY,
  "notificationId" text NOT NULL,
  "userId" text NOT NULL,
  "acknowledgedAt" text NOT NULL
);

CREATE TABLE "instrument_calibration_notification_acks" (
  "id" text PRIMARY KEY,
  "companyId" text NOT NULL,
  "instrumentId" text NOT NULL,
  "calibrationDate" text NOT NULL,
  "userId" text NOT NULL,
  "acknowledgedAt" text NOT NULL
);

CREATE TABLE "reinspection_notification_acks" (
  "id" text PRIMARY KEY,
  "companyId" text NOT NULL,
  "reportId" text NOT NULL,
  "nextInspectionDate" text NOT NULL,
  "userId" text NOT NULL,
  "acknowledgedAt" text NOT NULL
);

CREATE TABLE "lock_history" (
  "id" text PRIMARY KEY,
  "applicationId" text NOT NULL,
  "action" text NOT NULL,
  "referenceNumber" text,
  "userId" text NOT NULL,
  "timestamp" text NOT NULL
);

CREATE TABLE "rage_events" (
  "id" text PRIMARY KEY,
  "userId" text NOT NULL,
  "companyId" text,
  "timestamp" double precision NOT NULL,
  "pageUrl" text,
  "elementSelector" text,
  "clickCount" double precision,
  "sessionId" text,
  "deviceType" text,
  "browserInfo" text,
  "resolved" boolean,
  "resolvedAt" double precision,
  "resolvedBy" text,
  "notes" text
);

CREATE TABLE "report_summaries" (
  "id" text PRIMARY KEY,
  "reportType" text NOT NULL,
  "creatorId" text NOT NULL,
  "clientId" text NOT NULL,
  "companyId" text NOT NULL,
  "assigneeId" text,
  "createdAt" text,
  "updatedAt" text,
  "completedAt" text,
  "serial_number" text,
  "siteAddress" text,
  "sitePostcode" text,
  "lockReferenceNumber" text,
  "status" text,
  "scheduledDate" text,
  "kanbanOrder" double precision,
  "columnPlacedAt" text,
  "isArchived" boolean,
  "isClientAccessUnlocked" boolean,
  "nextInspectionDate" text,
  "assessment" text,
  "readyForQs" boolean,
  "certificateRevision" text
);

-- A circuit may feed a sub-board; removing that board leaves the circuit
-- feeding nothing. Deferred, so that one batch may write the circuit before
-- the board it feeds.
ALTER TABLE "report_circuits"
  ADD CONSTRAINT "fk_report_circuits_feeds_board" FOREIGN KEY ("feedsBoardId")
  REFERENCES "distribution_boards" ("id") ON DELETE SET NULL DEFERRABLE INITIALLY DEFERRED;

-- One acknowledgement per notice and user; the direct insert of the row
-- mutator relies on it.
CREATE UNIQUE INDEX "qs_notification_acks_pair_idx" ON "qs_notification_acks" ("notificationId", "userId");

CREATE INDEX "eicr_reports_companyId_idx" ON "eicr_reports" ("companyId");
CREATE INDEX "eic_reports_companyId_idx" ON "eic_reports" ("companyId");
CREATE INDEX "minor_works_reports_companyId_idx" ON "minor_works_reports" ("companyId");
CREATE INDEX "ev_charger_reports_companyId_idx" ON "ev_charger_reports" ("companyId");
CREATE INDEX "solar_array_test_reports_companyId_idx" ON "solar_array_test_reports" ("companyId");
CREATE INDEX "danger_notice_reports_companyId_idx" ON "danger_notice_reports" ("companyId");
CREATE INDEX "pat_testing_reports_companyId_idx" ON "pat_testing_reports" ("companyId");
CREATE INDEX "fire_alarm_reports_companyId_idx" ON "fire_alarm_reports" ("companyId");
CREATE INDEX "el_test_reports_companyId_idx" ON "el_test_reports" ("companyId");
CREATE INDEX "el_install_reports_companyId_idx" ON "el_install_reports" ("companyId");
CREATE INDEX "ventilation_test_reports_companyId_idx" ON "ventilation_test_reports" ("companyId");
CREATE INDEX "distribution_boards_reportId_idx" ON "distribution_boards" ("reportId");
CREATE INDEX "distribution_boards_eicReportId_idx" ON "distribution_boards" ("eicReportId");
CREATE INDEX "report_circuits_boardId_idx" ON "report_circuits" ("boardId");
CREATE INDEX "report_circuits_feedsBoardId_idx" ON "report_circuits" ("feedsBoardId");
CREATE INDEX "report_circuit_tests_circuitId_idx" ON "report_circuit_tests" ("circuitId");
CREATE INDEX "report_observations_reportId_idx" ON "report_observations" ("reportId");
CREATE INDEX "remedial_links_eicrReportId_idx" ON "remedial_links" ("eicrReportId");
CREATE INDEX "remedial_links_minorWorksReportId_idx" ON "remedial_links" ("minorWorksReportId");
CREATE INDEX "remedial_links_observationId_idx" ON "remedial_links" ("observationId");
CREATE INDEX "el_logbooks_companyId_idx" ON "el_logbooks" ("companyId");
CREATE INDEX "el_lighting_assets_logbookId_idx" ON "el_lighting_assets" ("logbookId");
CREATE INDEX "el_logbook_reports_logbookId_idx" ON "el_logbook_reports" ("logbookId");
CREATE INDEX "el_lighting_results_reportId_idx" ON "el_lighting_results" ("reportId");
CREATE INDEX "el_lighting_results_logbookId_idx" ON "el_lighting_results" ("logbookId");
CREATE INDEX "el_lighting_faults_logbookId_idx" ON "el_lighting_faults" ("logbookId");
CREATE INDEX "el_lighting_repairs_logbookId_idx" ON "el_lighting_repairs" ("logbookId");
CREATE INDEX "client_ownerId_idx" ON "client" ("ownerId");
CREATE INDEX "kanban_columns_companyId_idx" ON "kanban_columns" ("companyId");
CREATE INDEX "testing_equipment_companyId_idx" ON "testing_equipment" ("companyId");
CREATE INDEX "tester_equipment_defaults_instrumentId_idx" ON "tester_equipment_defaults" ("instrumentId");
CREATE INDEX "tester_equipment_defaults_companyId_idx" ON "tester_equipment_defaults" ("companyId");
CREATE INDEX "snippets_companyId_idx" ON "snippets" ("companyId");
CREATE INDEX "report_templates_companyId_idx" ON "report_templates" ("companyId");
CREATE INDEX "smart_labels_companyId_idx" ON "smart_labels" ("companyId");
CREATE INDEX "smart_label_links_labelId_idx" ON "smart_label_links" ("labelId");
CREATE INDEX "smart_label_links_reportId_idx" ON "smart_label_links" ("reportId");
CREATE INDEX "qs_notifications_companyId_idx" ON "qs_notifications" ("companyId");
CREATE INDEX "qs_notifications_reportId_idx" ON "qs_notifications" ("reportId");
CREATE INDEX "instrument_calibration_notification_acks_userId_idx" ON "instrument_calibration_notification_acks" ("userId");
CREATE INDEX "reinspection_notification_acks_userId_idx" ON "reinspection_notification_acks" ("userId");
CREATE INDEX "report_summaries_companyId_idx" ON "report_summaries" ("companyId");

-- Write receipts: a batch with an operation id is applied at most once per
-- owner and company. payload holds the operations as first written, or
-- {operations, result} once the batch returned a result.
CREATE TABLE kelvanor_private.kelvanor_write_receipts (
  "ownerId" text NOT NULL,
  "companyId" text NOT NULL,
  "operationId" text NOT NULL CHECK (char_length("operationId") BETWEEN 1 AND 200),
  payload jsonb NOT NULL,
  "createdAt" timestamptz NOT NULL DEFAULT now(),
  PRIMARY KEY ("ownerId", "companyId", "operationId")
);

-- At most one pending QS reconciliation per report; a new request replaces
-- the generation so that a worker holding an older one does not clear it.
CREATE TABLE kelvanor_private.kelvanor_qs_reconciliation_jobs (
  "companyId" text NOT NULL,
  "reportId" text NOT NULL,
  generation uuid NOT NULL,
  attempts integer NOT NULL DEFAULT 0,
  "lastError" text,
  "availableAt" timestamptz NOT NULL DEFAULT now(),
  PRIMARY KEY ("companyId", "reportId")
);
CREATE INDEX kelvanor_qs_reconciliation_jobs_available_idx
  ON kelvanor_private.kelvanor_qs_reconciliation_jobs ("availableAt");

-- report_summaries mirrors every report row. The database keeps it, so that
-- no write path (sync, REST lock, seed, migration) can leave it stale.
CREATE FUNCTION kelvanor_private.sync_report_summary() RETURNS trigger
LANGUAGE plpgsql AS $$
DECLARE
  r jsonb;
  report_type text;
BEGIN
  IF TG_OP = 'DELETE' THEN
    DELETE FROM public."report_summaries" WHERE "id" = OLD."id";
    RETURN OLD;
  END IF;
  IF TG_OP = 'UPDATE' AND OLD."id" IS DISTINCT FROM NEW."id" THEN
    DELETE FROM public."report_summaries" WHERE "id" = OLD."id";
  END IF;
  r := to_jsonb(NEW);
  report_type := CASE TG_TABLE_NAME
    WHEN 'eicr_reports' THEN 'EICR'
    WHEN 'eic_reports' THEN CASE WHEN r->>'certificateType' = 'COC' THEN 'COC' ELSE 'EIC' END
    WHEN 'minor_works_reports' THEN 'MW'
    WHEN 'ev_charger_reports' THEN 'EVC'
    WHEN 'solar_array_test_reports' THEN 'SATR'
    WHEN 'danger_notice_reports' THEN 'DN'
    WHEN 'pat_testing_reports' THEN 'PAT'
    WHEN 'fire_alarm_reports' THEN 'FA'
    WHEN 'el_test_reports' THEN 'EL_TEST'
    WHEN 'el_install_reports' THEN 'ELI'
    WHEN 'ventilation_test_reports' THEN 'VTC'
    WHEN 'el_logbook_reports' THEN 'EL_LOGBOOK'
  END;
  INSERT INTO public."report_summaries" AS s (
    "id", "reportType", "creatorId", "clientId", "companyId", "assigneeId", "createdAt", "updatedAt",
    "completedAt", "serial_number", "siteAddress", "sitePostcode", "lockReferenceNumber", "status",
    "scheduledDate", "kanbanOrder", "columnPlacedAt", "isArchived", "isClientAccessUnlocked",
    "nextInspectionDate", "assessment", "readyForQs", "certificateRevision"
  ) VALUES (
    r->>'id', report_type, r->>'creatorId', r->>'clientId', r->>'companyId', r->>'assigneeId',
    r->>'createdAt', r->>'updatedAt', r->>'completedAt', r->>'serial_number', r->>'siteAddress',
    r #>> '{part1_details,installationDetails,postcode}', r->>'lockReferenceNumber', r->>'status',
    r->>'scheduledDate', (r->>'kanbanOrder')::double precision, r->>'columnPlacedAt',
    (r->>'isArchived')::boolean, (r->>'isClientAccessUnlocked')::boolean,
    COALESCE(r->>'nextInspectionDate', r #>> '{part4_details,recommendation,nextInspectionDate}'),
    r #>> '{part3_details,overallAssessment}', NULL, r->>'certificateRevision'
  )
  ON CONFLICT ("id") DO UPDATE SET
    "reportType" = EXCLUDED."reportType", "creatorId" = EXCLUDED."creatorId", "clientId" = EXCLUDED."clientId",
    "companyId" = EXCLUDED."companyId", "assigneeId" = EXCLUDED."assigneeId", "createdAt" = EXCLUDED."createdAt",
    "updatedAt" = EXCLUDED."updatedAt", "completedAt" = EXCLUDED."completedAt",
    "serial_number" = EXCLUDED."serial_number", "siteAddress" = EXCLUDED."siteAddress",
    "sitePostcode" = EXCLUDED."sitePostcode", "lockReferenceNumber" = EXCLUDED."lockReferenceNumber",
    "status" = EXCLUDED."status", "scheduledDate" = EXCLUDED."scheduledDate",
    "kanbanOrder" = EXCLUDED."kanbanOrder", "columnPlacedAt" = EXCLUDED."columnPlacedAt",
    "isArchived" = EXCLUDED."isArchived", "isClientAccessUnlocked" = EXCLUDED."isClientAccessUnlocked",
    "nextInspectionDate" = EXCLUDED."nextInspectionDate", "assessment" = EXCLUDED."assessment",
    "certificateRevision" = EXCLUDED."certificateRevision"
  WHERE (s.*) IS DISTINCT FROM (EXCLUDED.*);
  RETURN NEW;
END
$$;

CREATE TRIGGER "eicr_reports_report_summary" AFTER INSERT OR UPDATE OR DELETE ON "eicr_reports"
  FOR EACH ROW EXECUTE FUNCTION kelvanor_private.sync_report_summary();
CREATE TRIGGER "eic_reports_report_summary" AFTER INSERT OR UPDATE OR DELETE ON "eic_reports"
  FOR EACH ROW EXECUTE FUNCTION kelvanor_private.sync_report_summary();
CREATE TRIGGER "minor_works_reports_report_summary" AFTER INSERT OR UPDATE OR DELETE ON "minor_works_reports"
  FOR EACH ROW EXECUTE FUNCTION kelvanor_private.sync_report_summary();
CREATE TRIGGER "ev_charger_reports_report_summary" AFTER INSERT OR UPDATE OR DELETE ON "ev_charger_reports"
  FOR EACH ROW EXECUTE FUNCTION kelvanor_private.sync_report_summary();
CREATE TRIGGER "solar_array_test_reports_report_summary" AFTER INSERT OR UPDATE OR DELETE ON "solar_array_test_reports"
  FOR EACH ROW EXECUTE FUNCTION kelvanor_private.sync_report_summary();
CREATE TRIGGER "danger_notice_reports_report_summary" AFTER INSERT OR UPDATE OR DELETE ON "danger_notice_reports"
  FOR EACH ROW EXECUTE FUNCTION kelvanor_private.sync_report_summary();
CREATE TRIGGER "pat_testing_reports_report_summary" AFTER INSERT OR UPDATE OR DELETE ON "pat_testing_reports"
  FOR EACH ROW EXECUTE FUNCTION kelvanor_private.sync_report_summary();
CREATE TRIGGER "fire_alarm_reports_report_summary" AFTER INSERT OR UPDATE OR DELETE ON "fire_alarm_reports"
  FOR EACH ROW EXECUTE FUNCTION kelvanor_private.sync_report_summary();
CREATE TRIGGER "el_test_reports_report_summary" AFTER INSERT OR UPDATE OR DELETE ON "el_test_reports"
  FOR EACH ROW EXECUTE FUNCTION kelvanor_private.sync_report_summary();
CREATE TRIGGER "el_install_reports_report_summary" AFTER INSERT OR UPDATE OR DELETE ON "el_install_reports"
  FOR EACH ROW EXECUTE FUNCTION kelvanor_private.sync_report_summary();
CREATE TRIGGER "ventilation_test_reports_report_summary" AFTER INSERT OR UPDATE OR DELETE ON "ventilation_test_reports"
  FOR EACH ROW EXECUTE FUNCTION kelvanor_private.sync_report_summary();
CREATE TRIGGER "el_logbook_reports_report_summary" AFTER INSERT OR UPDATE OR DELETE ON "el_logbook_reports"
  FOR EACH ROW EXECUTE FUNCTION kelvanor_private.sync_report_summary();

-- Only synchronised tables are published; kelvanor_private stays on the server.
ALTER PUBLICATION kelvanor_sync ADD TABLE
  "eicr_reports",
  "eic_reports",
  "minor_works_reports",
  "ev_charger_reports",
  "solar_array_test_reports",
  "danger_notice_reports",
  "pat_testing_reports",
  "fire_alarm_reports",
  "el_test_reports",
  "el_install_reports",
  "ventilation_test_reports",
  "distribution_boards",
  "report_circuits",
  "report_circuit_tests",
  "report_observations",
  "remedial_links",
  "el_logbooks",
  "el_lighting_assets",
  "el_logbook_reports",
  "el_lighting_results",
  "el_lighting_faults",
  "el_lighting_repairs",
  "client",
  "kanban_columns",
  "testing_equipment",
  "tester_equipment_defaults",
  "snippets",
  "report_templates",
  "smart_labels",
  "smart_label_links",
  "qs_notifications",
  "qs_notification_acks",
  "instrument_calibration_notification_acks",
  "reinspection_notification_acks",
  "lock_history",
  "rage_events",
  "report_summaries";
