import {useDeferredValue, useMemo, useRef, useState} from 'react';
import {useAuth} from '../auth/AuthProvider.tsx';
import {useOptionalSyncClient} from '../sync/SyncProvider.tsx';
import {LIST_QUERY_OPTIONS, useSyncQuery} from '../sync/useSyncQuery.ts';
import {mutators} from '../data/mutators.ts';
import {namedQueries} from '../data/queries.ts';
import {runJournaledMutation, type JournalSyncClient} from '../offline/journal.ts';
import {
  AlertDialog,
  AlertDialogCancel,
  AlertDialogContent,
  AlertDialogDescription,
  AlertDialogFooter,
  AlertDialogHeader,
  AlertDialogTitle,
} from '../ui/alert-dialog.tsx';
import {Badge} from '../ui/badge.tsx';
import {Button} from '../ui/button.tsx';
import {Card, CardContent, CardHeader, CardTitle} from '../ui/card.tsx';
import {Checkbox} from '../ui/checkbox.tsx';
import {Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle} from '../ui/dialog.tsx';
import {Input} from '../ui/input.tsx';
import {Label} from '../ui/label.tsx';
import {Select, SelectContent, SelectItem, SelectTrigger, SelectValue} from '../ui/select.tsx';
import {Textarea} from '../ui/textarea.tsx';
import {toast} from '../ui/toast.tsx';
import {createId} from '../base/createId.ts';
import {ObservationCodeBadge} from '../certificates/eicr/ObservationCodeBadge.tsx';
import {checklistPresetFromSchedule, describeChecklistPreset} from '../certificates/eicr/checklistPresets.ts';
import {ChecklistPresetEditor} from '../certificates/eicr/schedule/ChecklistPresets.tsx';
import {usePermissions} from '../certificates/kit/usePermissions.tsx';
import {
  OUTCOME_TYPE_OPTIONS,
  PREMISE_TYPE_OPTIONS,
  SNIPPET_REPORT_TYPE_OPTIONS,
  WORK_TYPE_OPTIONS,
  getSnippetFields,
  indexObservationTemplates,
  parseChecklistPreset,
  parseObservationTemplate,
  searchObservationTemplates,
  snippetFieldLabel,
  type ChecklistPreset,
} from '../domain/snippetCatalogue.ts';
import {
  APPLIANCE_READING_FIELDS,
  APPLIANCE_RESULT_FIELDS,
  CURATED_OBSERVATIONS_PAGE_SIZE,
  MAIN_SWITCH_FIELDS,
  applianceTemplateForm,
  withApplianceDefault,
  PART6_FIELDS,
  SUPPLY_DEVICE_FIELDS,
  circuitTemplateForm,
  firstFieldOf,
  formKindOf,
  initialPresettaTab,
  presettaTabLists,
  snippetPreview,
  structuredContent,
  structuredForm,
  type CircuitTemplateForm,
  type PresettaTab,
  type SnippetRecord,
} from './presettaRules.ts';

const TABS: Array<{value: PresettaTab; label: string; short: string}> = [
  {value: 'text', label: 'Text Templates', short: 'Text'},
  {value: 'observation', label: 'Observations', short: 'Obs.'},
  {value: 'circuit', label: 'Circuit Templates', short: 'Circuits'},
  {value: 'appliance', label: 'Appliance Templates', short: 'PAT'},
  {value: 'checklist', label: 'Checklists', short: 'Checklists'},
];
const ANY = 'any';
const NO_DEFAULT = 'none';
const PASS_FAIL_OPTIONS = [
  {value: 'PASS', label: 'PASS'},
  {value: 'FAIL', label: 'FAIL'},
] as const;
const ALL = 'all';

function TextInput({id, label, value, onChange}: {id: string; label: string; value: string; onChange: (v: string) => void}) {
  return (
    <div className="grid gap-1">
      <Label htmlFor={id}>{label}</Label>
      <Input id={id} value={value} onChange={(e) => onChange(e.target.value)} />
    </div>
  );
}

