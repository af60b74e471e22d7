import {FilterIcon, LockIcon, SearchIcon, XIcon} from 'lucide-react';
import {useReducedMotion} from 'motion/react';
import {useEffect, useMemo, useRef, useState, type KeyboardEvent} from 'react';
import {useAuth} from '../../auth/AuthProvider.tsx';
import {useNavigate} from '../../platform/router.tsx';
import {LIST_QUERY_OPTIONS, useSyncQuery} from '../../sync/useSyncQuery.ts';
import {namedQueries} from '../../data/queries.ts';
import {Badge} from '../../ui/badge.tsx';
import {Button} from '../../ui/button.tsx';
import {Card, CardContent, CardHeader, CardTitle} from '../../ui/card.tsx';
import {DatePicker} from '../../ui/date-picker.tsx';
import {Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle} from '../../ui/dialog.tsx';
import {Input} from '../../ui/input.tsx';
import {Label} from '../../ui/label.tsx';
import {Select, SelectContent, SelectItem, SelectTrigger, SelectValue} from '../../ui/select.tsx';
import {Sheet, SheetContent, SheetDescription, SheetHeader, SheetTitle} from '../../ui/sheet.tsx';
import {toast} from '../../ui/toast.tsx';
import {NewReportMenu} from '../creation/NewReportMenu.tsx';
import {StartFromTemplateDialog} from '../creation/StartFromTemplateDialog.tsx';
import {SOLAR_ARRAY_TEST_COMING_SOON} from '../creation/comingSoon.tsx';
import {useUnsyncedReports} from '../../sync/useUnsyncedReports.tsx';
import {usePermissions} from '../kit/usePermissions.tsx';
import {
  EMPTY_FILTERS,
  activeFilterCount,
  badgeLabel,
  buildCertificateRows,
  quickResults,
  visibleRows,
  type AssessmentFilter,
  type CertificateListFilters,
  type CertificateListRow,
  type LockState,
  type SortKey,
} from './certificateList.ts';
import {CertificatesTable} from './CertificatesTable.tsx';
import {DeleteCertificateDialog} from './DeleteCertificateDialog.tsx';
import {useCertificateActions} from './useCertificateActions.tsx';
import {useCertificateFilters} from './useCertificateFilters.tsx';
import {useListDeletion} from './useListDeletion.ts';
import {useListTransition} from './useListTransition.ts';

export const SEARCH_DEBOUNCE_MS = 300;
export const ARCHIVE_CARD_ID = 'certificates-archive-card';
const NO_COMPANY = 'no-company';
const ALL = '__all__';

/** The types the advanced filter offers, in its order. */
export const FILTER_TYPES = [
  'EICR',
  'Minor Works',
  'EV Charger',
  'EIC',
  'Fire Alarm',
  'Danger Notice',
  'PAT Testing',
  'Emergency Lighting Logbook',
  'Solar Array Test',
  'Ventilation Test',
] as const;

const ASSESSMENT_LABELS: Record<AssessmentFilter, string> = {
  satisfactory: 'Satisfactory',
  unsatisfactory: 'Unsatisfactory',
  investigation: 'Investigation',
};

function countText(shown: number, all: number, filtered: boolean): string {
  if (filtered) return `${shown} of ${all} certificates`;
  return `${all} ${all === 1 ? 'certificate' : 'certificates'}`;
}

/** Whether the list section is in view; where no observer exists it counts as in view. */
function useInView(id: string): boolean {
  const [inView, setInView] = useState(true);
  useEffect(() => {
    const element = document.getElementById(id);
    if (!element || typeof IntersectionObserver === 'undefined') return;
    const observer = new IntersectionObserver(
      (entries) => {
        for (const entry of entries) setInView(entry.isIntersecting);
      },
      {threshold: 0.1},
    );
    observer.observe(element);
    return () => observer.disconnect();
  }, [id]);
  return inView;
}

