-- Account life cycle: the e-mail outbox, one-time links, verification
-- request counts, pending uploads and sign-up records. All server-only.

-- Every mail the server sends, written in the transaction that asks for it.
-- Without SMTP the rows stay unsent and can be read locally (npm run outbox).
CREATE TABLE kelvanor_private.email_outbox (
  id bigserial PRIMARY KEY,
  kind text NOT NULL,
  recipient text NOT NULL,
  subject text NOT NULL,
  text text NOT NULL,
  html text NOT NULL,
  link text,
  created_at timestamptz NOT NULL DEFAULT now(),
  sent_at timestamptz,
  attempts integer NOT NULL DEFAULT 0,
  last_error text,
  next_attempt_at timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX email_outbox_unsent_idx ON kelvanor_private.email_outbox (next_attempt_at) WHERE sent_at IS NULL;
CREATE INDEX email_outbox_recipient_idx ON kelvanor_private.email_outbox (lower(recipient), created_at);

-- Links sent by mail: verification, password reset and e-mail change. Only
-- the hash of the token is kept; a row is spent once (used_at) or voided.
CREATE TABLE kelvanor_private.account_tokens (
  token_hash text PRIMARY KEY,
  user_id text NOT NULL REFERENCES "user" ("id") ON DELETE CASCADE,
  purpose text NOT NULL CHECK (purpose IN ('verify_email', 'reset_password', 'email_change')),
  new_email text,
  created_at timestamptz NOT NULL DEFAULT now(),
  expires_at timestamptz NOT NULL,
  used_at timestamptz
);
CREATE INDEX account_tokens_user_idx ON kelvanor_private.account_tokens (user_id, purpose);

-- Public verification-mail requests per address, known or not, for the hourly limit.
CREATE TABLE kelvanor_private.verification_requests (
  id bigserial PRIMARY KEY,
  email text NOT NULL,
  requested_at timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX verification_requests_email_idx ON kelvanor_private.verification_requests (email, requested_at);

-- Logo uploads between the upload address being issued and confirmed. The
-- address itself is the capability: only its hash is stored.
CREATE TABLE kelvanor_private.asset_uploads (
  object_key text PRIMARY KEY,
  token_hash text NOT NULL UNIQUE,
  company_id text NOT NULL,
  user_id text NOT NULL,
  content_type text NOT NULL,
  created_at timestamptz NOT NULL DEFAULT now(),
  expires_at timestamptz NOT NULL,
  uploaded_at timestamptz,
  byte_size integer,
  confirmed_at timestamptz
);

-- What a company accepted at sign-up, and where it came from.
CREATE TABLE kelvanor_private.signup_records (
  user_id text PRIMARY KEY REFERENCES "user" ("id") ON DELETE CASCADE,
  company_id text NOT NULL,
  terms_version text NOT NULL,
  accepted_at timestamptz NOT NULL DEFAULT now(),
  referral jsonb,
  campaign jsonb
);

-- The device list of account settings.
ALTER TABLE kelvanor_private.sessions ADD COLUMN user_agent text, ADD COLUMN ip_address text;
