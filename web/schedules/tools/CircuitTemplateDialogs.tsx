import {useMemo, useState} from 'react';
import {LIST_QUERY_OPTIONS, useSyncQuery} from '../../sync/useSyncQuery.ts';
import {useSyncClient} from '../../sync/SyncProvider.tsx';
import {useAuth} from '../../auth/AuthProvider.tsx';
import {createId} from '../../base/createId.ts';
import {CIRCUIT_TEMPLATE_FIELD_PATH} from '../../domain/snippetFields.ts';
import {parseCircuitTemplate, type CircuitTemplate} from '../../domain/snippetCatalogue.ts';
import {mutators} from '../../data/mutators.ts';
import {namedQueries} from '../../data/queries.ts';
import {runJournaledMutation, type JournalSyncClient} from '../../offline/journal.ts';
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
import {Button} from '../../ui/button.tsx';
import {Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle} from '../../ui/dialog.tsx';
import {Input} from '../../ui/input.tsx';
import {Label} from '../../ui/label.tsx';
import {toast} from '../../ui/toast.tsx';
import {circuitTemplateChips} from './circuitTemplates.ts';

// Template names, descriptions and chips are company text: rendered as text.

function Chips({template}: {template: CircuitTemplate}) {
  return (
    <span className="flex flex-wrap gap-1">
      {circuitTemplateChips(template).map((chip) => (
        <span key={chip} className="bg-muted rounded px-1.5 py-0.5 text-xs">
          {chip}
        </span>
      ))}
    </span>
  );
}

export interface SaveCircuitTemplateDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  circuitData: CircuitTemplate | null;
  reportType?: 'EICR' | 'EIC';
}

export function SaveCircuitTemplateDialog({open, onOpenChange, circuitData, reportType = 'EICR'}: SaveCircuitTemplateDialogProps) {
  const {user} = useAuth();
  const syncClient = useSyncClient();
  const [name, setName] = useState(circuitData?.description ?? '');
  const [saving, setSaving] = useState(false);
  const save = async () => {
    if (!user || !circuitData || saving) return;
    const title = name.trim();
    if (!title) return void toast.error('Please enter a template name');
    setSaving(true);
    try {
      const request = mutators.snippets.upsert({
        id: createId(),
        companyId: user.companyId ?? user.id,
        createdBy: user.id,
        title,
        content: JSON.stringify(circuitData),
        reportType,
        fieldPath: CIRCUIT_TEMPLATE_FIELD_PATH,
        createdAt: new Date().toISOString(),
      } as never);
      const result = await runJournaledMutation(syncClient as unknown as JournalSyncClient, request);
      // Offline the write waits in the journal: say so rather than claim the server has it.
      if (result === 'queued') toast.success('Circuit template saved on this device', {description: 'It will sync when the connection returns.'});
      else toast.success('Circuit template saved!');
      onOpenChange(false);
    } catch (error) {
      console.error('Failed to save template:', error);
      toast.error('Failed to save template');
    } finally {
      setSaving(false);
    }
  };
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>Save as Template</DialogTitle>
          <DialogDescription>Save this circuit configuration for reuse</DialogDescription>
        </DialogHeader>
        {circuitData ? (
          <div className="space-y-1">
            <p className="text-sm font-medium">Template Preview</p>
            <Chips template={circuitData} />
          </div>
        ) : null}
        <div className="space-y-1.5">
          <Label htmlFor="circuit-template-name">Template Name</Label>
          <Input
            id="circuit-template-name"
            autoFocus
            placeholder="e.g., Shower Circuit, Ring Final..."
            value={name}
            onChange={(event) => setName(event.target.value)}
            onKeyDown={(event) => {
              if (event.key === 'Enter') void save();
            }}
          />
        </div>
        <DialogFooter>
          <Button type="button" variant="outline" onClick={() => onOpenChange(false)}>
            Cancel
          </Button>
          <Button type="button" disabled={saving || name.trim() === ''} onClick={() => void save()}>
            {saving ? 'Saving...' : 'Save Template'}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

export interface CircuitTemplatePickerProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  onApply: (template: CircuitTemplate, replace: boolean) => void;
  onSkipAndApply: (template: CircuitTemplate) => void;
  targetLabel: string | null;
  targetHasData: boolean;
  targetFeedsBoard: boolean;
  nextEmptyLabel: string | null;
  appliedCount: number;
}

