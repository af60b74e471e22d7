-- Server copies of saved work that could not be synchronised. The backup
-- itself is an encrypted file under the data folder; this row is its receipt,
-- one per owner and content checksum, so a repeated upload answers the
-- receipt it was first given.
CREATE TABLE kelvanor_private.sync_issue_backups (
  checksum text NOT NULL CHECK (checksum ~ '^[0-9a-f]{64}$'),
  user_id text NOT NULL,
  company_id text NOT NULL,
  object_key text NOT NULL,
  complete boolean NOT NULL,
  bytes bigint NOT NULL,
  stored_at timestamptz NOT NULL,
  PRIMARY KEY (company_id, user_id, checksum)
);
