import {ChevronDownIcon} from 'lucide-react';
import {useMemo, useRef, useState, type FormEvent, type RefObject} from 'react';
import {LIST_QUERY_OPTIONS, useSyncQuery} from '../../../sync/useSyncQuery.ts';
import {useSyncClient} from '../../../sync/SyncProvider.tsx';
import {useAuth} from '../../../auth/AuthProvider.tsx';
import {mutators} from '../../../data/mutators.ts';
import {namedQueries} from '../../../data/queries.ts';
import {runJournaledMutation, type JournalSyncClient} from '../../../offline/journal.ts';
import {Button} from '../../../ui/button.tsx';
import {Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle} from '../../../ui/dialog.tsx';
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuLabel,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
} from '../../../ui/dropdown-menu.tsx';
import {Input} from '../../../ui/input.tsx';
import {Label} from '../../../ui/label.tsx';
import {toast} from '../../../ui/toast.tsx';
import {createId} from '../../../base/createId.ts';
import {usePermissions} from '../../kit/usePermissions.tsx';
import {CHECKLIST_PRESET_FIELD_PATH, parseChecklistPreset} from '../../../domain/snippetCatalogue.ts';
import {checklistPresetFromSchedule, describeChecklistPreset, type ChecklistOutcome, type ChecklistPreset} from '../checklistPresets.ts';
import {EICR_INSPECTION_SCHEDULE, isScheduleSubheading} from '../../../domain/inspectionSchedule.ts';

const NO_COMPANY = 'no-company';
const NAME_LIMIT = 120;

export interface SnippetRow {
  id: string;
  title?: string | null;
  content?: string | null;
  createdAt?: string | null;
}

// ---- Editor --------------------------------------------------------------------------------

export interface ChecklistPresetEditorProps {
  initialPreset: ChecklistPreset;
  snippet?: SnippetRow;
  editItems?: boolean;
  onClose(): void;
  returnFocus?: RefObject<HTMLElement | null>;
}

const KEEP = 'keep';

