-- The member each sync client group belongs to, recorded at its first push.
-- A push names its client group, and the sync engine's own bookkeeping
-- (mutation ids, stored results) is keyed by it, so a push naming another
-- member's group is refused.
CREATE TABLE kelvanor_private.sync_client_groups (
  "clientGroupID" text PRIMARY KEY,
  "userId" text NOT NULL,
  "firstSeenAt" timestamptz NOT NULL DEFAULT now()
);

-- Receipts are pruned by age.
CREATE INDEX kelvanor_write_receipts_created_idx ON kelvanor_private.kelvanor_write_receipts ("createdAt");
