import {useEffect, useMemo, useRef, useState, type ReactNode} from 'react';
import {useVirtualizer} from '@tanstack/react-virtual';
import {MailIcon, MapPinIcon, PencilIcon, PhoneIcon, PlusIcon, SearchIcon, Trash2Icon, UserIcon, XIcon} from 'lucide-react';
import {useAuth} from '../auth/AuthProvider.tsx';
import {ClientEditorModal} from '../certificates/sections/ClientEditorModal.tsx';
import {LIST_QUERY_OPTIONS, useSyncQuery} from '../sync/useSyncQuery.ts';
import {useSyncClient} from '../sync/SyncProvider.tsx';
import {namedQueries} from '../data/queries.ts';
import {mutators} from '../data/mutators.ts';
import type {Client} from '../data/schema.ts';
import {runJournaledMutation, type JournalSyncClient} from '../offline/journal.ts';
import {ClientEmailHistoryDrawer, ClientEmailStatus, useClientEmailSummaries} from '../output/email/ClientEmailHistory.tsx';
import {
  AlertDialog,
  AlertDialogAction,
  AlertDialogCancel,
  AlertDialogContent,
  AlertDialogDescription,
  AlertDialogFooter,
  AlertDialogHeader,
  AlertDialogTitle,
} from '../ui/alert-dialog.tsx';
import {Badge} from '../ui/badge.tsx';
import {Button} from '../ui/button.tsx';
import {Card, CardContent} from '../ui/card.tsx';
import {Input} from '../ui/input.tsx';
import {toast} from '../ui/toast.tsx';
import {clientSuggestionDetail, linkedReportCounts, QUICK_SUGGESTION_MIN_CHARS, quickClientSuggestions, searchClients} from './model/clients.ts';

const SEARCH_DEBOUNCE_MS = 300;
const ESTIMATED_CARD_PX = 196;
const NARROW_SCREEN = '(max-width: 639px)';

/** True while the window is phone-narrow; follows the window as it is resized. */
function useNarrowScreen(): boolean {
  const [narrow, setNarrow] = useState(() => typeof window !== 'undefined' && !!window.matchMedia?.(NARROW_SCREEN).matches);
  useEffect(() => {
    const query = window.matchMedia?.(NARROW_SCREEN);
    if (!query) return;
    const update = () => setNarrow(query.matches);
    update();
    query.addEventListener('change', update);
    return () => query.removeEventListener('change', update);
  }, []);
  return narrow;
}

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

function plural(n: number, one: string, many: string): string {
  return `${n} ${n === 1 ? one : many}`;
}

function useDebounced<T>(value: T, ms: number): T {
  const [debounced, setDebounced] = useState(value);
  useEffect(() => {
    const timer = setTimeout(() => setDebounced(value), ms);
    return () => clearTimeout(timer);
  }, [value, ms]);
  return debounced;
}

interface ClientCardProps {
  client: Client;
  linked: number;
  emailStatus: ReactNode;
  onHistory: (opener: HTMLElement) => void;
  onEdit: () => void;
  onDelete: () => void;
}

function ClientCard({client, linked, emailStatus, onHistory, onEdit, onDelete}: ClientCardProps) {
  return (
    <Card data-client-id={client.id}>
      <CardContent className="space-y-2 py-4">
        <div className="flex items-start gap-3">
          <span className="flex size-10 shrink-0 items-center justify-center rounded-full bg-primary/15 text-sm font-semibold text-primary">
            {clientInitials(client.name)}
          </span>
          <div className="min-w-0 flex-1">
            <p className="flex items-center gap-2 font-medium">
              <span className="truncate">{client.name}</span>
              {linked > 0 ? <Badge variant="secondary">{plural(linked, 'linked report', 'linked reports')}</Badge> : null}
            </p>
            {client.address || client.postcode ? (
              <p className="flex items-center gap-1 text-sm text-muted-foreground">
                <MapPinIcon className="size-3.5" /> {[client.address, client.postcode].filter(Boolean).join(', ')}
              </p>
            ) : null}
            {emailStatus}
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
        <div className="flex flex-wrap gap-2">
          <Button size="sm" variant="outline" aria-label={`Email history for ${client.name}`} onClick={(event) => onHistory(event.currentTarget)}>
            <MailIcon /> Email history
          </Button>
          <Button size="sm" variant="outline" aria-label="Edit client" onClick={onEdit}>
            <PencilIcon /> Edit
          </Button>
          <Button size="sm" variant="ghost" className="text-destructive" aria-label="Delete client" onClick={onDelete}>
            <Trash2Icon /> Delete
          </Button>
        </div>
      </CardContent>
    </Card>
  );
}

