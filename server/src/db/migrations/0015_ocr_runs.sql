-- Board scan runs of the schedule reader. Private: never replicated to
-- clients. A run is owned by the member who started it; its key is unique per
-- member, and the events it streamed are kept so a repeated key replays them
-- without a second model call. Runs are pruned after 30 days.
CREATE TABLE kelvanor_private.ocr_runs (
  "id" text PRIMARY KEY,
  "memberId" text NOT NULL,
  "companyId" text NOT NULL,
  "boardId" text NOT NULL,
  "idempotencyKey" text NOT NULL,
  "state" text NOT NULL CHECK ("state" IN ('running', 'completed', 'failed')),
  "cableContext" jsonb,
  "events" jsonb NOT NULL DEFAULT '[]'::jsonb,
  "decision" text,
  "decidedAt" timestamptz,
  "createdAt" timestamptz NOT NULL DEFAULT now(),
  "updatedAt" timestamptz NOT NULL DEFAULT now(),
  UNIQUE ("memberId", "idempotencyKey")
);
CREATE INDEX ocr_runs_created_idx ON kelvanor_private.ocr_runs ("createdAt");
