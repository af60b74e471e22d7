export type JournalSyncClient = object;
export async function runJournaledMutation(): Promise<'acknowledged'> {
  return 'acknowledged';
}
export async function runJournaledTransaction(): Promise<'acknowledged'> {
  return 'acknowledged';
}
// The photo store and drafts reach these; on this page nothing is queued.
export function registerJournalDraftAccess(): void {}
export function isJournalHeldInMemory(): boolean {
  return false;
}
export function subscribeJournalHeld(): () => void {
  return () => {};
}
export async function withOfflineReplayLock<T>(_owner: unknown, fn: () => Promise<T>): Promise<T> {
  return fn();
}
export async function getReportOfflineQueue(): Promise<never[]> {
  return [];
}
export const SIGN_IN_TO_SAVE_MESSAGE = 'Sign in to save changes for your account.';
export async function readReportWriteAck(): Promise<null> {
  return null;
}
export async function getOwnedOfflineQueue(): Promise<never[]> {
  return [];
}
export async function replayOfflineQueue(): Promise<{replayed: number; failed: number}> {
  return {replayed: 0, failed: 0};
}
export function groupOfflineMutations(): never[][] {
  return [];
}
export const TRAINING_WRITE_MESSAGE = 'Training reports must be saved to the onboarding sandbox.';