function OptionSelect({
  label,
  value,
  onChange,
  options,
  allLabel,
  id,
}: {
  label: string;
  value: string | undefined;
  onChange: (value: string | undefined) => void;
  options: ReadonlyArray<{value: string; label: string}>;
  allLabel: string;
  id: string;
}) {
  return (
    <div className="space-y-1.5">
      <Label htmlFor={id}>{label}</Label>
      <Select value={value ?? ALL} onValueChange={(v) => onChange(v === ALL ? undefined : v)}>
        <SelectTrigger id={id} className="w-full" aria-label={label}>
          <SelectValue />
        </SelectTrigger>
        <SelectContent>
          <SelectItem value={ALL}>{allLabel}</SelectItem>
          {options.map((o) => (
            <SelectItem key={o.value} value={o.value}>
              {o.label}
            </SelectItem>
          ))}
        </SelectContent>
      </Select>
    </div>
  );
}

function ComingSoon({title, text, onClose}: {title: string; text: string; onClose: () => void}) {
  return (
    <Dialog open onOpenChange={(open) => !open && onClose()}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>{title}</DialogTitle>
          <DialogDescription>{text}</DialogDescription>
        </DialogHeader>
        <DialogFooter>
          <Button onClick={onClose}>OK</Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

const COMING_SOON = {
  solar: SOLAR_ARRAY_TEST_COMING_SOON,
  lighting: {
    title: 'Emergency Lighting Installation — Coming Soon',
    text: 'The Emergency Lighting Installation certificate is currently in development. It will be available shortly.',
  },
} as const;

/** "/certificates": every certificate of the company and this device's unsynced reports. */
export function CertificatesPage() {
  const {user} = useAuth();
  const {can} = usePermissions();
  const navigate = useNavigate();
  const companyId = user?.companyId || NO_COMPANY;

  const [summaries, summaryStatus] = useSyncQuery(namedQueries.report_summaries_8e1e66b3({p0: companyId}), LIST_QUERY_OPTIONS);
  const [columns] = useSyncQuery(namedQueries.kanban_columns_19a91844({p0: companyId}), LIST_QUERY_OPTIONS);
  const [users] = useSyncQuery(namedQueries.user_87f75eb0({p0: companyId}), LIST_QUERY_OPTIONS);
  const [clients] = useSyncQuery(namedQueries.client_217acb73(), LIST_QUERY_OPTIONS);
  const localReports = useUnsyncedReports();

  const rows = useMemo(() => buildCertificateRows({summaries, localReports, columns, users, clients}), [summaries, localReports, columns, users, clients]);

  const {filters, setFilters} = useCertificateFilters({companyId: user?.companyId, userId: user?.id});
  const [sortKey, setSortKey] = useState<SortKey>('createdAt');
  const [rawTerm, setRawTerm] = useState(filters.searchTerm);
  const pushedTerm = useRef(filters.searchTerm);

  // The typed term reaches the filters (and the address) 300 ms after the last key.
  useEffect(() => {
    if (rawTerm === pushedTerm.current) return;
    const timer = setTimeout(() => {
      pushedTerm.current = rawTerm;
      setFilters({searchTerm: rawTerm});
    }, SEARCH_DEBOUNCE_MS);
    return () => clearTimeout(timer);
  }, [rawTerm, setFilters]);
  // An address that changes under the page (history, another link) brings its own term.
  useEffect(() => {
    if (filters.searchTerm !== pushedTerm.current) {
      pushedTerm.current = filters.searchTerm;
      setRawTerm(filters.searchTerm);
    }
  }, [filters.searchTerm]);

  const visible = useMemo(() => visibleRows(rows, filters, sortKey), [rows, filters, sortKey]);
  const listInView = useInView(ARCHIVE_CARD_ID);
  const [quickOpen, setQuickOpen] = useState(true);
  const quick = useMemo(() => (quickOpen ? quickResults(rows, rawTerm, listInView) : []), [rows, rawTerm, listInView, quickOpen]);

  const actions = useCertificateActions();
  const reducedMotion = useReducedMotion() ?? false;
  const presentIds = useMemo(() => new Set(rows.map((r) => r.id)), [rows]);
  const deletion = useListDeletion(presentIds, reducedMotion);
  const [deleteTarget, setDeleteTarget] = useState<CertificateListRow | null>(null);

  const [advancedOpen, setAdvancedOpen] = useState(false);
  const [templateOpen, setTemplateOpen] = useState(false);
  const [comingSoon, setComingSoon] = useState<keyof typeof COMING_SOON | null>(null);

  const loading = rows.length === 0 && localReports.length === 0 && summaryStatus.type !== 'complete';
  const listKey = useMemo(() => JSON.stringify([filters, sortKey]), [filters, sortKey]);
  const transition = useListTransition(listKey, !loading, reducedMotion);
  const active = activeFilterCount({...filters, searchTerm: rawTerm});
  const filtered = activeFilterCount(filters) > 0;
  const count = countText(visible.length, rows.length, filtered);

  const update = (change: Partial<CertificateListFilters>) => setFilters(change);
  const clearAll = () => {
    pushedTerm.current = '';
    setRawTerm('');
    setFilters(() => ({...EMPTY_FILTERS, createdDate: {}}));
  };

  const confirmDelete = (row: CertificateListRow) => {
    setDeleteTarget(null);
    const id = toast.loading(`Deleting ${row.type} certificate...`);
    deletion
      .deleteWithAnimation(row.id, () => actions.remove(row))
      .then(
        () => toast.success('Certificate deleted successfully!', {id}),
        (error: unknown) => toast.error('Failed to delete certificate.', {id, description: error instanceof Error ? error.message : String(error)}),
      );
  };

  const openQuick = (row: CertificateListRow) => {
    setQuickOpen(false);
    actions.open(row);
  };
  const onSearchKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Escape') setQuickOpen(false);
    if (event.key === 'Enter' && quick.length === 1) openQuick(quick[0]!);
  };

  const statusName = (id: string) => (id === 'uncategorized' ? 'Uncategorized' : (columns.find((c) => c.id === id)?.title ?? id));
  const chips: string[] = [];
  if (filters.searchTerm.trim()) chips.push(`Search: "${filters.searchTerm}"`);
  if (filters.statusId) chips.push(`Status: ${statusName(filters.statusId)}`);
  if (filters.assigneeId) chips.push(`Assignee: ${users.find((u) => u.id === filters.assigneeId)?.name ?? filters.assigneeId}`);
  if (filters.clientId) chips.push(`Client: ${clients.find((c) => c.id === filters.clientId)?.name ?? filters.clientId}`);
  if (filters.lockState) chips.push(`Lock: ${filters.lockState === 'locked' ? 'Locked' : 'Unlocked'}`);
  if (filters.assessment) chips.push(`Assessment: ${ASSESSMENT_LABELS[filters.assessment]}`);
  if (filters.certType) chips.push(`Type: ${filters.certType}`);

  return (
    <div className="space-y-6 py-6" data-testid="certificates-page">
      <header className="flex flex-wrap items-start justify-between gap-4">
        <div>
          <h1 className="text-2xl font-semibold tracking-tight">Certificates</h1>
          <p className="text-muted-foreground">Browse, search and manage all your electrical certificates in one place.</p>
          <p className="mt-1 text-sm text-muted-foreground" data-testid="certificates-count">
            {loading ? 'Loading certificates...' : count}
          </p>
        </div>
        {can('create_certificate') ? (
          <NewReportMenu
            onNewEicr={() => navigate('/eicr/new/step/1')}
            onNewMinorWorks={() => navigate('/minor-works/new')}
            onNewEIC={() => navigate('/eic/new')}
            onNewCOC={() => navigate('/coc/new')}
            onNewFireAlarm={() => navigate('/fire-alarm/new')}
            onNewPATTesting={() => navigate('/pat-testing/new')}
            onNewDangerNotice={() => navigate('/danger-notice/new')}
            onNewEVCharger={() => navigate('/ev-charger/new')}
            onNewVentilationTest={() => navigate('/ventilation-test/new')}
            onNewELTest={() => navigate('/el-test/new')}
            onNewSolarArrayTest={() => setComingSoon('solar')}
            onNewELInstall={() => setComingSoon('lighting')}
            onStartFromTemplate={() => setTemplateOpen(true)}
            eicEnabled
            cocEnabled
            minorWorksEnabled
            dangerNoticeEnabled
            emergencyLightTestEnabled
            fireAlarmEnabled
            evChargerEnabled
            patTestingEnabled
            ventilationTestEnabled
          />
        ) : null}
      </header>

      <Card variant="plain" data-testid="certificates-filter-card">
        <div className="flex items-center gap-2">
          <h2 className="font-semibold">Search &amp; Filter</h2>
          {active > 0 ? <Badge variant="secondary">{active} active</Badge> : null}
        </div>
        <div className="flex flex-wrap items-end gap-3">
          <div className="relative min-w-[18rem] flex-1">
            <Label htmlFor="certificates-search" className="sr-only">
              Search certificates
            </Label>
            <SearchIcon className="pointer-events-none absolute top-2.5 left-2.5 size-4 text-muted-foreground" />
            <Input
              id="certificates-search"
              aria-label="Search certificates"
              className="pr-9 pl-8"
              placeholder="Address, postcode, client, email, serial number, engineer or certificate type..."
              value={rawTerm}
              onChange={(event) => {
                setRawTerm(event.target.value);
                setQuickOpen(true);
              }}
              onKeyDown={onSearchKey}
            />
            {rawTerm ? (
              <button
                type="button"
                aria-label="Clear search"
                className="absolute top-2 right-2 rounded p-0.5 text-muted-foreground hover:text-foreground"
                onClick={() => setRawTerm('')}
              >
                <XIcon className="size-4" />
              </button>
            ) : null}
            {quick.length > 0 ? (
              <ul
                role="listbox"
                aria-label="Quick results"
                data-testid="quick-results"
                className="absolute inset-x-0 top-full z-20 mt-1 rounded-md border bg-popover p-1 shadow-md"
              >
                {quick.map((row) => (
                  <li key={row.id} role="option" aria-selected={false}>
                    <button
                      type="button"
                      className="flex w-full items-center gap-2 rounded px-2 py-1.5 text-left text-sm hover:bg-accent"
                      onClick={() => openQuick(row)}
                    >
                      <Badge variant="outline">{badgeLabel(row.type)}</Badge>
                      <span className="flex-1 truncate">{row.siteAddress || 'No address'}</span>
                      <span className="text-muted-foreground">
                        {row.clientName}
                        {row.serialNumber ? ` • ${row.serialNumber}` : ''}
                      </span>
                      {row.isLocked ? <LockIcon className="size-3.5" aria-label="Locked" /> : null}
                    </button>
                  </li>
                ))}
              </ul>
            ) : null}
          </div>
          <div className="w-52">
            <OptionSelect
              id="certificates-status"
              label="Status"
              value={filters.statusId}
              onChange={(statusId) => update({statusId})}
              allLabel="All Statuses"
              options={[...columns.map((c) => ({value: c.id, label: c.title})), {value: 'uncategorized', label: 'Uncategorized'}]}
            />
          </div>
          <Button variant="outline" onClick={() => setAdvancedOpen(true)}>
            <FilterIcon /> More Filters
          </Button>
          <Button variant="ghost" aria-label="Clear all filters" onClick={clearAll}>
            Clear All
          </Button>
        </div>
        {chips.length > 0 ? (
          <div className="flex flex-wrap items-center gap-2 text-sm" data-testid="active-filters">
            <span className="text-muted-foreground">Active filters:</span>
            {chips.map((chip) => (
              <Badge key={chip} variant="secondary">
                {chip}
              </Badge>
            ))}
          </div>
        ) : active === 0 ? (
          <p className="text-sm text-muted-foreground">No filters active</p>
        ) : null}
      </Card>

      <Card variant="plain" id={ARCHIVE_CARD_ID}>
        <CardHeader className="px-0">
          <CardTitle>All Certificates</CardTitle>
          <p className="text-sm text-muted-foreground">{loading ? 'Loading certificates...' : count}</p>
        </CardHeader>
        <CardContent className="px-0">
          <CertificatesTable
            rows={visible}
            loading={loading}
            actions={actions}
            phases={deletion.phases}
            onDelete={setDeleteTarget}
            listMotion={transition.motion}
            generation={transition.generation}
            reducedMotion={reducedMotion}
          />
        </CardContent>
      </Card>

      <Sheet open={advancedOpen} onOpenChange={setAdvancedOpen}>
        <SheetContent side="right">
          <SheetHeader>
            <SheetTitle>Advanced Filters</SheetTitle>
            <SheetDescription className="sr-only">Narrow the list by assignee, client, type, date, lock and assessment.</SheetDescription>
          </SheetHeader>
          <div className="space-y-4 overflow-y-auto px-4 pb-6">
            <OptionSelect
              id="filter-assignee"
              label="Assignee"
              value={filters.assigneeId}
              onChange={(assigneeId) => update({assigneeId})}
              allLabel="All"
              options={users.map((u) => ({value: u.id, label: u.name || u.id}))}
            />
            <OptionSelect
              id="filter-client"
              label="Client"
              value={filters.clientId}
              onChange={(clientId) => update({clientId})}
              allLabel="All"
              options={clients.map((c) => ({value: c.id, label: c.name || c.id}))}
            />
            <OptionSelect
              id="filter-type"
              label="Certificate Type"
              value={filters.certType}
              onChange={(certType) => update({certType})}
              allLabel="All Types"
              options={FILTER_TYPES.map((t) => ({value: t, label: t}))}
            />
            <div className="space-y-1.5">
              <Label htmlFor="filter-sort">Sort By</Label>
              <Select value={sortKey} onValueChange={(v) => setSortKey(v as SortKey)}>
                <SelectTrigger id="filter-sort" className="w-full" aria-label="Sort By">
                  <SelectValue />
                </SelectTrigger>
                <SelectContent>
                  <SelectItem value="createdAt">Date Created</SelectItem>
                  <SelectItem value="updatedAt">Last Edited</SelectItem>
                </SelectContent>
              </Select>
            </div>
            <div className="space-y-1.5">
              <Label htmlFor="filter-from">Date Created (From)</Label>
              <DatePicker
                id="filter-from"
                placeholder="Pick a date"
                value={filters.createdDate.from ?? ''}
                onChange={(from) => update({createdDate: {...filters.createdDate, from: from || undefined}})}
              />
            </div>
            <div className="space-y-1.5">
              <Label htmlFor="filter-to">Date Created (To)</Label>
              <DatePicker
                id="filter-to"
                placeholder="Pick a date"
                value={filters.createdDate.to ?? ''}
                onChange={(to) => update({createdDate: {...filters.createdDate, to: to || undefined}})}
              />
            </div>
            <OptionSelect
              id="filter-lock"
              label="Lock State"
              value={filters.lockState}
              onChange={(v) => update({lockState: v as LockState | undefined})}
              allLabel="All"
              options={[
                {value: 'locked', label: 'Locked'},
                {value: 'unlocked', label: 'Unlocked'},
              ]}
            />
            <OptionSelect
              id="filter-assessment"
              label="Assessment"
              value={filters.assessment}
              onChange={(v) => update({assessment: v as AssessmentFilter | undefined})}
              allLabel="All"
              options={(Object.keys(ASSESSMENT_LABELS) as AssessmentFilter[]).map((a) => ({value: a, label: ASSESSMENT_LABELS[a]}))}
            />
            <Button variant="outline" className="w-full" aria-label="Close filters" onClick={() => setAdvancedOpen(false)}>
              Close filters
            </Button>
          </div>
        </SheetContent>
      </Sheet>

      <DeleteCertificateDialog
        row={deleteTarget}
        onOpenChange={(open) => !open && setDeleteTarget(null)}
        onConfirm={confirmDelete}
        deleting={deletion.isDeleting}
      />
      <StartFromTemplateDialog isOpen={templateOpen} onOpenChange={setTemplateOpen} />
      {comingSoon ? <ComingSoon {...COMING_SOON[comingSoon]} onClose={() => setComingSoon(null)} /> : null}
    </div>
  );
}

export default CertificatesPage;
