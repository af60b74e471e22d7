-- When the member's device has dealt with the saved work a backup holds
-- (replaced it with chosen values or discarded it), it says so; a resolved
-- backup is kept for a while for support and then deleted, oldest first.
-- A backup nobody resolved stays: it may be the only copy of that work.
ALTER TABLE kelvanor_private.sync_issue_backups ADD COLUMN resolved_at timestamptz;
CREATE INDEX sync_issue_backups_resolved_idx ON kelvanor_private.sync_issue_backups (company_id, resolved_at) WHERE resolved_at IS NOT NULL;
