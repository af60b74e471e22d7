import {CheckIcon} from 'lucide-react';
import {useEffect, useId, useMemo, useRef, useState, type CSSProperties, type KeyboardEvent} from 'react';
import {useAuth} from '../../auth/AuthProvider.tsx';
import {LIST_QUERY_OPTIONS, useSyncQuery} from '../../sync/useSyncQuery.ts';
import {namedQueries} from '../../data/queries.ts';
import {Badge} from '../../ui/badge.tsx';
import {cn} from '../../ui/cn.ts';
import {Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle} from '../../ui/dialog.tsx';
import {Input} from '../../ui/input.tsx';
import {
  ASSOCIATED_LIST_HEIGHT,
  ASSOCIATED_ROW_HEIGHT,
  associatedKeyMove,
  buildAssociatedCertificates,
  filterAssociatedCertificates,
  formatAssociatedDate,
  type AssociatedCertificate,
} from './associatedCertificates.ts';

const BADGE: Record<string, string> = {
  EICR: 'border-blue-300 bg-blue-100 text-blue-800',
  EIC: 'border-emerald-300 bg-emerald-100 text-emerald-800',
  MW: 'border-amber-300 bg-amber-100 text-amber-800',
};
const OVERSCAN_ROWS = 4;

export interface AssociatedCertificateOptionProps {
  id: string;
  cert: AssociatedCertificate;
  clientName: string | undefined;
  selected: boolean;
  position: number;
  total: number;
  onActivate: () => void;
  onSelect: () => void;
  style: CSSProperties;
}

export function AssociatedCertificateOption({id, cert, clientName, selected, position, total, onActivate, onSelect, style}: AssociatedCertificateOptionProps) {
  return (
    <div
      id={id}
      role="option"
      aria-selected={selected}
      aria-posinset={position}
      aria-setsize={total}
      tabIndex={-1}
      style={style}
      className={cn('flex cursor-pointer items-start gap-2 rounded-md px-3 py-2', selected && 'bg-accent')}
      onPointerMove={onActivate}
      onMouseDown={(e) => e.preventDefault()}
      onClick={onSelect}
    >
      <CheckIcon aria-hidden className={cn('mt-1 size-4', selected ? 'opacity-100' : 'opacity-0')} />
      <div className="grid min-w-0 flex-1 gap-0.5 text-sm">
        <span className="flex items-center gap-2 font-medium">
          {cert.formattedSerial}
          <Badge variant="outline" className={BADGE[cert.type]}>
            {cert.type}
          </Badge>
        </span>
        <span className="flex justify-between gap-2 text-muted-foreground">
          <span className="truncate">{cert.siteAddress}</span>
          <span className="shrink-0">{formatAssociatedDate(cert.updatedAt ?? cert.createdAt)}</span>
        </span>
        <span className="text-muted-foreground">{clientName || 'Unknown'}</span>
      </div>
    </div>
  );
}

export interface AssociatedCertificatePickerProps {
  isOpen: boolean;
  onOpenChange: (open: boolean) => void;
  onSelect: (formattedSerial: string) => void;
}

