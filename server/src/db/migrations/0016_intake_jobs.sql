-- Pilotra intake jobs: one input read into an AM4 report by the API server.
-- Private: never replicated to clients, who read a job through the intake
-- endpoints. A job is started by one member for one report; at most one job
-- per report runs at a time. "runner" names the API process that owns a
-- running job, so a process that starts can fail the jobs a dead one left.
CREATE TABLE kelvanor_private.intake_jobs (
  "id" text PRIMARY KEY,
  "reportId" text NOT NULL,
  "reportTable" text NOT NULL CHECK ("reportTable" IN ('eicr_reports', 'eic_reports')),
  "certificateType" text NOT NULL CHECK ("certificateType" IN ('EICR', 'EIC', 'COC')),
  "companyId" text NOT NULL,
  "memberId" text NOT NULL,
  "state" text NOT NULL CHECK ("state" IN ('running', 'completed', 'failed')),
  "inputName" text NOT NULL,
  "inputKind" text NOT NULL CHECK ("inputKind" IN ('text', 'pdf', 'image', 'audio')),
  "inputText" text NOT NULL DEFAULT '',
  "context" jsonb NOT NULL,
  "replaceExisting" boolean NOT NULL DEFAULT false,
  "progress" jsonb NOT NULL,
  "result" jsonb,
  "feedback" jsonb,
  "error" text,
  "cancelRequested" boolean NOT NULL DEFAULT false,
  "applying" boolean NOT NULL DEFAULT false,
  "runner" text NOT NULL,
  "createdAt" timestamptz NOT NULL DEFAULT now(),
  "updatedAt" timestamptz NOT NULL DEFAULT now()
);
CREATE UNIQUE INDEX intake_jobs_one_running_idx ON kelvanor_private.intake_jobs ("reportId") WHERE "state" = 'running';
CREATE INDEX intake_jobs_report_idx ON kelvanor_private.intake_jobs ("reportId", "createdAt" DESC);
