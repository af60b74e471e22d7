import {Loader2Icon} from 'lucide-react';
import {useMemo, useState} from 'react';
import {useNavigate} from '../../platform/router.tsx';
import {LIST_QUERY_OPTIONS, useSyncQuery} from '../../sync/useSyncQuery.ts';
import {useSyncClient} from '../../sync/SyncProvider.tsx';
import {useAuth} from '../../auth/AuthProvider.tsx';
import {namedQueries} from '../../data/queries.ts';
import {Button} from '../../ui/button.tsx';
import {cn} from '../../ui/cn.ts';
import {Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle} from '../../ui/dialog.tsx';
import {Input} from '../../ui/input.tsx';
import {Label} from '../../ui/label.tsx';
import {Select, SelectContent, SelectItem, SelectTrigger, SelectValue} from '../../ui/select.tsx';
import {toast} from '../../ui/toast.tsx';
import {chooseTemplateClient} from '../core/reportCreation.ts';
import {
  buildingTypeLabel,
  outcomeTypeLabel,
  TEMPLATE_BUILDING_TYPE_OPTIONS,
  TEMPLATE_OUTCOME_OPTIONS,
  TEMPLATE_WORK_TYPE_OPTIONS,
  templateTypeBadgeClass,
  templateTypeLabel,
  workTypeLabel,
  type ReportTemplate,
} from '../core/reportTemplates.ts';
import {getReportPath} from '../../data/reportTypes.ts';
import {createReportFromTemplate} from '../core/templateWrites.ts';
import {ClientEditorModal} from '../sections/ClientEditorModal.tsx';
import {ClientCombobox} from '../sections/Comboboxes.tsx';
import {ALL, filterTemplates, hasSetFilter, NO_FILTERS, TEMPLATE_TYPE_FILTERS, type TemplateFilterState} from './templateFilters.ts';

const NO_COMPANY = 'no-company';

export interface StartFromTemplateDialogProps {
  isOpen: boolean;
  onOpenChange: (open: boolean) => void;
  /** Fixes the type filter and hides it. */
  filterReportType?: string;
  /** The client of the new report. */
  clientId?: string;
}

function FilterSelect({
  label,
  value,
  onChange,
  all,
  options,
  disabled,
}: {
  label: string;
  value: string;
  onChange: (v: string) => void;
  all: string;
  options: readonly {value: string; label: string}[];
  disabled: boolean;
}) {
  return (
    <Select value={value} onValueChange={onChange} disabled={disabled}>
      <SelectTrigger aria-label={label} className="h-9 w-full">
        <SelectValue />
      </SelectTrigger>
      <SelectContent>
        <SelectItem value={ALL}>{all}</SelectItem>
        {options.map((o) => (
          <SelectItem key={o.value} value={o.value}>
            {o.label}
          </SelectItem>
        ))}
      </SelectContent>
    </Select>
  );
}

