import {FileStackIcon, Loader2Icon, MoreVerticalIcon} from 'lucide-react';
import {useEffect, useMemo, useState} from 'react';
import {useAuth} from '../../auth/AuthProvider.tsx';
import {useOptionalSyncClient} from '../../sync/SyncProvider.tsx';
import {LIST_QUERY_OPTIONS, useSyncQuery} from '../../sync/useSyncQuery.ts';
import {namedQueries} from '../../data/queries.ts';
import {OFFLINE_MUTATION_QUEUE_UPDATED_EVENT, getOwnedOfflineQueue, type JournalSyncClient, type OfflineMutation} from '../../offline/journal.ts';
import {
  AlertDialog,
  AlertDialogCancel,
  AlertDialogContent,
  AlertDialogDescription,
  AlertDialogFooter,
  AlertDialogHeader,
  AlertDialogTitle,
} from '../../ui/alert-dialog.tsx';
import {Badge} from '../../ui/badge.tsx';
import {Button} from '../../ui/button.tsx';
import {Card, CardContent, CardHeader, CardTitle} from '../../ui/card.tsx';
import {Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle} from '../../ui/dialog.tsx';
import {DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuSeparator, DropdownMenuTrigger} from '../../ui/dropdown-menu.tsx';
import {playToastHaptic} from '../../ui/haptics.ts';
import {Input} from '../../ui/input.tsx';
import {Label} from '../../ui/label.tsx';
import {Select, SelectContent, SelectItem, SelectTrigger, SelectValue} from '../../ui/select.tsx';
import {toast} from '../../ui/toast.tsx';
import {
  TEMPLATE_BUILDING_TYPE_OPTIONS,
  TEMPLATE_OUTCOME_OPTIONS,
  buildingTypeLabel,
  outcomeTypeLabel,
  templateTypeBadgeClass,
  templateTypeLabel,
  type ReportTemplate,
} from '../core/reportTemplates.ts';
import {deleteReportTemplate, updateReportTemplate} from '../core/templateWrites.ts';
import {ALL, NO_FILTERS, filterTemplates, hasSetFilter, type TemplateFilterState} from '../creation/templateFilters.ts';

/** The page's type filter: emergency lighting and EV charger templates show under "All Types" only. */
const PAGE_TYPE_FILTERS = [
  {value: 'EICR', label: 'EICR'},
  {value: 'EIC', label: 'EIC'},
  {value: 'MW', label: 'Minor Works'},
  {value: 'FA', label: 'Fire Alarm'},
  {value: 'VTC', label: 'Ventilation Test'},
] as const;
const NONE = 'none';

function FilterSelect({
  label,
  value,
  onChange,
  allLabel,
  options,
}: {
  label: string;
  value: string;
  onChange: (v: string) => void;
  allLabel: string;
  options: ReadonlyArray<{value: string; label: string}>;
}) {
  return (
    <Select value={value} onValueChange={onChange}>
      <SelectTrigger aria-label={label} className="w-full sm:w-44">
        <SelectValue placeholder={label} />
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
  );
}

