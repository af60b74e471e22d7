-- Tracked e-mails (certificates and re-inspection reminders) and the public
-- side of smart labels. All server-only; smart_labels and smart_label_links
-- themselves are synchronised tables of the data model.

-- One send as the member asked for it. The PDF is stored so that a resend
-- carries exactly the bytes of the original.
CREATE TABLE kelvanor_private.email_attempts (
  id text PRIMARY KEY,
  -- Order of creation; history pages are cut along it.
  seq bigserial NOT NULL UNIQUE,
  company_id text NOT NULL,
  sender_id text NOT NULL,
  client_id text,
  report_id text NOT NULL,
  report_type text NOT NULL,
  kind text NOT NULL CHECK (kind IN ('certificate', 'reinspection_reminder')),
  certificate_type text NOT NULL,
  reference text,
  site_address text,
  subject text NOT NULL,
  message text NOT NULL,
  sender_name text NOT NULL,
  filename text,
  pdf bytea,
  next_inspection_date text,
  request_id text NOT NULL,
  -- Hash of what the request asked for: the same id with other content is refused.
  request_hash text NOT NULL,
  resend_of text REFERENCES kelvanor_private.email_attempts (id) ON DELETE SET NULL,
  created_at timestamptz NOT NULL DEFAULT clock_timestamp(),
  UNIQUE (sender_id, request_id)
);
CREATE INDEX email_attempts_client_idx ON kelvanor_private.email_attempts (company_id, client_id, seq DESC);
CREATE INDEX email_attempts_sender_idx ON kelvanor_private.email_attempts (sender_id, created_at);

CREATE TABLE kelvanor_private.email_recipients (
  id bigserial PRIMARY KEY,
  attempt_id text NOT NULL REFERENCES kelvanor_private.email_attempts (id) ON DELETE CASCADE,
  position integer NOT NULL,
  email text NOT NULL,
  status text NOT NULL CHECK (status IN ('queued', 'sending', 'delivered', 'delayed', 'failed', 'unknown', 'complained')),
  detail text,
  acknowledged_at timestamptz,
  updated_at timestamptz NOT NULL DEFAULT clock_timestamp(),
  UNIQUE (attempt_id, position)
);
CREATE INDEX email_recipients_attention_idx ON kelvanor_private.email_recipients (attempt_id)
  WHERE status IN ('failed', 'complained') AND acknowledged_at IS NULL;

-- Every status a recipient passed through, for the delivery timeline.
CREATE TABLE kelvanor_private.email_events (
  id bigserial PRIMARY KEY,
  recipient_id bigint NOT NULL REFERENCES kelvanor_private.email_recipients (id) ON DELETE CASCADE,
  status text NOT NULL,
  occurred_at timestamptz NOT NULL DEFAULT clock_timestamp()
);
CREATE INDEX email_events_recipient_idx ON kelvanor_private.email_events (recipient_id, id);

-- Tracked mails go through the one outbox, a row per recipient. Such a row is
-- claimed (claimed_at) in a transaction of its own before SMTP starts, so a
-- process that dies mid-send leaves a trace instead of a silent retry.
ALTER TABLE kelvanor_private.email_outbox
  ADD COLUMN recipient_id bigint REFERENCES kelvanor_private.email_recipients (id) ON DELETE CASCADE,
  ADD COLUMN from_name text,
  ADD COLUMN reply_to text,
  ADD COLUMN claimed_at timestamptz,
  ADD COLUMN gave_up_at timestamptz;
CREATE INDEX email_outbox_tracked_idx ON kelvanor_private.email_outbox (next_attempt_at)
  WHERE sent_at IS NULL AND gave_up_at IS NULL AND recipient_id IS NOT NULL;

-- A report is linked to at most one label: a second sticker on the same
-- report would split its history.
CREATE UNIQUE INDEX "smart_label_links_report_unique_idx" ON "smart_label_links" ("reportId");
