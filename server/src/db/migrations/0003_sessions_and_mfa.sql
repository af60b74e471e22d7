-- Sign-in state that never leaves the server: refresh sessions, MFA secrets,
-- recovery codes, pending sign-in challenges and the login throttle. Every
-- credential is stored as a hash (or, for the TOTP secret that must be read
-- back, encrypted with a key from the data folder).

-- One row per signed-in device. The refresh cookie is rotated at every
-- refresh; the hash of the previous value is kept for a few seconds so that a
-- second tab presenting it can be told to retry instead of being signed out.
CREATE TABLE kelvanor_private.sessions (
  id text PRIMARY KEY,
  user_id text NOT NULL REFERENCES "user" ("id") ON DELETE CASCADE,
  refresh_hash text NOT NULL UNIQUE,
  previous_hash text,
  rotated_at timestamptz,
  created_at timestamptz NOT NULL DEFAULT now(),
  expires_at timestamptz NOT NULL,
  revoked_at timestamptz
);
CREATE INDEX sessions_user_idx ON kelvanor_private.sessions (user_id);
CREATE INDEX sessions_previous_hash_idx ON kelvanor_private.sessions (previous_hash);

-- The authenticator secret, AES-GCM encrypted. A row with confirmed_at null is
-- a set-up that has begun but not been confirmed with a code yet.
-- last_step is the last TOTP time step accepted, so a code works only once.
CREATE TABLE kelvanor_private.mfa_secrets (
  user_id text PRIMARY KEY REFERENCES "user" ("id") ON DELETE CASCADE,
  secret_encrypted text NOT NULL,
  confirmed_at timestamptz,
  last_step bigint,
  created_at timestamptz NOT NULL DEFAULT now()
);

CREATE TABLE kelvanor_private.recovery_codes (
  id bigserial PRIMARY KEY,
  user_id text NOT NULL REFERENCES "user" ("id") ON DELETE CASCADE,
  code_hash text NOT NULL,
  used_at timestamptz,
  created_at timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX recovery_codes_user_idx ON kelvanor_private.recovery_codes (user_id);

-- The short-lived step between a correct password and the second factor.
-- purpose: 'verify' (MFA sign-in) or 'setup' (first authenticator set-up).
CREATE TABLE kelvanor_private.mfa_challenges (
  token_hash text PRIMARY KEY,
  user_id text NOT NULL REFERENCES "user" ("id") ON DELETE CASCADE,
  purpose text NOT NULL CHECK (purpose IN ('verify', 'setup')),
  created_at timestamptz NOT NULL DEFAULT now(),
  expires_at timestamptz NOT NULL,
  used_at timestamptz,
  failed_attempts integer NOT NULL DEFAULT 0
);
CREATE INDEX mfa_challenges_user_idx ON kelvanor_private.mfa_challenges (user_id);

-- Failed sign-ins per normalised e-mail; a run of failures locks the address
-- for a while, whether or not an account exists for it.
CREATE TABLE kelvanor_private.login_throttle (
  key text PRIMARY KEY,
  failures integer NOT NULL DEFAULT 0,
  first_failure_at timestamptz NOT NULL DEFAULT now(),
  locked_until timestamptz
);
