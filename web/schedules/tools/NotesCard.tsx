import {ChevronDown, Copy, Plus, Trash2} from 'lucide-react';
import {useState, type ReactNode} from 'react';
import {createId} from '../../base/createId.ts';
import type {PlainObject} from '../../base/merge.ts';
import {
  AlertDialog,
  AlertDialogAction,
  AlertDialogCancel,
  AlertDialogContent,
  AlertDialogDescription,
  AlertDialogFooter,
  AlertDialogHeader,
  AlertDialogTitle,
} from '../../ui/alert-dialog.tsx';
import {Badge} from '../../ui/badge.tsx';
import {Button} from '../../ui/button.tsx';
import {Card, CardContent, CardHeader} from '../../ui/card.tsx';
import {cn} from '../../ui/cn.ts';
import {Input} from '../../ui/input.tsx';
import {Label} from '../../ui/label.tsx';
import {Textarea} from '../../ui/textarea.tsx';
import {
  buildVentilationSummary,
  freshMaterialsChecklist,
  generalNotesText,
  isMaterialsItemCompleted,
  MATERIALS_ACTIONS,
  MATERIALS_CHECKLIST_CATALOGUE,
  materialsSectionId,
  matchingSuggestions,
  mergeMaterialsChecklist,
  VENTILATION_ROOM_SUGGESTIONS,
  VENTILATION_SYSTEM_SUGGESTIONS,
  type MaterialsChecklistItem,
  type VentilationEntry,
} from './notes.ts';

// The last card of both schedule steps: the notes printed on a page of their
// own. The free text is kept aside while another mode is used.

export interface AdditionalNotesCardProps {
  kind: 'EICR' | 'EIC';
  badge: string | null;
  locked: boolean;
  children: ReactNode;
}

export function AdditionalNotesCard({kind, badge, locked, children}: AdditionalNotesCardProps) {
  const [open, setOpen] = useState(false);
  const contentId = kind === 'EICR' ? 'eicr-additional-notes-content' : 'eic-additional-notes-content';
  return (
    <Card className={cn(locked && 'opacity-60')} data-testid="additional-notes-card">
      <CardHeader className="p-0">
        <button
          type="button"
          aria-expanded={open}
          aria-controls={contentId}
          onClick={() => setOpen(!open)}
          className="flex w-full items-start justify-between gap-3 p-6 text-left"
        >
          <span className="space-y-1">
            <span className="block font-semibold">Additional Notes & Comments</span>
            <span className="text-muted-foreground block text-sm">
              {kind === 'EICR'
                ? 'Add any extra details, observations, or limitations. These will appear on a separate page in the PDF.'
                : 'Add any extra details or comments. These will appear on a separate page in the PDF.'}
            </span>
          </span>
          <span className="flex items-center gap-2">
            {badge ? (
              <Badge variant="secondary" aria-label={`${badge} added`}>
                {badge}
              </Badge>
            ) : null}
            <ChevronDown className={cn('size-4 transition-transform', open && 'rotate-180')} aria-hidden />
          </span>
        </button>
      </CardHeader>
      {open ? <CardContent id={contentId}>{children}</CardContent> : null}
    </Card>
  );
}

function ModeSwitch<T extends string>({
  value,
  options,
  onChange,
  disabled,
}: {
  value: T;
  options: readonly [T, string][];
  onChange: (mode: T) => void;
  disabled: boolean;
}) {
  return (
    <div role="radiogroup" aria-label="Additional notes input mode" className="mb-3 inline-flex rounded-md border p-0.5">
      {options.map(([mode, label]) => (
        <button
          key={mode}
          type="button"
          role="radio"
          aria-checked={value === mode}
          disabled={disabled}
          onClick={() => value !== mode && onChange(mode)}
          className={cn('rounded px-3 py-1.5 text-sm', value === mode && 'bg-primary text-primary-foreground')}
        >
          {label}
        </button>
      ))}
    </div>
  );
}

function NotesText({id, value, onChange, disabled, hint}: {id: string; value: string; onChange: (text: string) => void; disabled: boolean; hint: string}) {
  return (
    <div className="space-y-1.5">
      <Label htmlFor={id}>Notes</Label>
      <Textarea
        id={id}
        className="navigable-form-input min-h-32"
        placeholder="Type your notes here..."
        value={value}
        disabled={disabled}
        onChange={(event) => onChange(event.target.value)}
      />
      <p className="text-muted-foreground text-xs">{hint}</p>
    </div>
  );
}

// ---------------------------------------------------------------- EICR