function OptionSelect({
  id,
  label,
  value,
  onChange,
  options,
  anyLabel,
  anyValue = ANY,
  disabled,
}: {
  id: string;
  label: string;
  value: string;
  onChange: (v: string) => void;
  options: ReadonlyArray<{value: string; label: string}>;
  anyLabel?: string;
  anyValue?: string;
  disabled?: boolean;
}) {
  return (
    <div className="grid gap-1">
      <Label htmlFor={id}>{label}</Label>
      <Select value={value} onValueChange={onChange} disabled={disabled}>
        <SelectTrigger id={id}>
          <SelectValue placeholder={label} />
        </SelectTrigger>
        <SelectContent>
          {anyLabel ? <SelectItem value={anyValue}>{anyLabel}</SelectItem> : null}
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

export interface SnippetEditorDialogProps {
  isOpen: boolean;
  onOpenChange: (open: boolean) => void;
  onSave?: () => void;
  initialData?: SnippetRecord | null;
  defaultReportType?: string;
  defaultFieldPath?: string;
}

export function SnippetEditorDialog({isOpen, onOpenChange, onSave, initialData, defaultReportType, defaultFieldPath}: SnippetEditorDialogProps) {
  const {user} = useAuth();
  const client = useOptionalSyncClient() as unknown as JournalSyncClient | null;
  const [title, setTitle] = useState(initialData?.title ?? '');
  const [content, setContent] = useState(initialData?.content ?? '');
  const [reportType, setReportType] = useState(initialData?.reportType ?? defaultReportType ?? 'EICR');
  const [fieldPath, setFieldPath] = useState(initialData?.fieldPath ?? defaultFieldPath ?? 'part3_details.generalCondition');
  const [premise, setPremise] = useState(initialData?.premiseType ?? ANY);
  const [outcome, setOutcome] = useState(initialData?.outcomeType ?? ANY);
  const [structured, setStructured] = useState<Record<string, unknown>>(() => structuredForm(fieldPath, initialData?.content));
  const [circuit, setCircuit] = useState<CircuitTemplateForm>(() => circuitTemplateForm(initialData?.content));
  const [appliance, setAppliance] = useState<Record<string, unknown>>(() => applianceTemplateForm(initialData?.content));
  const [saving, setSaving] = useState(false);
  const kind = formKindOf(fieldPath);
  const fields = getSnippetFields(reportType);

  const changeType = (value: string) => {
    setReportType(value);
    const first = firstFieldOf(value);
    setFieldPath(first);
    setStructured(structuredForm(first, undefined));
    setPremise(ANY);
    setOutcome(ANY);
  };
  const changeField = (value: string) => {
    setFieldPath(value);
    setStructured(structuredForm(value, undefined));
  };
  const setIn = (key: string, inner?: string) => (value: unknown) =>
    setStructured((s) => (inner ? {...s, [key]: {...(s[key] as Record<string, unknown>), [inner]: value}} : {...s, [key]: value}));

  const save = async () => {
    if (!user) return void toast.error('You must be logged in.');
    if (!title.trim()) return void toast.error('Title is required.');
    let body: string;
    if (kind === 'circuit') {
      if (!circuit.description.trim()) return void toast.error('Circuit description is required.');
      body = JSON.stringify(circuit);
    } else if (kind === 'appliance') {
      if (!String(appliance.description ?? '').trim()) return void toast.error('Appliance description is required.');
      body = JSON.stringify(appliance);
    } else if (kind === 'text') {
      if (!content.trim()) return void toast.error('Content is required.');
      body = content;
    } else {
      body = JSON.stringify(structuredContent(fieldPath, structured));
    }
    if (!client) return void toast.error('Failed to save snippet.');
    setSaving(true);
    const common = {
      title: title.trim(),
      content: body.trim(),
      reportType,
      fieldPath,
      premiseType: premise === ANY ? null : premise,
      outcomeType: outcome === ANY ? null : outcome,
    };
    try {
      if (initialData) {
        await runJournaledMutation(client, mutators.snippets.update({id: initialData.id, ...common, updatedAt: new Date().toISOString()} as never) as never);
        toast.success('Snippet updated!');
      } else {
        // The member's company, never a fallback: a row the server refuses would hold back the journal.
        if (!user.companyId) throw new Error('Your account has no company to save snippets to.');
        await runJournaledMutation(
          client,
          mutators.snippets.insert({
            id: createId(),
            companyId: user.companyId,
            createdBy: user.id,
            ...common,
            createdAt: new Date().toISOString(),
          } as never) as never,
        );
        toast.success('Snippet created!');
      }
      onSave?.();
      onOpenChange(false);
    } catch (error) {
      console.error('Failed to save snippet:', error);
      toast.error('Failed to save snippet.');
    } finally {
      setSaving(false);
    }
  };

  const circuitInput = (key: keyof CircuitTemplateForm, label: string, inner?: string) => (
    <TextInput
      key={`${key}.${inner ?? ''}`}
      id={`circuit-${key}-${inner ?? ''}`}
      label={label}
      value={inner ? ((circuit[key] as Record<string, string>)[inner] ?? '') : (circuit[key] as string)}
      onChange={(v) => setCircuit((c) => (inner ? {...c, [key]: {...(c[key] as Record<string, string>), [inner]: v}} : {...c, [key]: v}))}
    />
  );

  return (
    <Dialog open={isOpen} onOpenChange={(open) => (saving ? undefined : onOpenChange(open))}>
      <DialogContent className="max-h-[90vh] overflow-y-auto sm:max-w-2xl">
        <DialogHeader>
          <DialogTitle>{initialData ? 'Edit Snippet' : 'New Snippet'}</DialogTitle>
          <DialogDescription>
            {initialData ? 'Update this snippet for quick field filling.' : 'Create a new snippet to quickly fill report fields.'}
          </DialogDescription>
        </DialogHeader>
        <div className="grid gap-3">
          <TextInput id="snippet-title" label="Title" value={title} onChange={setTitle} />
          <div className="grid gap-3 sm:grid-cols-2">
            <OptionSelect id="snippet-report-type" label="Report Type" value={reportType} onChange={changeType} options={SNIPPET_REPORT_TYPE_OPTIONS} />
            <OptionSelect
              id="snippet-field"
              label="Field"
              value={fieldPath}
              onChange={changeField}
              options={fields.map((f) => ({value: f.path, label: f.label}))}
              disabled={fields.length === 0}
            />
          </div>
          {reportType === 'EIC' ? (
            <OptionSelect
              id="snippet-work-type"
              label="Installation Type (optional)"
              value={premise}
              onChange={(v) => {
                setPremise(v);
                setOutcome(ANY);
              }}
              options={WORK_TYPE_OPTIONS}
              anyLabel="Any"
            />
          ) : reportType === 'EICR' || reportType === 'MW' ? (
            <div className="grid gap-3 sm:grid-cols-2">
              <OptionSelect
                id="snippet-premise"
                label="Premise Type (optional)"
                value={premise}
                onChange={setPremise}
                options={PREMISE_TYPE_OPTIONS}
                anyLabel="Any"
              />
              <OptionSelect
                id="snippet-outcome"
                label="Outcome (optional)"
                value={outcome}
                onChange={setOutcome}
                options={OUTCOME_TYPE_OPTIONS}
                anyLabel="Any"
              />
            </div>
          ) : null}

          {kind === 'text' ? (
            <div className="grid gap-1">
              <Label htmlFor="snippet-content">Content</Label>
              <Textarea id="snippet-content" rows={5} value={content} onChange={(e) => setContent(e.target.value)} />
            </div>
          ) : null}
          {kind === 'part6'
            ? PART6_FIELDS.map(([key, label]) => (
                <TextInput key={key} id={`part6-${key}`} label={label} value={String(structured[key] ?? '')} onChange={setIn(key)} />
              ))
            : null}
          {kind === 'mainSwitch'
            ? MAIN_SWITCH_FIELDS.map(([key, label]) => (
                <TextInput key={key} id={`main-switch-${key}`} label={label} value={String(structured[key] ?? '')} onChange={setIn(key)} />
              ))
            : null}
          {kind === 'supplyDevice'
            ? SUPPLY_DEVICE_FIELDS.map(([key, label]) => (
                <TextInput key={key} id={`supply-${key}`} label={label} value={String(structured[key] ?? '')} onChange={setIn(key)} />
              ))
            : null}
          {kind === 'conductors'
            ? (
                [
                  ['earthingConductor', 'Earthing Conductor'],
                  ['protectiveBondingConductors', 'Protective Bonding Conductors'],
                ] as const
              ).map(([key, label]) => {
                const value = (structured[key] ?? {}) as {material?: string; csaMm2?: string; verified?: boolean};
                return (
                  <fieldset key={key} className="grid gap-2 rounded-md border p-3">
                    <legend className="px-1 text-sm font-semibold">{label}</legend>
                    <TextInput id={`${key}-material`} label="Material" value={value.material ?? ''} onChange={setIn(key, 'material')} />
                    <TextInput id={`${key}-csa`} label="CSA (mm²)" value={value.csaMm2 ?? ''} onChange={setIn(key, 'csaMm2')} />
                    <div className="flex items-center gap-2">
                      <Checkbox id={`${key}-verified`} checked={value.verified === true} onCheckedChange={(c) => setIn(key, 'verified')(c === true)} />
                      <Label htmlFor={`${key}-verified`}>Connection Verified</Label>
                    </div>
                  </fieldset>
                );
              })
            : null}
          {kind === 'appliance' ? (
            <>
              <TextInput
                id="appliance-description"
                label="Appliance description"
                value={String(appliance.description ?? '')}
                onChange={(v) => setAppliance((a) => ({...a, description: v}))}
              />
              <p className="text-xs text-muted-foreground">
                Result defaults are optional. Only set values that are genuinely reusable, and verify every result against the appliance and tester reading when
                the snippet is applied.
              </p>
              <div className="grid gap-3 sm:grid-cols-3">
                {APPLIANCE_RESULT_FIELDS.map(([key, label]) => (
                  <OptionSelect
                    key={key}
                    id={`appliance-${key}`}
                    label={label}
                    value={typeof appliance[key] === 'string' ? String(appliance[key]) : NO_DEFAULT}
                    onChange={(v) => setAppliance((a) => withApplianceDefault(a, key, v === NO_DEFAULT ? null : v))}
                    options={PASS_FAIL_OPTIONS}
                    anyLabel="No default"
                    anyValue={NO_DEFAULT}
                  />
                ))}
              </div>
              <div className="grid gap-3 sm:grid-cols-2">
                {APPLIANCE_READING_FIELDS.map(([key, label]) => (
                  <TextInput
                    key={key}
                    id={`appliance-${key}`}
                    label={label}
                    value={String(appliance[key] ?? '')}
                    onChange={(v) => setAppliance((a) => withApplianceDefault(a, key, v))}
                  />
                ))}
              </div>
            </>
          ) : null}
          {kind === 'circuit' ? (
            <div className="grid gap-3">
              <div className="grid gap-3 sm:grid-cols-2">
                {circuitInput('description', 'Circuit Description')}
                {circuitInput('wiringType', 'Wiring Type')}
                {circuitInput('referenceMethod', 'Ref Method')}
                {circuitInput('pointsServed', 'No. of Points')}
                {circuitInput('conductorLiveCsa', 'Live CSA (mm²)')}
                {circuitInput('conductorCpcCsa', 'CPC CSA (mm²)')}
              </div>
              <fieldset className="grid gap-2 rounded-md border p-3 sm:grid-cols-3">
                <legend className="px-1 text-sm font-semibold">OPD Details</legend>
                {circuitInput('opdDetails', 'BS/EN', 'bsEn')}
                {circuitInput('opdDetails', 'Type', 'type')}
                {circuitInput('opdDetails', 'Rating (A)', 'ratingA')}
                <p className="text-xs text-muted-foreground sm:col-span-3">SC (kA), Max Zs, and Max Disconnection Time are auto-calculated when applied.</p>
              </fieldset>
              <fieldset className="grid gap-2 rounded-md border p-3 sm:grid-cols-4">
                <legend className="px-1 text-sm font-semibold">RCD Details</legend>
                {circuitInput('rcdDetails', 'BS/EN', 'bsEn')}
                {circuitInput('rcdDetails', 'Type', 'type')}
                {circuitInput('rcdDetails', 'Rating (A)', 'ratingA')}
                {circuitInput('rcdDetails', 'mA Rating', 'operatingCurrentMa')}
              </fieldset>
              <fieldset className="grid gap-2 rounded-md border p-3">
                <legend className="px-1 text-sm font-semibold">Test Defaults</legend>
                {circuitInput('insulationResistanceResults', 'IR Test Voltage (V)', 'testVoltageVDC')}
              </fieldset>
            </div>
          ) : null}
        </div>
        <DialogFooter>
          <Button variant="outline" disabled={saving} onClick={() => onOpenChange(false)}>
            Cancel
          </Button>
          <Button disabled={saving} onClick={() => void save()}>
            {saving ? 'Saving...' : initialData ? 'Update' : 'Create'}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

export function CuratedObservationsPanel({snippets}: {snippets: readonly SnippetRecord[]}) {
  const indexed = useMemo(
    () => indexObservationTemplates(snippets.map((s) => parseObservationTemplate(s)).filter((t): t is NonNullable<typeof t> => t !== null)),
    [snippets],
  );
  const [query, setQuery] = useState('');
  const [code, setCode] = useState('all');
  const [limit, setLimit] = useState(CURATED_OBSERVATIONS_PAGE_SIZE);
  const deferred = useDeferredValue(query);
  const results = useMemo(() => searchObservationTemplates(indexed, deferred, code), [indexed, deferred, code]);
  const shown = results.slice(0, limit);
  return (
    <section className="grid gap-3">
      <div>
        <h2 className="text-lg font-semibold">Curated EICR observations</h2>
        <p className="text-sm text-muted-foreground">
          This company catalogue is available from the Fill button when an observation is added. Each section-specific entry is kept separately.
        </p>
      </div>
      <div className="flex flex-wrap gap-2">
        <Input
          className="w-full sm:w-80"
          aria-label="Search observations"
          placeholder="Search observations, sections or regulations..."
          value={query}
          onChange={(e) => {
            setQuery(e.target.value);
            setLimit(CURATED_OBSERVATIONS_PAGE_SIZE);
          }}
        />
        <div className="flex gap-1" role="group" aria-label="Classification">
          {['all', 'C1', 'C2', 'C3', 'FI', 'N/A'].map((c) => (
            <Button
              key={c}
              size="sm"
              variant={code === c ? 'default' : 'outline'}
              aria-pressed={code === c}
              onClick={() => {
                setCode(c);
                setLimit(CURATED_OBSERVATIONS_PAGE_SIZE);
              }}
            >
              {c === 'all' ? 'All' : c}
            </Button>
          ))}
        </div>
      </div>
      <p className="text-sm text-muted-foreground">
        {results.length} {results.length === 1 ? 'observation' : 'observations'}
        {shown.length < results.length ? ` · Showing first ${shown.length}` : ''}
      </p>
      {results.length === 0 ? (
        <div className="py-8 text-center">
          <p className="font-semibold">No matching observations</p>
          <p className="text-sm text-muted-foreground">Try a different term or classification.</p>
        </div>
      ) : (
        <ul className="grid gap-2" aria-label="Curated observations">
          {shown.map((t) => (
            <li key={t.snippetId} className="grid gap-1 rounded-md border p-3 text-sm">
              <span className="flex items-center gap-2">
                <ObservationCodeBadge code={t.code} />
                <span className="text-muted-foreground">
                  {t.sectionCode} · {t.sectionTitle}
                </span>
              </span>
              <span className="whitespace-pre-line">{t.observationText}</span>
              {t.regulationReferences.length > 0 ? (
                <span className="text-xs text-muted-foreground">Regulations: {t.regulationReferences.join(', ')}</span>
              ) : null}
            </li>
          ))}
        </ul>
      )}
      {shown.length < results.length ? (
        <Button variant="outline" onClick={() => setLimit((l) => l + CURATED_OBSERVATIONS_PAGE_SIZE)}>
          Show more observations
        </Button>
      ) : null}
    </section>
  );
}

export function ChecklistPresetsPanel({snippets}: {snippets: readonly SnippetRecord[]}) {
  const {can} = usePermissions();
  const manage = can('manage_presetta');
  const client = useOptionalSyncClient() as unknown as JournalSyncClient | null;
  const [editor, setEditor] = useState<{preset: ChecklistPreset; snippet?: SnippetRecord} | null>(null);
  const [target, setTarget] = useState<SnippetRecord | null>(null);
  const [deleting, setDeleting] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const opener = useRef<HTMLElement | null>(null);
  const remove = async () => {
    if (!target || deleting || !client) return;
    setDeleting(true);
    setError(null);
    try {
      await runJournaledMutation(client, mutators.snippets.delete({id: target.id}) as never);
      toast.success('Checklist preset deleted.');
      setTarget(null);
    } catch {
      setError('Could not delete the preset. Try again.');
    } finally {
      setDeleting(false);
    }
  };
  return (
    <section className="grid gap-3">
      <div className="flex flex-wrap items-start justify-between gap-2">
        <div>
          <h2 className="text-lg font-semibold">EICR checklist presets</h2>
          <p className="text-sm text-muted-foreground">Shared checklists for Step 4. Save a report's checklist from Presetta, or create one here.</p>
        </div>
        {manage ? (
          <Button
            onClick={(e) => {
              opener.current = e.currentTarget;
              setEditor({preset: checklistPresetFromSchedule({})});
            }}
          >
            New checklist
          </Button>
        ) : null}
      </div>
      {snippets.length === 0 ? (
        <p className="text-sm text-muted-foreground">No saved checklists yet. Save your current checklist from Step 4 to reuse it on another report.</p>
      ) : (
        <ul className="grid gap-2" aria-label="Checklist presets">
          {snippets.map((s) => {
            const preset = parseChecklistPreset(s.content);
            const title = s.title ?? '';
            return (
              <li key={s.id} className="flex items-center justify-between gap-2 rounded-md border p-3 text-sm">
                <div className="grid">
                  <span className="font-medium">{title}</span>
                  <span className="text-muted-foreground">
                    {preset ? describeChecklistPreset(preset) : 'This preset cannot be read. Delete it and save a new copy from Step 4.'}
                  </span>
                </div>
                {manage ? (
                  <div className="flex gap-2">
                    <Button
                      size="sm"
                      variant="outline"
                      aria-label={`Edit ${title}`}
                      disabled={!preset}
                      onClick={(e) => {
                        opener.current = e.currentTarget;
                        if (preset) setEditor({preset, snippet: s});
                      }}
                    >
                      Edit
                    </Button>
                    <Button
                      size="sm"
                      variant="outline"
                      aria-label={`Delete ${title}`}
                      onClick={() => {
                        setError(null);
                        setTarget(s);
                      }}
                    >
                      Delete
                    </Button>
                  </div>
                ) : null}
              </li>
            );
          })}
        </ul>
      )}
      {editor ? (
        <ChecklistPresetEditor
          initialPreset={editor.preset}
          snippet={
            editor.snippet
              ? {id: editor.snippet.id, title: editor.snippet.title, content: editor.snippet.content, createdAt: editor.snippet.createdAt}
              : undefined
          }
          onClose={() => setEditor(null)}
          returnFocus={opener}
        />
      ) : null}
      <AlertDialog open={target !== null} onOpenChange={(open) => (open || deleting ? undefined : setTarget(null))}>
        <AlertDialogContent onEscapeKeyDown={(e) => deleting && e.preventDefault()}>
          <AlertDialogHeader>
            <AlertDialogTitle>Delete checklist preset?</AlertDialogTitle>
            <AlertDialogDescription>
              Delete “{target?.title}” from your company's library? Reports where it was applied will stay unchanged.
            </AlertDialogDescription>
          </AlertDialogHeader>
          {error ? (
            <p role="alert" className="text-sm text-destructive">
              {error}
            </p>
          ) : null}
          <AlertDialogFooter>
            <AlertDialogCancel disabled={deleting}>Cancel</AlertDialogCancel>
            <Button variant="destructive" disabled={deleting} onClick={() => void remove()}>
              {deleting ? 'Deleting…' : 'Delete preset'}
            </Button>
          </AlertDialogFooter>
        </AlertDialogContent>
      </AlertDialog>
    </section>
  );
}

/** The company's snippet library: text and row templates, curated observations and checklist presets. */
export function PresettaLibraryPage() {
  const {user} = useAuth();
  const client = useOptionalSyncClient() as unknown as JournalSyncClient | null;
  const [rows] = useSyncQuery(namedQueries.snippets_0466c72f({p0: user?.companyId || 'no-company'}), LIST_QUERY_OPTIONS);
  const lists = presettaTabLists((rows ?? []) as unknown as SnippetRecord[]);
  const [tab, setTab] = useState<PresettaTab>(() => initialPresettaTab(typeof location === 'undefined' ? '' : location.search));
  const [typeFilter, setTypeFilter] = useState(ALL);
  const [editor, setEditor] = useState<{snippet: SnippetRecord | null; key: number} | null>(null);
  const [deleteTarget, setDeleteTarget] = useState<SnippetRecord | null>(null);
  const shown = tab === 'text' && typeFilter !== ALL ? lists.text.filter((s) => s.reportType === typeFilter) : lists[tab];

  const openNew = () => setEditor({snippet: null, key: Date.now()});
  const remove = async () => {
    const target = deleteTarget;
    setDeleteTarget(null);
    if (!target || !client) return;
    try {
      await runJournaledMutation(client, mutators.snippets.delete({id: target.id}) as never);
      toast.success('Snippet deleted.');
    } catch {
      toast.error('Failed to delete snippet.');
    }
  };

  return (
    <main className="page-content grid gap-6">
      <header className="grid gap-3">
        <div className="flex flex-wrap items-start justify-between gap-2">
          <div>
            <h1 className="text-2xl font-semibold">Presetta Library</h1>
            <p className="text-sm text-muted-foreground">
              Manage your snippet library for quick field filling. Snippets can be filtered by premise type and report outcome for context-aware suggestions.
            </p>
          </div>
          {tab !== 'observation' && tab !== 'checklist' ? <Button onClick={openNew}>Add Snippet</Button> : null}
        </div>
        <div role="tablist" aria-label="Snippet kinds" className="flex flex-wrap gap-1">
          {TABS.map((t) => (
            <Button
              key={t.value}
              role="tab"
              aria-selected={tab === t.value}
              variant={tab === t.value ? 'default' : 'outline'}
              size="sm"
              onClick={() => setTab(t.value)}
            >
              <span className="hidden sm:inline">{t.label}</span>
              <span className="sm:hidden">{t.short}</span> ({lists[t.value].length})
            </Button>
          ))}
        </div>
        {tab === 'text' ? (
          <div className="flex items-center gap-2 text-sm">
            <span>Filter by:</span>
            <Select value={typeFilter} onValueChange={setTypeFilter}>
              <SelectTrigger aria-label="Report Type" className="w-44">
                <SelectValue placeholder="Report Type" />
              </SelectTrigger>
              <SelectContent>
                <SelectItem value={ALL}>All Reports</SelectItem>
                {SNIPPET_REPORT_TYPE_OPTIONS.map((o) => (
                  <SelectItem key={o.value} value={o.value}>
                    {o.label}
                  </SelectItem>
                ))}
              </SelectContent>
            </Select>
          </div>
        ) : null}
      </header>

      {tab === 'checklist' ? (
        <ChecklistPresetsPanel snippets={lists.checklist} />
      ) : tab === 'observation' ? (
        <CuratedObservationsPanel snippets={lists.observation} />
      ) : shown.length === 0 ? (
        <div className="py-12 text-center">
          <h2 className="text-lg font-semibold">No Snippets Yet</h2>
          <p className="text-sm text-muted-foreground">
            Create snippets to quickly fill report fields. Snippets are shared across your team and can be filtered by context.
          </p>
          <Button className="mt-3" onClick={openNew}>
            Create Your First Snippet
          </Button>
        </div>
      ) : (
        <ul className="grid grid-cols-1 gap-4 md:grid-cols-2 lg:grid-cols-3" aria-label="Snippets">
          {shown.map((s) => (
            <li key={s.id}>
              <Card>
                <CardHeader>
                  <CardTitle>{s.title}</CardTitle>
                  <p className="text-xs text-muted-foreground">
                    {s.reportType} • {snippetFieldLabel(s.reportType ?? '', s.fieldPath ?? '')}
                  </p>
                </CardHeader>
                <CardContent className="grid gap-2">
                  <div className="flex flex-wrap gap-1">
                    {s.premiseType ? <Badge variant="secondary">{s.premiseType}</Badge> : null}
                    {s.outcomeType ? <Badge variant={s.outcomeType === 'satisfactory' ? 'secondary' : 'destructive'}>{s.outcomeType}</Badge> : null}
                    {!s.premiseType && !s.outcomeType ? <Badge variant="outline">All contexts</Badge> : null}
                  </div>
                  <p className="line-clamp-3 whitespace-pre-line text-sm text-muted-foreground">{snippetPreview(s).join('\n')}</p>
                  <div className="flex gap-2">
                    <Button size="sm" variant="outline" onClick={() => setEditor({snippet: s, key: Date.now()})}>
                      Edit
                    </Button>
                    <Button size="sm" variant="outline" onClick={() => setDeleteTarget(s)}>
                      Delete
                    </Button>
                  </div>
                </CardContent>
              </Card>
            </li>
          ))}
        </ul>
      )}

      {editor ? (
        <SnippetEditorDialog
          key={editor.key}
          isOpen
          onOpenChange={(open) => (open ? undefined : setEditor(null))}
          initialData={editor.snippet}
          defaultReportType={tab === 'appliance' ? 'PAT' : undefined}
          defaultFieldPath={tab === 'circuit' ? 'circuit_template' : tab === 'appliance' ? 'pat_appliance_template' : undefined}
        />
      ) : null}
      <AlertDialog open={deleteTarget !== null} onOpenChange={(open) => (open ? undefined : setDeleteTarget(null))}>
        <AlertDialogContent>
          <AlertDialogHeader>
            <AlertDialogTitle>Delete Snippet</AlertDialogTitle>
            <AlertDialogDescription>Are you sure you want to delete {deleteTarget?.title}? This action cannot be undone.</AlertDialogDescription>
          </AlertDialogHeader>
          <AlertDialogFooter>
            <AlertDialogCancel>Cancel</AlertDialogCancel>
            <Button variant="destructive" onClick={() => void remove()}>
              Delete
            </Button>
          </AlertDialogFooter>
        </AlertDialogContent>
      </AlertDialog>
    </main>
  );
}