/** Lists the company's saved templates and makes a report from the one chosen, for a client the user can read. */
export function StartFromTemplateDialog({isOpen, onOpenChange, filterReportType, clientId}: StartFromTemplateDialogProps) {
  const {user} = useAuth();
  const syncClient = useSyncClient();
  const navigate = useNavigate();
  const initial = useMemo(() => ({...NO_FILTERS, reportType: filterReportType ?? ALL}), [filterReportType]);
  const [filters, setFilters] = useState<TemplateFilterState>(initial);
  const [busyId, setBusyId] = useState<string | null>(null);
  // A template whose client is unknown waits here while the user says which client the report is for.
  const [awaitingClient, setAwaitingClient] = useState<ReportTemplate | null>(null);
  const [pickedClientId, setPickedClientId] = useState<string | null>(null);
  const [addingClient, setAddingClient] = useState(false);
  const [templateRows] = useSyncQuery(namedQueries.report_templates_01489113({p0: user?.companyId ?? NO_COMPANY}), LIST_QUERY_OPTIONS);
  const [clientRows] = useSyncQuery(namedQueries.client_25fbf3be(), LIST_QUERY_OPTIONS);
  const templates = (templateRows ?? []) as unknown as ReportTemplate[];
  const clients = (clientRows ?? []) as unknown as {id: string; name?: string | null}[];
  const listed = filterTemplates(templates, filters);
  const busy = busyId !== null;
  const set = (key: keyof TemplateFilterState) => (value: string) => setFilters((f) => ({...f, [key]: value}));

  const reset = () => {
    setFilters(initial);
    setAwaitingClient(null);
    setPickedClientId(null);
  };
  const close = (open: boolean) => {
    if (!open && busy) return;
    if (!open) reset();
    onOpenChange(open);
  };

  const create = async (template: ReportTemplate, forClient: string) => {
    if (!user?.companyId) return;
    setBusyId(template.id);
    try {
      const record = await createReportFromTemplate(syncClient, template, {id: user.id, companyId: user.companyId}, forClient);
      toast.success(`New ${templateTypeLabel(template.reportType)} created from template`);
      reset();
      onOpenChange(false);
      const path = getReportPath(template.reportType, String(record.id));
      if (path) navigate(path, {state: {initialReportData: record}});
    } catch (error) {
      console.error('Failed to create report from template:', error);
      toast.error('Failed to create report from template');
    } finally {
      setBusyId(null);
    }
  };

  const choose = (template: ReportTemplate) => {
    if (!user) {
      toast.error('You must be logged in to create a report');
      return;
    }
    const chosen = chooseTemplateClient(
      template,
      clients.map((c) => c.id),
      clientId,
    );
    if (chosen) void create(template, chosen);
    else setAwaitingClient(template);
  };

  return (
    <Dialog open={isOpen} onOpenChange={close}>
      <DialogContent className="max-h-[90vh] overflow-hidden sm:max-w-2xl">
        <DialogHeader>
          <DialogTitle>Start from Template</DialogTitle>
          <DialogDescription>Choose a saved template for the new report.</DialogDescription>
        </DialogHeader>
        {awaitingClient ? (
          <div className="grid gap-3">
            <p className="text-sm">
              Which client is this <strong>{templateTypeLabel(awaitingClient.reportType)}</strong> from “{awaitingClient.name}” for?
            </p>
            <div>
              <Label htmlFor="template-client" className="mb-1.5">
                Client
              </Label>
              <ClientCombobox
                id="template-client"
                clients={clients}
                value={pickedClientId}
                onChange={setPickedClientId}
                onAddNew={() => setAddingClient(true)}
                disabled={busy}
              />
            </div>
            <DialogFooter>
              <Button
                variant="ghost"
                disabled={busy}
                onClick={() => {
                  setAwaitingClient(null);
                  setPickedClientId(null);
                }}
              >
                Back
              </Button>
              <Button disabled={busy || !pickedClientId} onClick={() => pickedClientId && void create(awaitingClient, pickedClientId)}>
                {busy ? <Loader2Icon className="animate-spin" aria-hidden /> : null}
                Create report
              </Button>
            </DialogFooter>
            <ClientEditorModal
              isOpen={addingClient}
              onOpenChange={setAddingClient}
              onSave={(client) => {
                setPickedClientId(client.id);
                setAddingClient(false);
              }}
            />
          </div>
        ) : (
          <div className="grid min-h-0 gap-3">
            <div className="grid gap-2 sm:grid-cols-2">
              <Input
                placeholder="Search templates..."
                value={filters.search}
                disabled={busy}
                onChange={(e) => set('search')(e.target.value)}
                className="sm:col-span-2"
              />
              {filterReportType ? null : (
                <FilterSelect
                  label="Report type"
                  value={filters.reportType}
                  onChange={set('reportType')}
                  all="All Types"
                  options={TEMPLATE_TYPE_FILTERS}
                  disabled={busy}
                />
              )}
              <FilterSelect
                label="Building type"
                value={filters.buildingType}
                onChange={set('buildingType')}
                all="All Buildings"
                options={TEMPLATE_BUILDING_TYPE_OPTIONS}
                disabled={busy}
              />
              <FilterSelect
                label="Outcome"
                value={filters.outcomeType}
                onChange={set('outcomeType')}
                all="All Outcomes"
                options={TEMPLATE_OUTCOME_OPTIONS}
                disabled={busy}
              />
              <FilterSelect
                label="Work type"
                value={filters.workType}
                onChange={set('workType')}
                all="All Work Types"
                options={TEMPLATE_WORK_TYPE_OPTIONS}
                disabled={busy}
              />
              {hasSetFilter(filters, filterReportType) ? (
                <Button variant="ghost" size="sm" disabled={busy} onClick={() => setFilters(initial)}>
                  Clear
                </Button>
              ) : null}
            </div>
            <ul className="grid max-h-[45vh] gap-2 overflow-y-auto" aria-label="Templates">
              {templates.length === 0 ? (
                <li className="p-4 text-center text-sm text-muted-foreground">No templates available. Save a report as a template first.</li>
              ) : null}
              {templates.length > 0 && listed.length === 0 ? (
                <li className="p-4 text-center text-sm text-muted-foreground">No templates match your filters.</li>
              ) : null}
              {listed.map((t) => (
                <li key={t.id}>
                  <button
                    type="button"
                    disabled={busy}
                    onClick={() => choose(t)}
                    aria-busy={busyId === t.id || undefined}
                    className={cn(
                      'flex w-full items-start justify-between gap-3 rounded-lg border p-3 text-left hover:bg-accent disabled:cursor-not-allowed',
                      busy && busyId !== t.id && 'opacity-50',
                    )}
                  >
                    <span className="grid gap-1.5">
                      <span className="font-medium">{t.name}</span>
                      <span className="flex flex-wrap gap-1.5 text-[11px]">
                        <span className={cn('rounded-full px-2 py-0.5 font-medium', templateTypeBadgeClass(t.reportType))}>
                          {templateTypeLabel(t.reportType)}
                        </span>
                        {t.buildingType ? <span className="rounded-full bg-muted px-2 py-0.5">{buildingTypeLabel(t.buildingType)}</span> : null}
                        {t.outcomeType ? (
                          <span
                            className={cn('rounded-full px-2 py-0.5', t.outcomeType === 'unsatisfactory' ? 'bg-destructive/10 text-destructive' : 'bg-muted')}
                          >
                            {outcomeTypeLabel(t.outcomeType)}
                          </span>
                        ) : null}
                        {t.workType ? <span className="rounded-full bg-muted px-2 py-0.5">{workTypeLabel(t.workType)}</span> : null}
                      </span>
                    </span>
                    {busyId === t.id ? <Loader2Icon className="size-4 animate-spin" aria-label="Creating report" /> : null}
                  </button>
                </li>
              ))}
            </ul>
            <DialogFooter className="items-center sm:justify-between">
              <p className="text-sm text-muted-foreground">
                {listed.length} {listed.length === 1 ? 'template' : 'templates'} available
              </p>
              <Button variant="outline" disabled={busy} onClick={() => close(false)}>
                Cancel
              </Button>
            </DialogFooter>
          </div>
        )}
      </DialogContent>
    </Dialog>
  );
}