export function eicrNotesBadge(notes: PlainObject | null | undefined, materialsEnabled: boolean): string | null {
  if (!materialsEnabled) return String(notes?.additionalNotes ?? '').trim() ? 'General notes' : null;
  const mode = notes?.additionalNotesMode ?? 'general';
  if (mode === 'materials') return mergeMaterialsChecklist(notes?.materialsChecklist).some(isMaterialsItemCompleted) ? 'Materials list' : null;
  return generalNotesText(notes).trim() ? 'General notes' : null;
}

export interface EicrNotesEditorProps {
  value: PlainObject;
  onChange: (update: (current: PlainObject) => PlainObject) => void;
  disabled: boolean;
}

export function EicrNotesEditor({value, onChange, disabled}: EicrNotesEditorProps) {
  const [confirmReset, setConfirmReset] = useState(false);
  const mode = value.additionalNotesMode === 'materials' ? 'materials' : 'general';
  const checklist = mergeMaterialsChecklist(value.materialsChecklist);
  const completed = checklist.filter(isMaterialsItemCompleted).length;
  const switchTo = (next: 'general' | 'materials') =>
    onChange((current) => {
      const general = generalNotesText(current);
      return {
        ...current,
        additionalNotesMode: next,
        generalAdditionalNotes: general,
        materialsChecklist: mergeMaterialsChecklist(current.materialsChecklist),
        additionalNotes: next === 'general' ? general : '',
      };
    });
  const setItem = (id: string, patch: Partial<MaterialsChecklistItem>) =>
    onChange((current) => ({
      ...current,
      materialsChecklist: mergeMaterialsChecklist(current.materialsChecklist).map((item) => (item.id === id ? {...item, ...patch} : item)),
    }));
  return (
    <div>
      <ModeSwitch
        value={mode}
        options={[
          ['general', 'General notes'],
          ['materials', 'Materials checklist'],
        ]}
        onChange={switchTo}
        disabled={disabled}
      />
      {mode === 'general' ? (
        <NotesText
          id="additional-notes"
          value={generalNotesText(value)}
          disabled={disabled}
          hint="A dedicated PDF page is only added when notes have been entered."
          onChange={(text) => onChange((current) => ({...current, generalAdditionalNotes: text, additionalNotes: text}))}
        />
      ) : (
        <div className="space-y-4">
          <div className="flex flex-wrap items-start justify-between gap-2">
            <div>
              <h3 className="font-semibold">Testing fault finding materials checklist</h3>
              <p className="text-muted-foreground text-sm">
                Enter the quantity, choose one action, and add an optional comment. Only completed rows will appear on the separate PDF page.
              </p>
            </div>
            <div className="flex items-center gap-2">
              <span className="text-sm">{`${completed} rows completed`}</span>
              <Button type="button" size="sm" variant="outline" disabled={disabled || completed === 0} onClick={() => setConfirmReset(true)}>
                Reset checklist
              </Button>
            </div>
          </div>
          {MATERIALS_CHECKLIST_CATALOGUE.map(({location}) => {
            const items = checklist.filter((item) => item.location === location);
            return (
              <section key={location} id={materialsSectionId(location)}>
                <h4 className="mb-1 font-medium">{location}</h4>
                <MaterialsTable items={items} disabled={disabled} setItem={setItem} />
              </section>
            );
          })}
          {checklist.some((item) => !MATERIALS_CHECKLIST_CATALOGUE.some((l) => l.location === item.location)) ? (
            <MaterialsTable
              items={checklist.filter((item) => !MATERIALS_CHECKLIST_CATALOGUE.some((l) => l.location === item.location))}
              disabled={disabled}
              setItem={setItem}
            />
          ) : null}
        </div>
      )}
      <AlertDialog open={confirmReset} onOpenChange={setConfirmReset}>
        <AlertDialogContent>
          <AlertDialogHeader>
            <AlertDialogTitle>Reset materials checklist?</AlertDialogTitle>
            <AlertDialogDescription>
              This will clear every number, selected action, and comment from the materials checklist. This cannot be undone.
            </AlertDialogDescription>
          </AlertDialogHeader>
          <AlertDialogFooter>
            <AlertDialogCancel>Cancel</AlertDialogCancel>
            <AlertDialogAction
              className="bg-destructive text-white hover:bg-destructive/90"
              onClick={() => onChange((current) => ({...current, materialsChecklist: freshMaterialsChecklist()}))}
            >
              Reset checklist
            </AlertDialogAction>
          </AlertDialogFooter>
        </AlertDialogContent>
      </AlertDialog>
    </div>
  );
}