/**
 * The company's clients: search, add, edit and delete, with the e-mail status of
 * each and its e-mail history.
 */
export function ClientManagementPage() {
  const {user} = useAuth();
  const syncClient = useSyncClient();
  const [rows, status] = useSyncQuery(namedQueries.client_25fbf3be(), LIST_QUERY_OPTIONS);
  const [summaries] = useSyncQuery(namedQueries.report_summaries_8e1e66b3({p0: user?.companyId ?? 'no-company'}), LIST_QUERY_OPTIONS);
  const clients = useMemo(() => (rows ?? []) as readonly Client[], [rows]);
  const linked = useMemo(() => linkedReportCounts((summaries ?? []) as readonly {clientId?: string | null}[]), [summaries]);
  const {api, summaries: emailSummaries, summaryState} = useClientEmailSummaries();
  const [historyClient, setHistoryClient] = useState<Client | null>(null);
  const [editor, setEditor] = useState<{open: boolean; client: Client | null}>({open: false, client: null});
  const [deleting, setDeleting] = useState<Client | null>(null);
  const [search, setSearch] = useState('');
  const query = useDebounced(search, SEARCH_DEBOUNCE_MS);
  const opener = useRef<HTMLElement | null>(null);
  const searchField = useRef<HTMLInputElement>(null);
  const scroller = useRef<HTMLDivElement>(null);
  const wanted = useRef(requestedHistoryClient());
  const loading = clients.length === 0 && status.type !== 'complete';
  const found = useMemo(() => searchClients(clients, query), [clients, query]);
  const filtered = query.trim() !== '';
  // On a phone the list is mostly off screen, so the best few matches show under the field
  // as the user types, without waiting for the debounced search.
  const narrow = useNarrowScreen();
  const [suggestionsOpen, setSuggestionsOpen] = useState(false);
  const suggestions = useMemo(() => (narrow ? quickClientSuggestions(clients, search) : []), [narrow, clients, search]);
  const showSuggestions = suggestionsOpen && suggestions.length > 0;

  const virtualizer = useVirtualizer({
    count: found.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => ESTIMATED_CARD_PX,
    overscan: 6,
  });

  // A link may ask for one client's history; it opens once that client has arrived through the sync.
  useEffect(() => {
    if (!wanted.current) return;
    const client = clients.find((c) => c.id === wanted.current);
    if (!client) return;
    wanted.current = null;
    setHistoryClient(client);
    clearRequestedHistoryClient();
  }, [clients]);

  const chooseSuggestion = (client: Client) => {
    setSearch(client.name);
    setSuggestionsOpen(false);
    scroller.current?.scrollTo({top: 0});
  };

  const clearSearch = () => {
    setSearch('');
    setSuggestionsOpen(false);
    scroller.current?.scrollTo({top: 0, behavior: 'smooth'});
    searchField.current?.focus();
  };

  const remove = async (client: Client) => {
    setDeleting(null);
    try {
      await runJournaledMutation(syncClient as unknown as JournalSyncClient, mutators.client.delete({id: client.id} as never));
      toast.success('Client removed.');
    } catch {
      toast.error('Failed to delete client.');
    }
  };

  const deletingCount = deleting ? (linked.get(deleting.id) ?? 0) : 0;
  const addButton = (label: string) => (
    <Button aria-label="Add new client" onClick={() => setEditor({open: true, client: null})}>
      <PlusIcon /> {label}
    </Button>
  );

  return (
    <div className="mx-auto max-w-5xl space-y-6 p-4 md:p-6">
      <header className="flex flex-wrap items-start justify-between gap-3">
        <div className="space-y-1">
          <h1 className="text-2xl font-semibold">Client Management</h1>
          <p className="text-sm text-muted-foreground">
            Manage your electrical contracting client database for faster certificate workflows and easier customer lookup.
            {loading ? null : ` ${plural(clients.length, 'client', 'clients')} ready to browse.`}
          </p>
        </div>
        {addButton('Add New Client')}
      </header>
      {loading ? (
        <p className="text-sm text-muted-foreground">Loading clients...</p>
      ) : clients.length === 0 ? (
        <Card>
          <CardContent className="space-y-3 py-8 text-center">
            <p className="font-medium">No Clients Added Yet</p>
            <p className="text-sm text-muted-foreground">Start building your client directory for faster certificate creation and easier site lookups.</p>
            <Button onClick={() => setEditor({open: true, client: null})}>
              <PlusIcon /> Add Your First Client
            </Button>
          </CardContent>
        </Card>
      ) : (
        <>
          <section className="space-y-2" aria-labelledby="search-clients">
            <h2 id="search-clients" className="font-medium">
              Search &amp; Browse
            </h2>
            <div className="relative">
              <SearchIcon aria-hidden className="absolute top-1/2 left-3 size-4 -translate-y-1/2 text-muted-foreground" />
              <Input
                ref={searchField}
                className="pr-10 pl-9"
                value={search}
                onChange={(event) => {
                  setSearch(event.target.value);
                  setSuggestionsOpen(true);
                }}
                onFocus={() => setSuggestionsOpen(search.trim().length >= QUICK_SUGGESTION_MIN_CHARS)}
                onBlur={() => setSuggestionsOpen(false)}
                onKeyDown={(event) => {
                  if (!showSuggestions) return;
                  if (event.key === 'Escape') {
                    event.preventDefault();
                    setSuggestionsOpen(false);
                  } else if (event.key === 'Enter' && suggestions.length === 1) {
                    event.preventDefault();
                    chooseSuggestion(suggestions[0]!);
                  }
                }}
                aria-autocomplete={narrow ? 'list' : undefined}
                aria-expanded={narrow ? showSuggestions : undefined}
                aria-controls={showSuggestions ? 'client-quick-suggestions' : undefined}
                placeholder="Search by client, address, postcode, email, phone, or reference..."
                aria-label="Search clients by name, address, postcode, phone, email, or reference"
              />
              {search ? (
                <Button
                  variant="ghost"
                  size="icon"
                  className="absolute top-1/2 right-1 size-8 -translate-y-1/2"
                  aria-label="Clear search"
                  onClick={clearSearch}
                >
                  <XIcon />
                </Button>
              ) : null}
              {showSuggestions ? (
                <ul
                  id="client-quick-suggestions"
                  role="listbox"
                  aria-label="Client suggestions"
                  className="absolute inset-x-0 top-full z-20 mt-1 overflow-hidden rounded-md border bg-popover shadow-lg"
                >
                  {suggestions.map((client) => (
                    <li
                      key={client.id}
                      role="option"
                      aria-selected={false}
                      // Keeps the focus in the field, so that its blur does not close the list before the choice.
                      onMouseDown={(event) => event.preventDefault()}
                      onClick={() => chooseSuggestion(client)}
                      className="flex min-h-11 cursor-pointer items-center gap-3 px-3 py-2 hover:bg-muted"
                    >
                      <span
                        aria-hidden
                        className="flex size-8 shrink-0 items-center justify-center rounded-full bg-primary/10 text-xs font-semibold text-primary"
                      >
                        {clientInitials(client.name)}
                      </span>
                      <span className="min-w-0">
                        <span className="block truncate text-sm font-medium">{client.name}</span>
                        <span className="block truncate text-xs text-muted-foreground">{clientSuggestionDetail(client)}</span>
                      </span>
                    </li>
                  ))}
                </ul>
              ) : null}
            </div>
          </section>
          <section className="space-y-3" aria-labelledby="all-clients">
            <h2 id="all-clients" className="font-medium">
              All Clients{' '}
              <span className="text-sm font-normal text-muted-foreground">
                {filtered ? `${found.length} of ${plural(clients.length, 'client', 'clients')}` : plural(clients.length, 'client', 'clients')}
              </span>
            </h2>
            {found.length === 0 ? (
              <Card>
                <CardContent className="space-y-2 py-8 text-center">
                  <p className="font-medium">No matching clients</p>
                  <p className="text-sm text-muted-foreground">Try a different name, address, phone number, email, or contractor reference.</p>
                  <Button variant="outline" onClick={clearSearch}>
                    Clear Search
                  </Button>
                </CardContent>
              </Card>
            ) : (
              <div ref={scroller} className="h-[680px] overflow-y-auto" data-testid="client-list">
                <ul className="relative" style={{height: virtualizer.getTotalSize()}}>
                  {virtualizer.getVirtualItems().map((item) => {
                    const client = found[item.index]!;
                    return (
                      <li
                        key={client.id}
                        ref={virtualizer.measureElement}
                        data-index={item.index}
                        className="absolute inset-x-0 pb-3"
                        style={{transform: `translateY(${item.start}px)`}}
                      >
                        <ClientCard
                          client={client}
                          linked={linked.get(client.id) ?? 0}
                          emailStatus={<ClientEmailStatus summary={emailSummaries.get(client.id)} state={summaryState} />}
                          onHistory={(element) => {
                            opener.current = element;
                            setHistoryClient(client);
                          }}
                          onEdit={() => setEditor({open: true, client})}
                          onDelete={() => setDeleting(client)}
                        />
                      </li>
                    );
                  })}
                </ul>
              </div>
            )}
            {found.length > 4 ? <p className="text-center text-xs text-muted-foreground">Scroll for more</p> : null}
          </section>
        </>
      )}
      <ClientEditorModal
        isOpen={editor.open}
        initialData={editor.client}
        onOpenChange={(open) => setEditor((current) => ({...current, open}))}
        onSave={() => setEditor({open: false, client: null})}
      />
      <AlertDialog open={deleting !== null} onOpenChange={(open) => (open ? null : setDeleting(null))}>
        <AlertDialogContent>
          <AlertDialogHeader>
            <AlertDialogTitle>Delete Client</AlertDialogTitle>
            <AlertDialogDescription asChild>
              {deletingCount > 0 ? (
                <div className="space-y-1">
                  <p className="font-medium text-destructive">Cannot delete this client.</p>
                  <p>
                    {deleting?.name} has {plural(deletingCount, 'associated report', 'associated reports')}. Please delete the reports first before removing
                    this client.
                  </p>
                </div>
              ) : (
                <p>Are you sure you want to delete {deleting?.name}? This action cannot be undone.</p>
              )}
            </AlertDialogDescription>
          </AlertDialogHeader>
          <AlertDialogFooter>
            {deletingCount > 0 ? (
              <AlertDialogCancel>Close</AlertDialogCancel>
            ) : (
              <>
                <AlertDialogCancel>Cancel</AlertDialogCancel>
                <AlertDialogAction haptic className="bg-destructive text-white hover:bg-destructive/90" onClick={() => deleting && void remove(deleting)}>
                  Delete Client
                </AlertDialogAction>
              </>
            )}
          </AlertDialogFooter>
        </AlertDialogContent>
      </AlertDialog>
      <ClientEmailHistoryDrawer client={historyClient} api={api} onClose={() => setHistoryClient(null)} returnFocusRef={opener} />
    </div>
  );
}
