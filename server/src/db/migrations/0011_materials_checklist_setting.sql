-- Whether the company's EICRs offer the testing and fault-finding materials
-- checklist in their additional notes. Off until an admin turns it on.
ALTER TABLE company_profile ADD COLUMN "materialsChecklistEnabled" boolean DEFAULT false;
