import {useEffect, useMemo, useState} from 'react';
import {useAuth} from '../../auth/AuthProvider.tsx';
import {createId} from '../../base/createId.ts';
import {mutators} from '../../data/mutators.ts';
import {namedQueries} from '../../data/queries.ts';
import {parseApplianceTemplate} from '../../domain/snippetCatalogue.ts';
import {PAT_APPLIANCE_TEMPLATE_FIELD_PATH} from '../../domain/snippetFields.ts';
import {runJournaledMutation, type JournalSyncClient} from '../../offline/journal.ts';
import {useSyncClient} from '../../sync/SyncProvider.tsx';
import {LIST_QUERY_OPTIONS, useSyncQuery} from '../../sync/useSyncQuery.ts';
import {Button} from '../../ui/button.tsx';
import {cn} from '../../ui/cn.ts';
import {Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle} from '../../ui/dialog.tsx';
import {Input} from '../../ui/input.tsx';
import {Label} from '../../ui/label.tsx';
import {toast} from '../../ui/toast.tsx';
import {describeApplianceTemplate, type ApplianceTemplate} from './applianceRows.ts';

// Appliance set-ups kept in the company's snippet library: filling a row's
// empty values from one, or saving a row as one. Titles and descriptions are
// company text, rendered as text.

/** On narrow screens the dialogs rise from the bottom edge. */
const sheet = (isMobile: boolean) => cn(isMobile && 'top-auto bottom-0 translate-y-0 rounded-b-none sm:max-w-none');

interface SnippetRow {
  id: string;
  title?: string | null;
  reportType?: string | null;
  content?: unknown;
}

function chipsOf(template: ApplianceTemplate): string[] {
  const chips = describeApplianceTemplate(template);
  return chips.length ? chips : ['Appliance name only'];
}

export interface ApplianceSnippetPickerProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  onApply(template: ApplianceTemplate): void;
  isMobile: boolean;
}

export function ApplianceSnippetPicker({open, onOpenChange, onApply, isMobile}: ApplianceSnippetPickerProps) {
  const {user} = useAuth();
  const companyId = user?.companyId ?? user?.id ?? '';
  const [rows = []] = useSyncQuery(namedQueries.snippets_c321a448({p0: companyId, p1: PAT_APPLIANCE_TEMPLATE_FIELD_PATH}), {
    ...LIST_QUERY_OPTIONS,
    enabled: open && companyId !== '',
  });
  const [search, setSearch] = useState('');
  const snippets = useMemo(
    () =>
      (rows as unknown as SnippetRow[])
        .filter((row) => row.reportType === 'PAT')
        .map((row) => ({row, template: parseApplianceTemplate(row.content) as ApplianceTemplate | null}))
        .filter((entry): entry is {row: SnippetRow; template: ApplianceTemplate} => entry.template !== null),
    [rows],
  );
  const needle = search.trim().toLowerCase();
  const shown = needle
    ? snippets.filter(({row, template}) =>
        [row.title, template.description].some((text) =>
          String(text ?? '')
            .toLowerCase()
            .includes(needle),
        ),
      )
    : snippets;
  const choose = (template: ApplianceTemplate) => {
    onApply(template);
    onOpenChange(false);
    toast.success(`Applied: ${template.description}`);
  };
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent className={cn('max-h-[80vh] overflow-y-auto', sheet(isMobile))} data-slot="appliance-snippet-picker">
        <DialogHeader>
          <DialogTitle>Appliance Snippets</DialogTitle>
          <DialogDescription>Fill empty values in the selected appliance row.</DialogDescription>
        </DialogHeader>
        <Input aria-label="Search appliance snippets" placeholder="Search appliance snippets..." value={search} onChange={(e) => setSearch(e.target.value)} />
        <div className="grid gap-2">
          {shown.length === 0 ? (
            <div className="text-sm">
              <p className="font-medium">No appliance snippets found</p>
              <p className="text-muted-foreground">{needle ? 'Try a different search term.' : 'Save a row or add templates from the Presetta Library.'}</p>
            </div>
          ) : (
            shown.map(({row, template}) => (
              <Button
                key={row.id}
                type="button"
                variant="outline"
                className="h-auto flex-col items-start gap-1 py-2 text-left"
                onClick={() => choose(template)}
              >
                <span className="font-medium">{row.title || template.description}</span>
                <span className="text-muted-foreground text-xs">{template.description}</span>
                <span className="flex flex-wrap gap-1">
                  {chipsOf(template).map((chip) => (
                    <span key={chip} className="bg-muted rounded px-1.5 py-0.5 text-xs">
                      {chip}
                    </span>
                  ))}
                </span>
              </Button>
            ))
          )}
        </div>
        <p className="text-muted-foreground text-xs">Existing row values are preserved. Always verify test results before completing the certificate.</p>
      </DialogContent>
    </Dialog>
  );
}

export interface SaveApplianceSnippetDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  applianceData: ApplianceTemplate | null;
  isMobile: boolean;
}

export function SaveApplianceSnippetDialog({open, onOpenChange, applianceData, isMobile}: SaveApplianceSnippetDialogProps) {
  const {user} = useAuth();
  const syncClient = useSyncClient();
  const [name, setName] = useState('');
  const [saving, setSaving] = useState(false);
  useEffect(() => {
    if (open) setName(applianceData?.description ?? '');
  }, [open, applianceData]);

  const save = async () => {
    if (!user || !applianceData || saving) return;
    const title = name.trim();
    if (!title || !applianceData.description?.trim()) {
      toast.error('Enter a template name and appliance description.');
      return;
    }
    setSaving(true);
    try {
      const request = mutators.snippets.upsert({
        id: createId(),
        companyId: user.companyId ?? user.id,
        createdBy: user.id,
        reportType: 'PAT',
        fieldPath: PAT_APPLIANCE_TEMPLATE_FIELD_PATH,
        title,
        content: JSON.stringify(applianceData),
        createdAt: new Date().toISOString(),
      } as never);
      await runJournaledMutation(syncClient as unknown as JournalSyncClient, request);
      toast.success('Appliance snippet saved.');
      onOpenChange(false);
    } catch (error) {
      console.error('Failed to save PAT appliance snippet:', error);
      toast.error('Failed to save appliance snippet.');
    } finally {
      setSaving(false);
    }
  };

  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent className={sheet(isMobile)} data-slot="save-appliance-snippet">
        <DialogHeader>
          <DialogTitle>Save row as snippet</DialogTitle>
          <DialogDescription>Reuse this appliance setup on future PAT certificates.</DialogDescription>
        </DialogHeader>
        {applianceData ? (
          <div className="grid gap-1 text-sm">
            <p className="font-medium">{applianceData.description}</p>
            <p className="text-muted-foreground">{chipsOf(applianceData).join(' · ')}</p>
          </div>
        ) : null}
        <p className="text-xs text-amber-700 dark:text-amber-400">
          Saved defaults must still be checked against the appliance and the tester reading when the snippet is used.
        </p>
        <div className="grid gap-1.5">
          <Label htmlFor="appliance-snippet-name">Template name</Label>
          <Input
            id="appliance-snippet-name"
            autoFocus
            placeholder="e.g., Office kettle"
            value={name}
            onChange={(e) => setName(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter') void save();
            }}
          />
        </div>
        <DialogFooter>
          <Button type="button" variant="outline" onClick={() => onOpenChange(false)}>
            Cancel
          </Button>
          <Button type="button" disabled={saving || name.trim() === ''} onClick={() => void save()}>
            {saving ? 'Saving...' : 'Save snippet'}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
