/** A stored yyyy-MM-dd date as the UK writes it (dd/MM/yyyy); any other text as it is. */
export function ukDate(stored: string): string {
  const parts = /^(\d{4})-(\d{2})-(\d{2})$/.exec(stored);
  return parts ? `${parts[3]}/${parts[2]}/${parts[1]}` : stored;
}