/** Picks an issued EIC, EICR or Minor Works certificate and answers its printed number. */
export function AssociatedCertificatePicker({isOpen, onOpenChange, onSelect}: AssociatedCertificatePickerProps) {
  const {user} = useAuth();
  const companyId = user?.companyId ?? 'no-company';
  const [summaries, status] = useSyncQuery(isOpen ? namedQueries.report_summaries_8e1e66b3({p0: companyId}) : null, LIST_QUERY_OPTIONS);
  const [clients] = useSyncQuery(isOpen ? namedQueries.client_25fbf3be() : null, LIST_QUERY_OPTIONS);
  const [query, setQuery] = useState('');
  const [activeId, setActiveId] = useState<string | null>(null);
  const [scrollTop, setScrollTop] = useState(0);
  const listRef = useRef<HTMLDivElement | null>(null);
  const listId = useId();
  const returnFocus = useRef<HTMLElement | null>(null);

  useEffect(() => {
    if (!isOpen) return;
    returnFocus.current = document.activeElement as HTMLElement | null;
    setQuery('');
    setActiveId(null);
    setScrollTop(0);
  }, [isOpen, companyId]);

  const all = useMemo(() => buildAssociatedCertificates((summaries ?? []) as unknown as Record<string, unknown>[]), [summaries]);
  const clientNames = useMemo(
    () => new Map(((clients ?? []) as unknown as Array<{id: string; name?: string | null}>).map((c) => [c.id, c.name ?? ''])),
    [clients],
  );
  const entries = useMemo(() => filterAssociatedCertificates(all, query, clientNames), [all, query, clientNames]);
  const loading = (summaries ?? []).length === 0 && status.type !== 'complete';
  const activeIndex = Math.max(
    0,
    entries.findIndex((e) => e.id === activeId),
  );
  const active = entries[activeIndex];
  const optionId = (entry: AssociatedCertificate) => `${listId}-${entry.id}`;

  const choose = (entry: AssociatedCertificate) => {
    onSelect(entry.formattedSerial);
    onOpenChange(false);
  };

  const scrollToIndex = (index: number) => {
    const list = listRef.current;
    if (!list) return;
    const top = index * ASSOCIATED_ROW_HEIGHT;
    if (top < list.scrollTop) list.scrollTop = top;
    else if (top + ASSOCIATED_ROW_HEIGHT > list.scrollTop + list.clientHeight) list.scrollTop = top + ASSOCIATED_ROW_HEIGHT - list.clientHeight;
    setScrollTop(list.scrollTop);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    const move = associatedKeyMove(
      {key: event.key, ctrlKey: event.ctrlKey, altKey: event.altKey, metaKey: event.metaKey, isComposing: event.nativeEvent.isComposing},
      activeIndex,
      entries.length,
    );
    if (move === null) return;
    event.preventDefault();
    if (move === 'choose') {
      if (active) choose(active);
      return;
    }
    setActiveId(entries[move]!.id);
    scrollToIndex(move);
  };

  const height = Math.min(ASSOCIATED_LIST_HEIGHT, entries.length * ASSOCIATED_ROW_HEIGHT + 8);
  const first = Math.max(0, Math.floor(scrollTop / ASSOCIATED_ROW_HEIGHT) - OVERSCAN_ROWS);
  const last = Math.min(entries.length - 1, Math.ceil((scrollTop + ASSOCIATED_LIST_HEIGHT) / ASSOCIATED_ROW_HEIGHT) + OVERSCAN_ROWS);
  const rendered = new Set<number>();
  for (let i = first; i <= last; i++) rendered.add(i);
  if (entries.length > 0) rendered.add(activeIndex);

  return (
    <Dialog open={isOpen} onOpenChange={onOpenChange}>
      <DialogContent
        className="sm:max-w-xl"
        onCloseAutoFocus={(e) => {
          if (returnFocus.current?.isConnected) {
            e.preventDefault();
            returnFocus.current.focus();
          }
        }}
      >
        <DialogHeader>
          <DialogTitle>Select Associated Certificate</DialogTitle>
          <DialogDescription>
            Only <em>locked</em> (issued) EIC, EICR, and Minor Works certificates are shown.
          </DialogDescription>
        </DialogHeader>
        <Input
          role="combobox"
          aria-label="Search certificates"
          aria-autocomplete="list"
          aria-expanded
          aria-controls={listId}
          aria-activedescendant={active ? optionId(active) : undefined}
          placeholder="Search by serial, address, or client..."
          value={query}
          onChange={(e) => {
            setQuery(e.target.value);
            setActiveId(null);
            if (listRef.current) listRef.current.scrollTop = 0;
            setScrollTop(0);
          }}
          onKeyDown={onKeyDown}
        />
        <div
          ref={listRef}
          id={listId}
          role="listbox"
          aria-label="Associated certificates"
          aria-busy={loading}
          className="relative overflow-y-auto"
          style={{height: entries.length > 0 ? height : undefined}}
          onScroll={(e) => setScrollTop(e.currentTarget.scrollTop)}
        >
          {entries.length === 0 ? (
            <div className="py-8 text-center text-sm text-muted-foreground">
              {loading ? (
                'Loading certificates...'
              ) : query.trim() ? (
                'No matching certificates found.'
              ) : (
                <>
                  <p>No locked certificates available.</p>
                  <p>Lock a certificate to make it appear here.</p>
                </>
              )}
            </div>
          ) : (
            <div style={{height: entries.length * ASSOCIATED_ROW_HEIGHT, position: 'relative'}}>
              {[...rendered]
                .sort((a, b) => a - b)
                .map((index) => {
                  const entry = entries[index]!;
                  return (
                    <AssociatedCertificateOption
                      key={entry.id}
                      id={optionId(entry)}
                      cert={entry}
                      clientName={clientNames.get(entry.clientId)}
                      selected={index === activeIndex}
                      position={index + 1}
                      total={entries.length}
                      onActivate={() => setActiveId(entry.id)}
                      onSelect={() => choose(entry)}
                      style={{position: 'absolute', top: index * ASSOCIATED_ROW_HEIGHT, left: 0, right: 0, height: ASSOCIATED_ROW_HEIGHT}}
                    />
                  );
                })}
            </div>
          )}
        </div>
        <p className="text-xs text-muted-foreground" role="status">
          {loading ? 'Loading certificates...' : `${entries.length} ${entries.length === 1 ? 'certificate' : 'certificates'} found`}
        </p>
      </DialogContent>
    </Dialog>
  );
}
