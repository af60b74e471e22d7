-- A circuit has one test record (made with the circuit, under its id), and the
-- EICR query reads it as one row. The unique index holds that, and it is also
-- what makes zero-cache's replica look the record up fast: SQLite plans an
-- equality on a non-unique index again on every lookup, one per circuit of a
-- report being opened.
DROP INDEX "report_circuit_tests_circuitId_idx";
CREATE UNIQUE INDEX "report_circuit_tests_circuitId_key" ON "report_circuit_tests" ("circuitId");