function EditTemplateDialog({template, onClose, client}: {template: ReportTemplate; onClose: () => void; client: JournalSyncClient | null}) {
  const [name, setName] = useState(template.name ?? '');
  const [building, setBuilding] = useState<string>(template.buildingType ?? NONE);
  const [outcome, setOutcome] = useState<string>(template.outcomeType ?? NONE);
  const [saving, setSaving] = useState(false);
  const save = async () => {
    if (!client || !name.trim()) return;
    setSaving(true);
    try {
      await updateReportTemplate(client, template.id, {
        name: name.trim(),
        buildingType: (building === NONE ? null : building) as ReportTemplate['buildingType'],
        outcomeType: (outcome === NONE ? null : outcome) as ReportTemplate['outcomeType'],
      });
      toast.success('Template updated');
      onClose();
    } catch (error) {
      console.error('Failed to update template:', error);
      toast.error('Failed to update template');
    } finally {
      setSaving(false);
    }
  };
  return (
    <Dialog open onOpenChange={(open) => (open || saving ? undefined : onClose())}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>Edit Template</DialogTitle>
          <DialogDescription>Update the template name and tags.</DialogDescription>
        </DialogHeader>
        <div className="grid gap-3">
          <div className="grid gap-1.5">
            <Label htmlFor="template-name">Template Name</Label>
            <Input id="template-name" value={name} disabled={saving} onChange={(e) => setName(e.target.value)} />
          </div>
          <div className="grid gap-1.5">
            <Label htmlFor="template-building">Building Type</Label>
            <Select value={building} onValueChange={setBuilding} disabled={saving}>
              <SelectTrigger id="template-building">
                <SelectValue placeholder="Select type" />
              </SelectTrigger>
              <SelectContent>
                <SelectItem value={NONE}>None</SelectItem>
                {TEMPLATE_BUILDING_TYPE_OPTIONS.map((o) => (
                  <SelectItem key={o.value} value={o.value}>
                    {o.label}
                  </SelectItem>
                ))}
              </SelectContent>
            </Select>
          </div>
          <div className="grid gap-1.5">
            <Label htmlFor="template-outcome">Outcome</Label>
            <Select value={outcome} onValueChange={setOutcome} disabled={saving}>
              <SelectTrigger id="template-outcome">
                <SelectValue placeholder="Select outcome" />
              </SelectTrigger>
              <SelectContent>
                <SelectItem value={NONE}>None</SelectItem>
                {TEMPLATE_OUTCOME_OPTIONS.map((o) => (
                  <SelectItem key={o.value} value={o.value}>
                    {o.label}
                  </SelectItem>
                ))}
              </SelectContent>
            </Select>
          </div>
        </div>
        <DialogFooter>
          <Button variant="outline" disabled={saving} onClick={onClose}>
            Cancel
          </Button>
          <Button disabled={saving || !name.trim()} onClick={() => void save()}>
            {saving ? (
              <>
                <Loader2Icon className="animate-spin" aria-hidden />
                Saving...
              </>
            ) : (
              'Save Changes'
            )}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

function DeleteTemplateAlert({template, onClose, client}: {template: ReportTemplate; onClose: () => void; client: JournalSyncClient | null}) {
  const [deleting, setDeleting] = useState(false);
  const remove = async () => {
    if (!client) return;
    playToastHaptic('warning');
    setDeleting(true);
    try {
      await deleteReportTemplate(client, template.id);
      toast.success('Template deleted');
      onClose();
    } catch (error) {
      console.error('Failed to delete template:', error);
      toast.error('Failed to delete template');
    } finally {
      setDeleting(false);
    }
  };
  return (
    <AlertDialog open onOpenChange={(open) => (open || deleting ? undefined : onClose())}>
      <AlertDialogContent>
        <AlertDialogHeader>
          <AlertDialogTitle>Delete Template</AlertDialogTitle>
          <AlertDialogDescription>Are you sure you want to delete "{template.name}"? This action cannot be undone.</AlertDialogDescription>
        </AlertDialogHeader>
        <AlertDialogFooter>
          <AlertDialogCancel disabled={deleting}>Cancel</AlertDialogCancel>
          <Button variant="destructive" disabled={deleting} onClick={() => void remove()}>
            {deleting ? (
              <>
                <Loader2Icon className="animate-spin" aria-hidden />
                Deleting...
              </>
            ) : (
              'Delete'
            )}
          </Button>
        </AlertDialogFooter>
      </AlertDialogContent>
    </AlertDialog>
  );
}

/**
 * The template writes this device still holds in its journal. Offline, a rename or a
 * delete is kept there until the server has it; the list shows it at once all the same.
 */
function usePendingTemplateWrites(): OfflineMutation[] {
  const [pending, setPending] = useState<OfflineMutation[]>([]);
  useEffect(() => {
    let live = true;
    const read = () =>
      void getOwnedOfflineQueue()
        .then((entries) => live && setPending(entries.filter((e) => e.table === 'report_templates')))
        .catch(() => undefined);
    read();
    window.addEventListener(OFFLINE_MUTATION_QUEUE_UPDATED_EVENT, read);
    return () => {
      live = false;
      window.removeEventListener(OFFLINE_MUTATION_QUEUE_UPDATED_EVENT, read);
    };
  }, []);
  return pending;
}

export function withPendingTemplateWrites(rows: readonly ReportTemplate[], pending: readonly OfflineMutation[]): ReportTemplate[] {
  if (pending.length === 0) return [...rows];
  const deleted = new Set<string>();
  const patches = new Map<string, Record<string, unknown>>();
  for (const entry of pending) {
    const id = String(entry.data.id ?? '');
    if (entry.operation === 'delete') deleted.add(id);
    else if (entry.operation === 'update' || entry.operation === 'upsert') patches.set(id, {...patches.get(id), ...entry.data});
  }
  return rows.filter((r) => !deleted.has(r.id)).map((r) => (patches.has(r.id) ? ({...r, ...patches.get(r.id)} as ReportTemplate) : r));
}

/** The company's report templates: find, rename, re-tag and delete them. */
export function TemplatesPage() {
  const {user} = useAuth();
  const client = useOptionalSyncClient() as unknown as JournalSyncClient | null;
  const [rows, status] = useSyncQuery(namedQueries.report_templates_01489113({p0: user?.companyId || 'no-company'}), LIST_QUERY_OPTIONS);
  const pending = usePendingTemplateWrites();
  const templates = useMemo(() => withPendingTemplateWrites((rows ?? []) as unknown as ReportTemplate[], pending), [rows, pending]);
  const [filters, setFilters] = useState<TemplateFilterState>(NO_FILTERS);
  const [editing, setEditing] = useState<ReportTemplate | null>(null);
  const [deleting, setDeleting] = useState<ReportTemplate | null>(null);
  const loaded = status.type === 'complete';
  const shown = filterTemplates(templates, filters);
  const set = (key: keyof TemplateFilterState) => (value: string) => setFilters((f) => ({...f, [key]: value}));

  return (
    <main className="page-content grid gap-6">
      <header className="flex items-start gap-3">
        <FileStackIcon className="mt-1 size-6 text-primary" aria-hidden />
        <div>
          <h1 className="text-2xl font-semibold">Templates</h1>
          <p className="text-sm text-muted-foreground">Manage your saved report templates. Use templates to quickly create new reports with pre-filled data.</p>
        </div>
      </header>
      <div className="flex flex-wrap items-center gap-2">
        <Input
          className="w-full sm:w-64"
          placeholder="Search templates..."
          aria-label="Search templates"
          value={filters.search}
          onChange={(e) => set('search')(e.target.value)}
        />
        <FilterSelect label="Report Type" value={filters.reportType} onChange={set('reportType')} allLabel="All Types" options={PAGE_TYPE_FILTERS} />
        <FilterSelect
          label="Building"
          value={filters.buildingType}
          onChange={set('buildingType')}
          allLabel="All Buildings"
          options={TEMPLATE_BUILDING_TYPE_OPTIONS}
        />
        <FilterSelect label="Outcome" value={filters.outcomeType} onChange={set('outcomeType')} allLabel="All Outcomes" options={TEMPLATE_OUTCOME_OPTIONS} />
        {hasSetFilter(filters) ? (
          <Button variant="ghost" onClick={() => setFilters((f) => ({...NO_FILTERS, search: f.search}))}>
            Clear
          </Button>
        ) : null}
      </div>
      {!loaded && templates.length === 0 ? (
        <div role="status" aria-label="Loading templates" className="flex justify-center py-12">
          <Loader2Icon className="size-6 animate-spin" aria-hidden />
        </div>
      ) : templates.length === 0 ? (
        <div className="py-12 text-center">
          <h2 className="text-lg font-semibold">No templates yet</h2>
          <p className="text-sm text-muted-foreground">Save a report as a template from the Certificates page or from within a report.</p>
        </div>
      ) : shown.length === 0 ? (
        <div className="py-12 text-center">
          <h2 className="text-lg font-semibold">No templates match your filters</h2>
          <p className="text-sm text-muted-foreground">Try adjusting your search or filters to find what you're looking for.</p>
        </div>
      ) : (
        <ul className="grid grid-cols-1 gap-4 md:grid-cols-2 lg:grid-cols-3" aria-label="Templates">
          {shown.map((t) => (
            <li key={t.id}>
              <Card>
                <CardHeader className="flex flex-row items-start justify-between gap-2">
                  <div className="min-w-0">
                    <CardTitle className="truncate" title={t.name}>
                      {t.name}
                    </CardTitle>
                    <p className="text-xs text-muted-foreground">Created {t.createdAt ? new Date(t.createdAt).toLocaleDateString() : ''}</p>
                  </div>
                  <DropdownMenu>
                    <DropdownMenuTrigger asChild>
                      <Button variant="ghost" size="icon" aria-label={`Template actions for ${t.name}`}>
                        <MoreVerticalIcon />
                      </Button>
                    </DropdownMenuTrigger>
                    <DropdownMenuContent align="end">
                      <DropdownMenuItem onSelect={() => setEditing(t)}>Edit</DropdownMenuItem>
                      <DropdownMenuSeparator />
                      <DropdownMenuItem variant="destructive" onSelect={() => setDeleting(t)}>
                        Delete
                      </DropdownMenuItem>
                    </DropdownMenuContent>
                  </DropdownMenu>
                </CardHeader>
                <CardContent className="flex flex-wrap gap-2">
                  <Badge variant="outline" className={templateTypeBadgeClass(t.reportType)}>
                    {templateTypeLabel(t.reportType)}
                  </Badge>
                  {t.buildingType ? <Badge variant="secondary">{buildingTypeLabel(t.buildingType)}</Badge> : null}
                  {t.outcomeType ? (
                    <Badge variant={t.outcomeType === 'unsatisfactory' ? 'destructive' : 'secondary'}>{outcomeTypeLabel(t.outcomeType)}</Badge>
                  ) : null}
                </CardContent>
              </Card>
            </li>
          ))}
        </ul>
      )}
      {loaded && templates.length > 0 ? (
        <p className="text-sm text-muted-foreground">
          Showing {shown.length} of {templates.length} template{templates.length === 1 ? '' : 's'}
        </p>
      ) : null}
      {editing ? <EditTemplateDialog key={editing.id} template={editing} client={client} onClose={() => setEditing(null)} /> : null}
      {deleting ? <DeleteTemplateAlert key={deleting.id} template={deleting} client={client} onClose={() => setDeleting(null)} /> : null}
    </main>
  );
}
