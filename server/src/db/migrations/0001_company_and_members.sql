-- Companies and their members: the first two synchronised tables, and the
-- server-only credentials behind each member. Names are quoted so that the
-- camelCase columns keep their case and "user" stays a table name.

CREATE TABLE "company_profile" (
  "id" text PRIMARY KEY,
  "companyName" text,
  "tradingTitle" text,
  "address" text,
  "postcode" text,
  "contactInfo" text,
  "logoUrl" text,
  "schemeName" text,
  "niceicDomesticInstaller" boolean,
  "registrationNumber" text,
  "branchNo" text,
  "signatureUrl" text,
  "reportTheme" text,
  "requireMfa" boolean,
  "mfaRequiredAt" double precision
);

CREATE TABLE "user" (
  "id" text PRIMARY KEY,
  "name" text NOT NULL,
  "email" text NOT NULL,
  "companyId" text,
  "role" text,
  "position" text,
  "hasCompletedOnboarding" boolean,
  "lockedCertCount" double precision,
  "reviewPromptCount" double precision,
  "lastReviewPromptAt" text,
  "hasCompletedReview" boolean,
  "signatureUrl" text,
  "emailVerified" boolean,
  "mfaEnabled" boolean,
  "mfaEnabledAt" double precision,
  "mfaLastVerifiedAt" double precision
);

CREATE INDEX "user_companyId_idx" ON "user" ("companyId");
CREATE UNIQUE INDEX "user_email_lower_idx" ON "user" (lower("email"));

-- What never leaves the server: password hashes and account state.
CREATE TABLE kelvanor_private.credentials (
  user_id text PRIMARY KEY REFERENCES "user" ("id") ON DELETE CASCADE,
  password_hash text NOT NULL,
  suspended boolean NOT NULL DEFAULT false,
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamptz NOT NULL DEFAULT now()
);

-- zero-cache replicates exactly the tables of this publication; server-only
-- tables live in kelvanor_private and are never listed here.
CREATE PUBLICATION kelvanor_sync FOR TABLE "company_profile", "user";