/** Saves a checklist as a company snippet; with editItems each item's value can be chosen or kept. */
export function ChecklistPresetEditor({initialPreset, snippet, editItems = true, onClose, returnFocus}: ChecklistPresetEditorProps) {
  const {user} = useAuth();
  const {can} = usePermissions();
  const syncClient = useSyncClient();
  const allowed = can('manage_presetta');
  const [name, setName] = useState(snippet?.title ?? '');
  const [items, setItems] = useState<Record<string, ChecklistOutcome>>(() => ({...initialPreset.items}));
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  // Fixed when the dialog opens, so that a retry after a failure writes the same row.
  const [fixed] = useState(() => ({id: createId(), createdAt: new Date().toISOString()}));
  const summary = describeChecklistPreset({version: 1, items});

  const close = () => {
    if (saving) return;
    onClose();
    requestAnimationFrame(() => returnFocus?.current?.focus());
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (!user?.companyId || !allowed || saving) return;
    const title = name.trim();
    if (!title) return setError('Enter a preset name.');
    const preset = parseChecklistPreset(JSON.stringify({version: 1, items}));
    if (!preset) return setError('Choose at least one checklist value.');
    setError(null);
    setSaving(true);
    try {
      const content = JSON.stringify(preset);
      const request = snippet
        ? mutators.snippets.update({id: snippet.id, title, content, updatedAt: new Date().toISOString()} as never)
        : mutators.snippets.upsert({
            id: fixed.id,
            companyId: user.companyId,
            createdBy: user.id,
            reportType: 'EICR',
            fieldPath: CHECKLIST_PRESET_FIELD_PATH,
            title,
            content,
            createdAt: fixed.createdAt,
          } as never);
      await runJournaledMutation(syncClient as unknown as JournalSyncClient, request);
      toast.success(snippet ? 'Checklist preset updated.' : 'Checklist preset saved.');
      setSaving(false);
      onClose();
      requestAnimationFrame(() => returnFocus?.current?.focus());
    } catch {
      setSaving(false);
      setError('Could not save the preset. Your changes are still here. Try again.');
    }
  };

  return (
    <Dialog open onOpenChange={(open) => !open && close()}>
      <DialogContent
        className="max-h-[90vh] overflow-y-auto sm:max-w-2xl"
        onEscapeKeyDown={(e) => saving && e.preventDefault()}
        onInteractOutside={(e) => saving && e.preventDefault()}
      >
        <form onSubmit={(e) => void submit(e)} className="grid gap-4" noValidate>
          <DialogHeader>
            <DialogTitle>{snippet ? 'Edit checklist preset' : 'Save checklist preset'}</DialogTitle>
            <DialogDescription>
              Shared with your company. Only ✓, LIM and N/A are saved. C1, C2, C3 and FI become ✓; observations and signatures stay on the report.
            </DialogDescription>
          </DialogHeader>
          <div className="grid gap-1.5">
            <Label htmlFor="checklist-preset-name">Preset name</Label>
            <Input
              id="checklist-preset-name"
              required
              maxLength={NAME_LIMIT}
              placeholder="e.g. Standard rental"
              value={name}
              onChange={(e) => setName(e.target.value)}
            />
          </div>
          <p className="text-sm text-muted-foreground" data-testid="checklist-preset-summary">
            {summary}
          </p>
          {editItems ? (
            <fieldset className="grid gap-2">
              <legend className="sr-only">Checklist values</legend>
              {EICR_INSPECTION_SCHEDULE.map((section, index) => (
                <details key={section.id} open={index === 0} className="rounded-md border p-2">
                  <summary className="cursor-pointer text-sm font-semibold">{section.title}</summary>
                  <div className="mt-2 grid gap-1">
                    {section.items.map((item) =>
                      isScheduleSubheading(item) ? (
                        <div key={item.id} className="grid gap-1">
                          <p className="text-xs font-semibold">{item.title}</p>
                          {item.subItems.map((sub) => (
                            <PresetRow
                              key={sub.id}
                              path={`${item.path}.${sub.path}`}
                              label={sub.text}
                              accessibleName={`${item.title.split(/\s+/)[0] || item.title} — ${sub.text}`}
                              items={items}
                              setItems={setItems}
                            />
                          ))}
                        </div>
                      ) : (
                        <PresetRow
                          key={item.id}
                          path={item.path}
                          label={`${item.ref} ${item.text || item.description || ''}`}
                          items={items}
                          setItems={setItems}
                        />
                      ),
                    )}
                  </div>
                </details>
              ))}
              <p className="text-xs text-muted-foreground">Keep leaves that item unchanged when the preset is applied.</p>
            </fieldset>
          ) : null}
          {error ? (
            <p role="alert" className="text-sm text-destructive">
              {error}
            </p>
          ) : null}
          <DialogFooter>
            <Button type="button" variant="outline" onClick={close} disabled={saving}>
              Cancel
            </Button>
            <Button type="submit" disabled={saving || !allowed}>
              {saving ? 'Saving…' : 'Save preset'}
            </Button>
          </DialogFooter>
        </form>
      </DialogContent>
    </Dialog>
  );
}

function PresetRow({
  path,
  label,
  accessibleName,
  items,
  setItems,
}: {
  path: string;
  label: string;
  accessibleName?: string;
  items: Record<string, ChecklistOutcome>;
  setItems(update: (items: Record<string, ChecklistOutcome>) => Record<string, ChecklistOutcome>): void;
}) {
  const value = items[path] ?? KEEP;
  return (
    <label className="flex items-center justify-between gap-2 text-sm">
      <span className="min-w-0 flex-1">{label}</span>
      <select
        aria-label={accessibleName ?? label}
        className="rounded-md border bg-background px-2 py-1 text-sm"
        value={value}
        onChange={(e) => {
          const next = e.target.value;
          setItems((current) => {
            const copy = {...current};
            if (next === KEEP) delete copy[path];
            else copy[path] = next as ChecklistOutcome;
            return copy;
          });
        }}
      >
        <option value={KEEP}>Keep</option>
        <option value="OK">✓</option>
        <option value="LIM">LIM</option>
        <option value="NA">N/A</option>
      </select>
    </label>
  );
}

