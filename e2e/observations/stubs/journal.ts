export type JournalSyncClient = object;
export async function runJournaledMutation(): Promise<'acknowledged'> {
  return 'acknowledged';
}
export async function runJournaledTransaction(): Promise<'acknowledged'> {
  return 'acknowledged';
}
