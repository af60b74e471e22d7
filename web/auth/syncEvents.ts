// Window events between the sync status controls and the sync layer. Plain
// Event objects without detail, dispatched on window.

/** Check the token, reconnect and sync saved work now. */
export const SYNC_NOW_EVENT = 'kelvanor-sync-now';
/** Open the review of saved changes that could not sync. */
export const REVIEW_SYNC_CONFLICTS_EVENT = 'kelvanor-review-sync-conflicts';

export function requestSyncNow(): void {
  window.dispatchEvent(new Event(SYNC_NOW_EVENT));
}

export function requestSyncConflictReview(): void {
  window.dispatchEvent(new Event(REVIEW_SYNC_CONFLICTS_EVENT));
}
