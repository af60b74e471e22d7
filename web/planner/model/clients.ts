// The client book's rules: what a search looks through, and how many reports
// still name each client. DOM-free.
import {fuzzyFilter, fuzzyMatchScore} from '../../ui/fuzzy-search.ts';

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

export const QUICK_SUGGESTION_MIN_CHARS = 2;
export const QUICK_SUGGESTION_MIN_SCORE = 0.5;
export const QUICK_SUGGESTION_LIMIT = 4;

/**
 * The few clients offered under the search field on a phone as the user types: the best
 * matches by score, ties by name, nothing until two characters are typed.
 */
export function quickClientSuggestions<T extends SearchableClient>(clients: readonly T[], typed: string): T[] {
  const query = typed.trim();
  if (query.length < QUICK_SUGGESTION_MIN_CHARS) return [];
  return clients
    .map((client) => ({client, score: Math.max(0, ...clientSearchFields(client).map((field) => (field ? fuzzyMatchScore(query, field) : 0)))}))
    .filter((entry) => entry.score >= QUICK_SUGGESTION_MIN_SCORE)
    .sort((a, b) => b.score - a.score || a.client.name.localeCompare(b.client.name))
    .slice(0, QUICK_SUGGESTION_LIMIT)
    .map((entry) => entry.client);
}

/** The line under a suggested client's name: its first two known details, or "Client record". */
export function clientSuggestionDetail(client: SearchableClient): string {
  const details = [client.email, client.phone, client.contactPerson, client.contractorRefNo, client.address].filter((d): d is string => Boolean(d?.trim()));
  return details.length ? details.slice(0, 2).join(' • ') : 'Client record';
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