function MaterialsTable({
  items,
  disabled,
  setItem,
}: {
  items: MaterialsChecklistItem[];
  disabled: boolean;
  setItem: (id: string, patch: Partial<MaterialsChecklistItem>) => void;
}) {
  return (
    <table className="w-full text-sm">
      <thead>
        <tr>
          {['Subject', 'Number', ...MATERIALS_ACTIONS.map((a) => a.label), 'Comments'].map((heading) => (
            <th key={heading} className="px-1 text-left font-medium">
              {heading}
            </th>
          ))}
        </tr>
      </thead>
      <tbody>
        {items.map((item) => (
          <tr key={item.id}>
            <th scope="row" className="px-1 text-left font-normal">
              {item.subject}
            </th>
            <td className="px-1">
              <Input
                aria-label={`${item.subject} number`}
                value={item.number}
                disabled={disabled}
                onChange={(e) => setItem(item.id, {number: e.target.value})}
              />
            </td>
            {MATERIALS_ACTIONS.map((action) => {
              const pressed = item.action === action.value;
              return (
                <td key={action.value} className="px-1 text-center">
                  <button
                    type="button"
                    aria-pressed={pressed}
                    aria-label={`${action.label} ${item.subject}: ${pressed ? 'checked' : 'not checked'}`}
                    disabled={disabled}
                    onClick={() => setItem(item.id, {action: pressed ? '' : action.value})}
                    className={cn('size-6 rounded border', pressed && 'bg-primary')}
                  />
                </td>
              );
            })}
            <td className="px-1">
              <Input
                placeholder="Add comment"
                aria-label={`${item.subject} comments`}
                value={item.comments}
                disabled={disabled}
                onChange={(e) => setItem(item.id, {comments: e.target.value})}
              />
            </td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}

// ---------------------------------------------------------------- EIC / COC

const newEntry = (): VentilationEntry => ({id: createId(), system: '', room: '', boostLitresPerSecond: '', trickleLitresPerSecond: ''});
const entriesOf = (value: PlainObject) => (Array.isArray(value.ventilationEntries) ? (value.ventilationEntries as VentilationEntry[]) : []);

export function eicNotesBadge(notes: PlainObject | null | undefined): string | null {
  const mode = notes?.additionalNotesMode ?? 'general';
  if (mode === 'ventilation') {
    return entriesOf(notes ?? {}).some((e) => [e.system, e.room, e.boostLitresPerSecond, e.trickleLitresPerSecond].some((v) => String(v ?? '').trim() !== ''))
      ? 'Ventilation'
      : null;
  }
  return generalNotesText(notes).trim() ? 'General notes' : null;
}

export interface EicNotesEditorProps {
  value: PlainObject;
  onChange: (next: PlainObject) => void;
  disabled: boolean;
}

export function EicNotesEditor({value, onChange, disabled}: EicNotesEditorProps) {
  const mode = value.additionalNotesMode === 'ventilation' ? 'ventilation' : 'general';
  const entries = entriesOf(value);
  const general = generalNotesText(value);
  const switchTo = (next: 'general' | 'ventilation') => {
    if (next === 'ventilation' && entries.length === 0) {
      onChange({...value, additionalNotesMode: 'ventilation', generalAdditionalNotes: general, ventilationEntries: [newEntry()], additionalNotes: ''});
      return;
    }
    onChange({
      ...value,
      additionalNotesMode: next,
      generalAdditionalNotes: general,
      additionalNotes: next === 'ventilation' ? buildVentilationSummary(entries) : general,
    });
  };
  const setEntries = (next: VentilationEntry[]) => onChange({...value, ventilationEntries: next, additionalNotes: buildVentilationSummary(next)});
  const setField = (id: string, field: keyof VentilationEntry, text: string) => setEntries(entries.map((e) => (e.id === id ? {...e, [field]: text} : e)));
  return (
    <div>
      <ModeSwitch
        value={mode}
        options={[
          ['general', 'General notes'],
          ['ventilation', 'Ventilation schedule'],
        ]}
        onChange={switchTo}
        disabled={disabled}
      />
      {mode === 'general' ? (
        <NotesText
          id="eic-additional-notes"
          value={general}
          disabled={disabled}
          hint="A dedicated PDF page is only added when notes have been entered."
          onChange={(text) => onChange({...value, generalAdditionalNotes: text, additionalNotes: text})}
        />
      ) : (
        <div className="space-y-3">
          <div className="rounded-md border p-3">
            <h3 className="font-semibold">Ventilation Characteristics</h3>
            <p className="text-muted-foreground text-sm">
              Record the designed or measured airflow for each ventilation point. A readable summary will be added to the PDF notes.
            </p>
          </div>
          {entries.length === 0 ? <p className="text-muted-foreground text-sm">Add a ventilation point to begin the PDF summary.</p> : null}
          {entries.map((entry, index) => (
            <div key={entry.id} className="space-y-2 rounded-md border p-3" data-ventilation-point={index + 1}>
              <div className="flex items-center justify-between">
                <h4 className="font-medium">{`Ventilation point ${index + 1}`}</h4>
                <span className="flex gap-1">
                  <Button
                    type="button"
                    size="icon"
                    variant="ghost"
                    aria-label={`Duplicate ventilation point ${index + 1}`}
                    disabled={disabled}
                    onClick={() => setEntries([...entries.slice(0, index + 1), {...entry, id: createId()}, ...entries.slice(index + 1)])}
                  >
                    <Copy aria-hidden />
                  </Button>
                  <Button
                    type="button"
                    size="icon"
                    variant="ghost"
                    aria-label={`Remove ventilation point ${index + 1}`}
                    disabled={disabled}
                    onClick={() => setEntries(entries.filter((e) => e.id !== entry.id))}
                  >
                    <Trash2 aria-hidden />
                  </Button>
                </span>
              </div>
              <div className="grid gap-2 sm:grid-cols-2">
                <SuggestionField
                  label="System"
                  placeholder="Type system"
                  value={entry.system}
                  suggestions={VENTILATION_SYSTEM_SUGGESTIONS}
                  disabled={disabled}
                  onChange={(t) => setField(entry.id, 'system', t)}
                />
                <SuggestionField
                  label="Room"
                  placeholder="Type room"
                  value={entry.room}
                  suggestions={VENTILATION_ROOM_SUGGESTIONS}
                  disabled={disabled}
                  onChange={(t) => setField(entry.id, 'room', t)}
                />
                {(
                  [
                    ['boostLitresPerSecond', 'Boost airflow', `ventilation-boost-${entry.id}`],
                    ['trickleLitresPerSecond', 'Trickle airflow', `ventilation-trickle-${entry.id}`],
                  ] as const
                ).map(([field, label, id]) => (
                  <div key={field} className="space-y-1">
                    <Label htmlFor={id}>{label}</Label>
                    <div className="relative">
                      <Input
                        id={id}
                        inputMode="decimal"
                        pattern="[0-9]*[.,]?[0-9]*"
                        className="pr-10"
                        value={entry[field]}
                        disabled={disabled}
                        onChange={(e) => setField(entry.id, field, e.target.value)}
                      />
                      <span className="text-muted-foreground pointer-events-none absolute top-1/2 right-3 -translate-y-1/2 text-xs">l/s</span>
                    </div>
                  </div>
                ))}
              </div>
            </div>
          ))}
          <Button type="button" variant="outline" className="w-full border-dashed" disabled={disabled} onClick={() => setEntries([...entries, newEntry()])}>
            <Plus aria-hidden /> Add ventilation point
          </Button>
        </div>
      )}
    </div>
  );
}

function SuggestionField({
  label,
  placeholder,
  value,
  suggestions,
  disabled,
  onChange,
}: {
  label: string;
  placeholder: string;
  value: string;
  suggestions: readonly string[];
  disabled: boolean;
  onChange: (text: string) => void;
}) {
  const [focused, setFocused] = useState(false);
  const [highlight, setHighlight] = useState(0);
  const list = focused ? matchingSuggestions(suggestions, value) : [];
  return (
    <div className="relative space-y-1">
      <Label>
        {label}
        <Input
          placeholder={placeholder}
          value={value}
          disabled={disabled}
          onFocus={() => setFocused(true)}
          onBlur={() => setFocused(false)}
          onChange={(e) => {
            onChange(e.target.value);
            setHighlight(0);
          }}
          onKeyDown={(e) => {
            if (list.length === 0) return;
            if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
              e.preventDefault();
              setHighlight((h) => (h + (e.key === 'ArrowDown' ? 1 : list.length - 1)) % list.length);
            } else if (e.key === 'Enter') {
              e.preventDefault();
              onChange(list[highlight] ?? value);
            } else if (e.key === 'Escape') setFocused(false);
          }}
        />
      </Label>
      {list.length > 0 ? (
        <ul role="listbox" className="bg-popover absolute bottom-full z-10 mb-1 w-full rounded-md border shadow">
          {list.map((s, i) => (
            <li
              key={s}
              role="option"
              aria-selected={i === highlight}
              className={cn('cursor-pointer px-2 py-1 text-sm', i === highlight && 'bg-accent')}
              onMouseDown={(e) => {
                e.preventDefault();
                onChange(s);
              }}
            >
              {s}
            </li>
          ))}
        </ul>
      ) : null}
    </div>
  );
}
