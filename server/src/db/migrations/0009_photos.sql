-- Photos uploaded from devices: one row per photo and company, keyed by the
-- id the device gave it while it was local, so a repeated upload (a lost
-- answer, an interrupted pass) finds the first one instead of storing twice.
CREATE TABLE kelvanor_private.photo_uploads (
  company_id text NOT NULL,
  local_id text NOT NULL,
  target_type text NOT NULL CHECK (target_type IN ('observation', 'lighting-fault', 'lighting-repair', 'pat-asset')),
  target_id text NOT NULL,
  report_id text,
  object_key text NOT NULL UNIQUE,
  url text NOT NULL UNIQUE,
  content_type text NOT NULL,
  byte_size integer NOT NULL,
  sha256 text NOT NULL,
  uploaded_by text NOT NULL,
  created_at timestamptz NOT NULL DEFAULT now(),
  PRIMARY KEY (company_id, local_id)
);

CREATE INDEX photo_uploads_target_idx ON kelvanor_private.photo_uploads (company_id, target_type, target_id);
