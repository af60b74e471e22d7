-- The onboarding sandbox: one guided training report per member. Private:
-- never replicated, so nothing written here reaches the synchronised tables.
-- A member has at most one active session; an ended one is kept as it ended.
CREATE TABLE kelvanor_private.onboarding_sessions (
  "id" text PRIMARY KEY,
  "userId" text NOT NULL REFERENCES "user" ("id") ON DELETE CASCADE,
  "companyId" text,
  "status" text NOT NULL CHECK ("status" IN ('active', 'completed', 'skipped')),
  "currentStep" text NOT NULL,
  "sandboxData" jsonb NOT NULL,
  "observationAttempts" integer NOT NULL DEFAULT 0,
  "referral" jsonb,
  "createdAt" timestamptz NOT NULL DEFAULT now(),
  "updatedAt" timestamptz NOT NULL DEFAULT now(),
  "endedAt" timestamptz
);
CREATE UNIQUE INDEX onboarding_sessions_one_active_idx ON kelvanor_private.onboarding_sessions ("userId") WHERE "status" = 'active';
