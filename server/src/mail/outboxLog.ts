/** The logger the outbox and its tracked delivery write to: the server's pino logger, or a test's. */
export interface OutboxLog {
  info: (object: object, message: string) => void;
  warn: (object: object, message: string) => void;
}
