/**
 * The error of board-photo and test-sheet uploads. `retryable` tells the
 * photo flow to offer the same photo again; `restartRequired` that a retry
 * must start a new run rather than resume the last one.
 */
export class CertificateUploadError extends Error {
  readonly retryable: boolean;
  readonly restartRequired: boolean;

  constructor(message: string, {retryable = true, restartRequired = false}: {retryable?: boolean; restartRequired?: boolean} = {}) {
    super(message);
    this.name = 'CertificateUploadError';
    this.retryable = retryable;
    this.restartRequired = restartRequired;
  }
}
