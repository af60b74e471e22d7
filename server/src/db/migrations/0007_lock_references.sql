-- A lock reference is issued once: every lock writes its reference into
-- lock_history, and this index refuses a second lock row with the same text,
-- so no two reports (of any type, now or after an unlock) share a reference.
CREATE UNIQUE INDEX "lock_history_lock_reference_key"
  ON "lock_history" ("referenceNumber")
  WHERE "action" = 'lock' AND "referenceNumber" IS NOT NULL;
