// The client book's rules: what a search looks through, and how many reports
// still name each client. DOM-free.
import {fuzzyFilter} from '../../ui/fuzzy-search.ts';

export interface SearchableClient {
  id: string;
  name: string;
  address?: string | null;
  postcode?: string | null;
  phone?: string | null;
  email?: string | null;
  contactPerson?: string | null;
  contractorRefNo?: string | null;
}

export const CLIENT_SEARCH_THRESHOLD = 0.75;

export const clientSearchFields = (c: SearchableClient) => [c.name, c.address, c.postcode, c.phone, c.email, c.contactPerson, c.contractorRefNo];

/** The clients a search finds, best first; a blank search keeps them all in their order. */
export function searchClients<T extends SearchableClient>(clients: readonly T[], query: string): T[] {
  return fuzzyFilter(clients, query.trim(), clientSearchFields, CLIENT_SEARCH_THRESHOLD);
}

/**
 * Reports naming each client, of every type: a client still named by any
 * certificate keeps it, so that its PDFs keep the client's logo and white label.
 */
export function linkedReportCounts(summaries: readonly {clientId?: string | null}[]): Map<string, number> {
  const counts = new Map<string, number>();
  for (const s of summaries) if (s.clientId) counts.set(s.clientId, (counts.get(s.clientId) ?? 0) + 1);
  return counts;
}
