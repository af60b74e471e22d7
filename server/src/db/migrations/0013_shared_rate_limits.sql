-- Request counters every API server shares, one row per key (a limit and
-- whom it counts: an address, a source, a member, a company). A row counts
-- inside a fixed window; the first hit after resets_at starts a new one.
-- The per-address verification log is replaced by these counters.
CREATE TABLE kelvanor_private.rate_limits (
  key text PRIMARY KEY,
  hits integer NOT NULL,
  resets_at timestamptz NOT NULL
);
CREATE INDEX rate_limits_resets_at_idx ON kelvanor_private.rate_limits (resets_at);

DROP TABLE kelvanor_private.verification_requests;