// ---- Bar -------------------------------------------------------------------------------------

export interface ChecklistPresetBarProps {
  schedule: unknown;
  disabled: boolean;
  onDomestic(): void;
  onReset(): void;
  onApply(preset: ChecklistPreset, name: string): void;
}

export function ChecklistPresetBar({schedule, disabled, onDomestic, onReset, onApply}: ChecklistPresetBarProps) {
  const {user} = useAuth();
  const {can} = usePermissions();
  const companyId = user?.companyId ?? NO_COMPANY;
  const [rows = [], status] = useSyncQuery(namedQueries.snippets_d837e229({p0: companyId, p1: 'EICR', p2: CHECKLIST_PRESET_FIELD_PATH}), {
    ...LIST_QUERY_OPTIONS,
    enabled: !!user?.companyId,
  });
  const saved = useMemo(
    () =>
      (rows as unknown as SnippetRow[])
        .map((row) => ({row, preset: parseChecklistPreset(row.content)}))
        .filter((x): x is {row: SnippetRow; preset: ChecklistPreset} => x.preset !== null)
        .sort((a, b) => String(a.row.title ?? '').localeCompare(String(b.row.title ?? ''))),
    [rows],
  );
  const [editor, setEditor] = useState<ChecklistPreset | null>(null);
  const menuButton = useRef<HTMLButtonElement>(null);
  const canSave = can('manage_presetta');

  return (
    <div className="flex flex-wrap items-center gap-2 rounded-lg border p-3">
      <p className="mr-auto text-sm">
        <strong>Presetta:</strong> <span className="text-muted-foreground">Quickly populate items. Won&apos;t overwrite observations.</span>
      </p>
      <div className="flex">
        <Button type="button" variant="outline" size="sm" className="rounded-r-none" disabled={disabled} onClick={onDomestic}>
          Domestic
        </Button>
        <DropdownMenu>
          <DropdownMenuTrigger asChild disabled={disabled}>
            <Button
              ref={menuButton}
              type="button"
              variant="outline"
              size="sm"
              className="rounded-l-none border-l-0 px-2"
              disabled={disabled}
              aria-label="Checklist presets"
            >
              <ChevronDownIcon aria-hidden />
            </Button>
          </DropdownMenuTrigger>
          <DropdownMenuContent align="end" className="w-72" onCloseAutoFocus={(e) => editor && e.preventDefault()}>
            <DropdownMenuLabel>Saved checklists</DropdownMenuLabel>
            {saved.length === 0 ? (
              <p className="px-2 py-1.5 text-sm text-muted-foreground">{status.type === 'complete' ? 'No saved checklists yet.' : 'Loading checklists…'}</p>
            ) : (
              saved.map(({row, preset}) => (
                <DropdownMenuItem key={row.id} onSelect={() => onApply(preset, String(row.title ?? ''))} className="grid gap-0">
                  <span>{row.title}</span>
                  <span className="text-xs text-muted-foreground">{describeChecklistPreset(preset)}</span>
                </DropdownMenuItem>
              ))
            )}
            {canSave ? (
              <>
                <DropdownMenuSeparator />
                <DropdownMenuItem onSelect={() => setEditor(checklistPresetFromSchedule(schedule))}>Save current checklist…</DropdownMenuItem>
              </>
            ) : null}
          </DropdownMenuContent>
        </DropdownMenu>
      </div>
      <Button type="button" variant="outline" size="sm" disabled={disabled} onClick={onReset}>
        Reset
      </Button>
      {editor ? <ChecklistPresetEditor initialPreset={editor} editItems={false} onClose={() => setEditor(null)} returnFocus={menuButton} /> : null}
    </div>
  );
}
