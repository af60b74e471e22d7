-- Appliance lists read from a file, waiting for the member to confirm them.
-- Private: never replicated. A preview is found by the hash of its token and
-- is bound to the company, member, report and building table it was read
-- for; it is valid for 30 minutes. The confirmed answer is kept with it, so a
-- repeated confirm answers the same and adds nothing twice. The file itself is
-- not kept.
CREATE TABLE kelvanor_private.pat_import_previews (
  "tokenHash" text PRIMARY KEY,
  "companyId" text NOT NULL,
  "memberId" text NOT NULL,
  "reportId" text NOT NULL,
  "tableId" text NOT NULL,
  "rows" jsonb NOT NULL,
  "answer" jsonb,
  "createdAt" timestamptz NOT NULL DEFAULT now(),
  "expiresAt" timestamptz NOT NULL
);
CREATE INDEX pat_import_previews_expires_idx ON kelvanor_private.pat_import_previews ("expiresAt");

-- Tester exports sent for format support: kept opaque under a server-made
-- name, never opened; the member's file name is display text only.
CREATE TABLE kelvanor_private.pat_test_files (
  "id" text PRIMARY KEY,
  "companyId" text NOT NULL,
  "reportId" text NOT NULL,
  "memberId" text NOT NULL,
  "objectKey" text NOT NULL,
  "fileName" text NOT NULL,
  "size" bigint NOT NULL,
  "machineType" text NOT NULL,
  "testInstrument" jsonb NOT NULL,
  "uploadedAt" timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX pat_test_files_report_idx ON kelvanor_private.pat_test_files ("companyId", "reportId");
