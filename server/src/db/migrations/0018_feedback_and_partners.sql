-- Feedback sent from the public feedback page, and referral-partner
-- applications with their prompt dismissals. Private: never replicated.
--
-- A feedback link may be used a few times (a second thought, a correction);
-- only the newest rows per link are kept, counted by the hash of its token so
-- the token itself is never stored.
CREATE TABLE kelvanor_private.feedback (
  "id" bigserial PRIMARY KEY,
  "tokenHash" text NOT NULL,
  "reportId" text NOT NULL,
  "userId" text,
  "companyId" text,
  "rating" integer NOT NULL CHECK ("rating" BETWEEN 1 AND 5),
  "comment" text NOT NULL,
  "createdAt" timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX feedback_token_idx ON kelvanor_private.feedback ("tokenHash", "id");

-- One application per member; the unique key makes a second one a conflict
-- even when two requests race.
CREATE TABLE kelvanor_private.partner_applications (
  "id" text PRIMARY KEY,
  "memberId" text NOT NULL UNIQUE,
  "companyId" text,
  "businessName" text NOT NULL,
  "contactName" text NOT NULL,
  "email" text NOT NULL,
  "audienceSize" text,
  "credentials" text,
  "registrationNumber" text,
  "promotionMedium" text,
  "strategy" text,
  "status" text NOT NULL DEFAULT 'pending',
  "createdAt" timestamptz NOT NULL DEFAULT now()
);

CREATE TABLE kelvanor_private.partner_prompt_dismissals (
  "memberId" text PRIMARY KEY,
  "dismissedAt" timestamptz NOT NULL DEFAULT now()
);
