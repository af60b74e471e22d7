-- A report is opened with its boards in order and each board's circuits in
-- order (then by id). Indexes on the parent column followed by that order let
-- PostgreSQL and zero-cache's replica (which copies these indexes) read the
-- children already sorted instead of sorting each board's circuits apart.
-- They replace the single-column parent indexes, which they cover, so a
-- write still maintains as many indexes as before.
CREATE INDEX "distribution_boards_reportId_order_idx" ON "distribution_boards" ("reportId", "order", "id");
CREATE INDEX "distribution_boards_eicReportId_order_idx" ON "distribution_boards" ("eicReportId", "order", "id");
CREATE INDEX "report_circuits_boardId_order_idx" ON "report_circuits" ("boardId", "order", "id");
DROP INDEX "distribution_boards_reportId_idx";
DROP INDEX "distribution_boards_eicReportId_idx";
DROP INDEX "report_circuits_boardId_idx";
