export const REPORT_NOT_READY_TO_LOCK = 'The report is not ready to lock.';