interface SnippetRow {
  id: string;
  title?: string | null;
  content?: unknown;
}

export function CircuitTemplatePicker(props: CircuitTemplatePickerProps) {
  const {user} = useAuth();
  const companyId = user?.companyId ?? user?.id ?? '';
  const [rows = []] = useSyncQuery(namedQueries.snippets_c321a448({p0: companyId, p1: CIRCUIT_TEMPLATE_FIELD_PATH}), {
    ...LIST_QUERY_OPTIONS,
    enabled: props.open && companyId !== '',
  });
  const [search, setSearch] = useState('');
  const [confirm, setConfirm] = useState<CircuitTemplate | null>(null);
  const templates = useMemo(
    () =>
      (rows as unknown as SnippetRow[])
        .map((row) => ({row, template: parseCircuitTemplate(row.content)}))
        .filter((x): x is {row: SnippetRow; template: CircuitTemplate} => x.template !== null),
    [rows],
  );
  const needle = search.trim().toLowerCase();
  const shown = needle
    ? templates.filter(({template}) => {
        const opd = (template.opdDetails ?? {}) as Record<string, unknown>;
        return [template.description, opd.bsEn, opd.type].some((v) =>
          String(v ?? '')
            .toLowerCase()
            .includes(needle),
        );
      })
    : templates;
  const choose = (template: CircuitTemplate) => {
    if (props.targetHasData) setConfirm(template);
    else props.onApply(template, false);
  };
  return (
    <Dialog
      open={props.open}
      onOpenChange={(open) => {
        if (!open) setConfirm(null);
        props.onOpenChange(open);
      }}
    >
      <DialogContent className="max-h-[700px] overflow-y-auto">
        <DialogHeader>
          <DialogTitle>Circuit Templates</DialogTitle>
          <DialogDescription>Add templates to consecutive circuit rows</DialogDescription>
        </DialogHeader>
        <Input placeholder="Search templates..." value={search} onChange={(event) => setSearch(event.target.value)} />
        <div className="grid gap-2" data-circuit-templates="">
          {shown.length === 0 ? (
            <p className="text-muted-foreground text-sm">
              {needle ? 'No templates found. Try a different search term' : 'No templates found. Add templates from the Presetta Library'}
            </p>
          ) : null}
          {shown.map(({row, template}) => (
            <Button
              key={row.id}
              type="button"
              variant="outline"
              className="h-auto flex-col items-start gap-1 py-2"
              disabled={!props.targetLabel}
              onClick={() => choose(template)}
            >
              <span className="font-medium">{template.description || row.title}</span>
              <Chips template={template} />
            </Button>
          ))}
        </div>
        <DialogFooter className="items-center sm:justify-between">
          <span className="text-muted-foreground text-sm">
            {props.targetLabel ? `Next: ${props.targetLabel}${props.targetHasData ? ' (contains data)' : ''}` : 'No empty circuit rows left on this board'}
            {props.appliedCount > 0 ? ` · ${props.appliedCount} added` : ''}
          </span>
          <Button type="button" onClick={() => props.onOpenChange(false)}>
            Done
          </Button>
        </DialogFooter>
      </DialogContent>
      <AlertDialog open={confirm !== null} onOpenChange={(open) => !open && setConfirm(null)}>
        <AlertDialogContent>
          <AlertDialogHeader>
            <AlertDialogTitle>{`Replace ${props.targetLabel ?? 'row'}?`}</AlertDialogTitle>
            <AlertDialogDescription>
              {`This will clear the circuit details and recorded test results on this row, then apply ${confirm?.description || 'the selected template'}.${props.targetFeedsBoard ? ' Its link to the downstream distribution board will also be removed.' : ''}`}
            </AlertDialogDescription>
          </AlertDialogHeader>
          <AlertDialogFooter>
            <AlertDialogCancel>Cancel</AlertDialogCancel>
            {props.nextEmptyLabel && confirm ? (
              <Button type="button" variant="outline" onClick={() => (props.onSkipAndApply(confirm), setConfirm(null))}>
                {`Use ${props.nextEmptyLabel}`}
              </Button>
            ) : null}
            <AlertDialogAction onClick={() => confirm && props.onApply(confirm, true)}>Replace row data</AlertDialogAction>
          </AlertDialogFooter>
        </AlertDialogContent>
      </AlertDialog>
    </Dialog>
  );
}
