import {useDeferredValue, useEffect, useMemo, useState} from 'react';
import {LIST_QUERY_OPTIONS, useSyncQuery, type SyncQueryStatusType} from '../../sync/useSyncQuery.ts';
import {useIsOnline} from '../../platform/networkState.ts';
import {useAuth} from '../../auth/AuthProvider.tsx';
import {namedQueries} from '../../data/queries.ts';
import {Button} from '../../ui/button.tsx';
import {Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle} from '../../ui/dialog.tsx';
import {Input} from '../../ui/input.tsx';
import {OBSERVATION_TEMPLATE_FIELD_PATH} from '../../domain/snippetFields.ts';
import {indexObservationTemplates, parseObservationTemplate, searchObservationTemplates, type ObservationTemplate} from '../../domain/snippetCatalogue.ts';
import {ClassificationFilter, ObservationCodeBadge} from './ObservationCodeBadge.tsx';
import {libraryCountLine, OBSERVATION_LIBRARY_PAGE_SIZE, type ClassificationFilterValue} from './observationCodes.ts';

export interface ObservationLibraryDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  onSelect: (template: ObservationTemplate) => void;
}

/**
 * Why a library without templates is empty: it never reached this device ("missing", the
 * user must connect once), it is still arriving ("loading"), or the server answered that the
 * company has none ("none"). Only the first is a matter of connecting.
 */
export type LibraryEmptyState = 'missing' | 'loading' | 'none';

/** The empty state for a sync answer of this type while the device is or is not online. */
export function libraryEmptyState(answer: SyncQueryStatusType, online: boolean): LibraryEmptyState {
  if (answer === 'complete' || answer === 'cached') return 'none';
  return answer === 'unknown' && online ? 'loading' : 'missing';
}

/** The search, filter and paged results of the library; the dialog resets it by remounting. */
export function ObservationLibraryList({
  templates,
  onSelect,
  emptyState = 'missing',
}: {
  templates: readonly ObservationTemplate[];
  onSelect: (t: ObservationTemplate) => void;
  emptyState?: LibraryEmptyState;
}) {
  const [query, setQuery] = useState('');
  const [filter, setFilter] = useState<ClassificationFilterValue>('all');
  const [limit, setLimit] = useState(OBSERVATION_LIBRARY_PAGE_SIZE);
  const deferredQuery = useDeferredValue(query);
  const indexed = useMemo(() => indexObservationTemplates(templates), [templates]);
  const results = useMemo(() => searchObservationTemplates(indexed, deferredQuery, filter), [indexed, deferredQuery, filter]);
  useEffect(() => setLimit(OBSERVATION_LIBRARY_PAGE_SIZE), [deferredQuery, filter]);
  const shown = results.slice(0, limit);

  return (
    <div className="flex min-h-0 flex-col gap-3">
      <Input
        type="search"
        value={query}
        onChange={(e) => setQuery(e.target.value)}
        placeholder="Search observations, sections or regulations..."
        aria-label="Search observations"
      />
      <ClassificationFilter value={filter} onChange={setFilter} />
      <div className="flex items-center justify-between text-xs text-muted-foreground">
        <span data-testid="library-count">{libraryCountLine(shown.length, results.length)}</span>
        <span>Click an observation to use it</span>
      </div>
      <div className="-mx-1 flex max-h-[55vh] flex-col gap-2 overflow-y-auto px-1">
        {results.length === 0 ? (
          templates.length > 0 ? (
            <div className="rounded-md border border-dashed p-6 text-center">
              <p className="font-medium">No matching observations</p>
              <p className="text-sm text-muted-foreground">Try a different term or classification.</p>
            </div>
          ) : emptyState === 'loading' ? (
            <div className="rounded-md border border-dashed p-6 text-center" aria-busy="true">
              <p className="text-sm text-muted-foreground">Loading observation library…</p>
            </div>
          ) : emptyState === 'none' ? (
            <div className="rounded-md border border-dashed p-6 text-center">
              <p className="font-medium">No observation templates</p>
              <p className="text-sm text-muted-foreground">This company’s observation library has no templates yet.</p>
            </div>
          ) : (
            <div className="rounded-md border border-dashed p-6 text-center">
              <p className="font-medium">Observation library unavailable</p>
              <p className="text-sm text-muted-foreground">Connect once to download this company’s observation library for offline use.</p>
            </div>
          )
        ) : (
          shown.map((t) => (
            <button
              key={t.snippetId || t.sourceKey}
              data-template={t.snippetId || t.sourceKey}
              type="button"
              className="flex flex-col items-start gap-1 rounded-md border p-3 text-left hover:bg-accent focus-visible:ring-2 focus-visible:ring-ring"
              onClick={() => onSelect(t)}
            >
              <span className="flex items-center gap-2">
                <ObservationCodeBadge code={t.code} />
                <span className="text-xs text-muted-foreground">{`${t.sectionCode} · ${t.sectionTitle}`}</span>
              </span>
              <span className="whitespace-pre-line text-sm">{t.observationText}</span>
              {t.regulationReferences.length > 0 ? (
                <span className="text-xs text-muted-foreground">{`Regulations: ${t.regulationReferences.join(', ')}`}</span>
              ) : null}
            </button>
          ))
        )}
        {shown.length < results.length ? (
          <Button type="button" variant="outline" onClick={() => setLimit((n) => n + OBSERVATION_LIBRARY_PAGE_SIZE)}>
            Show more observations
          </Button>
        ) : null}
      </div>
    </div>
  );
}

const NO_OWNER = '';

/** The list of an open library; only an open one follows the network state. */
function OpenLibraryList({
  answer,
  ...rest
}: {
  templates: readonly ObservationTemplate[];
  answer: SyncQueryStatusType;
  onSelect: (t: ObservationTemplate) => void;
}) {
  const online = useIsOnline();
  return <ObservationLibraryList {...rest} emptyState={libraryEmptyState(answer, online)} />;
}

/** The company's curated observation templates; choosing one hands it to the caller and closes. */
export function ObservationLibraryDialog({open, onOpenChange, onSelect}: ObservationLibraryDialogProps) {
  const {user} = useAuth();
  const owner = user?.companyId || user?.id || NO_OWNER;
  const enabled = open && owner !== NO_OWNER;
  const [rows, answer] = useSyncQuery(namedQueries.snippets_d837e229({p0: owner, p1: 'EICR', p2: OBSERVATION_TEMPLATE_FIELD_PATH}), {
    ...LIST_QUERY_OPTIONS,
    enabled,
  });
  const templates = useMemo(
    () =>
      ((rows ?? []) as unknown as Parameters<typeof parseObservationTemplate>[0][])
        .map(parseObservationTemplate)
        .filter((t): t is ObservationTemplate => t !== null),
    [rows],
  );
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent className="sm:max-w-2xl">
        <DialogHeader>
          <DialogTitle>Observation Library</DialogTitle>
          <DialogDescription>Choose a prepared EICR observation to fill the comment and classification.</DialogDescription>
        </DialogHeader>
        {open ? (
          <OpenLibraryList
            templates={templates}
            answer={answer.type}
            onSelect={(t) => {
              onSelect(t);
              onOpenChange(false);
            }}
          />
        ) : null}
      </DialogContent>
    </Dialog>
  );
}
