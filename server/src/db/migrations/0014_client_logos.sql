-- Client logos the server stored, each bound to the company and client it was
-- uploaded for. A logo may be uploaded before its client row exists (a new
-- client is saved after its logo), so the binding, not the row, says whose
-- file it is; removal takes only the files of that client that its row does
-- not name.
CREATE TABLE kelvanor_private.client_logos (
  company_id text NOT NULL,
  client_id text NOT NULL,
  file_name text NOT NULL,
  created_at timestamptz NOT NULL DEFAULT now(),
  PRIMARY KEY (company_id, file_name)
);
CREATE INDEX client_logos_client_idx ON kelvanor_private.client_logos (company_id, client_id);
