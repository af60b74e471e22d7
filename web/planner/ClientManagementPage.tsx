import {useEffect, useMemo, useRef, useState} from 'react';
import {MailIcon, MapPinIcon, PhoneIcon, UserIcon} from 'lucide-react';
import {LIST_QUERY_OPTIONS, useSyncQuery} from '../sync/useSyncQuery.ts';
import {namedQueries} from '../data/queries.ts';
import type {Client} from '../data/schema.ts';
import {ClientEmailHistoryDrawer, ClientEmailStatus, useClientEmailSummaries} from '../output/email/ClientEmailHistory.tsx';
import {Button} from '../ui/button.tsx';
import {Card, CardContent} from '../ui/card.tsx';

/** Two letters for a client's badge: first and last word when there are several, else the first two characters. */
export function clientInitials(name: string): string {
  const parts = name.trim().split(' ');
  const last = parts[parts.length - 1] ?? '';
  const letters = parts.length > 1 && last ? `${parts[0]!.charAt(0)}${last.charAt(0)}` : name.trim().slice(0, 2);
  return letters.toUpperCase();
}

/** The "emailClient" parameter of the address, which asks for that client's e-mail history. */
function requestedHistoryClient(): string | null {
  return new URLSearchParams(window.location.search).get('emailClient');
}

/** Drops "emailClient" from the address once its drawer is open, keeping the history entry's state. */
function clearRequestedHistoryClient(): void {
  const params = new URLSearchParams(window.location.search);
  params.delete('emailClient');
  const query = params.toString();
  window.history.replaceState(window.history.state, '', `${window.location.pathname}${query ? `?${query}` : ''}${window.location.hash}`);
}

/**
 * The company's clients with the e-mail status of each and its e-mail history.
 */
export function ClientManagementPage() {
  const [rows, status] = useSyncQuery(namedQueries.client_25fbf3be(), LIST_QUERY_OPTIONS);
  const clients = useMemo(() => (rows ?? []) as readonly Client[], [rows]);
  const {api, summaries, summaryState} = useClientEmailSummaries();
  const [historyClient, setHistoryClient] = useState<Client | null>(null);
  const opener = useRef<HTMLElement | null>(null);
  const wanted = useRef(requestedHistoryClient());
  const loading = clients.length === 0 && status.type !== 'complete';

  // A link may ask for one client's history; it opens once that client has arrived through the sync.
  useEffect(() => {
    if (!wanted.current) return;
    const client = clients.find((c) => c.id === wanted.current);
    if (!client) return;
    wanted.current = null;
    setHistoryClient(client);
    clearRequestedHistoryClient();
  }, [clients]);

  return (
    <div className="mx-auto max-w-5xl space-y-6 p-4 md:p-6">
      <header className="space-y-1">
        <h1 className="text-2xl font-semibold">Client Management</h1>
        <p className="text-sm text-muted-foreground">
          Manage your electrical contracting client database for faster certificate workflows and easier customer lookup.
          {loading ? null : ` ${clients.length} ${clients.length === 1 ? 'client' : 'clients'} ready to browse.`}
        </p>
      </header>
      {loading ? (
        <p className="text-sm text-muted-foreground">Loading clients...</p>
      ) : clients.length === 0 ? (
        <Card>
          <CardContent className="space-y-1 py-8 text-center">
            <p className="font-medium">No Clients Added Yet</p>
            <p className="text-sm text-muted-foreground">Start building your client directory for faster certificate creation and easier site lookups.</p>
          </CardContent>
        </Card>
      ) : (
        <section className="space-y-3" aria-labelledby="all-clients">
          <h2 id="all-clients" className="font-medium">
            All Clients{' '}
            <span className="text-sm font-normal text-muted-foreground">
              {clients.length} {clients.length === 1 ? 'client' : 'clients'}
            </span>
          </h2>
          <ul className="grid gap-3 md:grid-cols-2">
            {clients.map((client) => (
              <li key={client.id}>
                <Card data-client-id={client.id}>
                  <CardContent className="space-y-2 py-4">
                    <div className="flex items-start gap-3">
                      <span className="flex size-10 shrink-0 items-center justify-center rounded-full bg-primary/15 text-sm font-semibold text-primary">
                        {clientInitials(client.name)}
                      </span>
                      <div className="min-w-0 flex-1">
                        <p className="truncate font-medium">{client.name}</p>
                        {client.address || client.postcode ? (
                          <p className="flex items-center gap-1 text-sm text-muted-foreground">
                            <MapPinIcon className="size-3.5" /> {[client.address, client.postcode].filter(Boolean).join(', ')}
                          </p>
                        ) : null}
                        <ClientEmailStatus summary={summaries.get(client.id)} state={summaryState} />
                      </div>
                    </div>
                    <div className="flex flex-wrap gap-2 text-xs text-muted-foreground">
                      {client.phone ? (
                        <span className="inline-flex items-center gap-1">
                          <PhoneIcon className="size-3" /> {client.phone}
                        </span>
                      ) : null}
                      {client.email ? (
                        <span className="inline-flex items-center gap-1">
                          <MailIcon className="size-3" /> {client.email}
                        </span>
                      ) : null}
                      {client.contactPerson ? (
                        <span className="inline-flex items-center gap-1">
                          <UserIcon className="size-3" /> {client.contactPerson}
                        </span>
                      ) : null}
                      {client.contractorRefNo ? <span>Ref: {client.contractorRefNo}</span> : null}
                    </div>
                    <Button
                      size="sm"
                      variant="outline"
                      aria-label={`Email history for ${client.name}`}
                      onClick={(event) => {
                        opener.current = event.currentTarget;
                        setHistoryClient(client);
                      }}
                    >
                      <MailIcon /> Email history
                    </Button>
                  </CardContent>
                </Card>
              </li>
            ))}
          </ul>
        </section>
      )}
      <ClientEmailHistoryDrawer client={historyClient} api={api} onClose={() => setHistoryClient(null)} returnFocusRef={opener} />
    </div>
  );
}
