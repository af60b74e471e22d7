import {Loader2Icon} from 'lucide-react';
import {useEffect, useMemo, useState} from 'react';
import {useSyncClient} from '../../sync/SyncProvider.tsx';
import {useAuth} from '../../auth/AuthProvider.tsx';
import type {JournalSyncClient} from '../../offline/journal.ts';
import {Button} from '../../ui/button.tsx';
import {Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle} from '../../ui/dialog.tsx';
import {Input} from '../../ui/input.tsx';
import {Label} from '../../ui/label.tsx';
import {Select, SelectContent, SelectItem, SelectTrigger, SelectValue} from '../../ui/select.tsx';
import {toast} from '../../ui/toast.tsx';
import {
  inferTemplateTags,
  TEMPLATE_BUILDING_TYPE_OPTIONS,
  TEMPLATE_OUTCOME_OPTIONS,
  TEMPLATE_WORK_TYPE_OPTIONS,
  templateTypeLabel,
  type TemplateTags,
} from '../core/reportTemplates.ts';
import {saveReportTemplate} from '../core/templateWrites.ts';

const NONE = 'none';

export interface SaveAsTemplateDialogProps {
  isOpen: boolean;
  onOpenChange: (open: boolean) => void;
  reportData: Record<string, unknown>;
  reportType: string;
  defaultName?: string;
}

function TagSelect({
  id,
  label,
  placeholder,
  value,
  options,
  disabled,
  onChange,
}: {
  id: string;
  label: string;
  placeholder: string;
  value: string;
  disabled: boolean;
  options: readonly {value: string; label: string}[];
  onChange: (value: string) => void;
}) {
  return (
    <div className="grid gap-1.5">
      <Label htmlFor={id}>{label}</Label>
      <Select value={value} onValueChange={onChange} disabled={disabled}>
        <SelectTrigger id={id} className="w-full">
          <SelectValue placeholder={placeholder} />
        </SelectTrigger>
        <SelectContent>
          <SelectItem value={NONE}>None</SelectItem>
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

/** Saves the report as one of the company's templates; the row goes through the write journal, so it also works offline. */
export function SaveAsTemplateDialog({isOpen, onOpenChange, reportData, reportType, defaultName = ''}: SaveAsTemplateDialogProps) {
  const {user} = useAuth();
  const syncClient = useSyncClient() as unknown as JournalSyncClient;
  const inferred = useMemo(() => inferTemplateTags(reportData, reportType), [reportData, reportType]);
  const [name, setName] = useState(defaultName);
  const [tags, setTags] = useState<TemplateTags>(inferred);
  const [saving, setSaving] = useState(false);

  useEffect(() => setTags(inferred), [inferred]);

  const reset = (nextName: string) => {
    setName(nextName);
    setTags(inferred);
  };

  const changeOpen = (open: boolean) => {
    if (saving) return;
    if (!open) reset(defaultName);
    onOpenChange(open);
  };

  const save = async () => {
    const trimmed = name.trim();
    if (!trimmed) {
      toast.error('Please enter a template name');
      return;
    }
    if (!user?.companyId) {
      toast.error('You must be logged in to save templates');
      return;
    }
    const tag = (value: string) => (value === NONE ? null : value);
    setSaving(true);
    try {
      await saveReportTemplate(
        syncClient,
        reportData,
        reportType,
        {
          name: trimmed,
          reportType,
          buildingType: tag(tags.buildingType),
          outcomeType: tag(tags.outcomeType),
          workType: tag(tags.workType),
        },
        {id: user.id, companyId: user.companyId},
      );
      toast.success('Template saved successfully');
      reset('');
      onOpenChange(false);
    } catch (error) {
      console.error('Failed to save template:', error);
      toast.error('Failed to save template');
    } finally {
      setSaving(false);
    }
  };

  const eic = reportType === 'EIC';
  return (
    <Dialog open={isOpen} onOpenChange={changeOpen}>
      <DialogContent
        className="sm:max-w-lg"
        onOpenAutoFocus={(event) => {
          event.preventDefault();
          document.getElementById('template-name')?.focus();
        }}
      >
        <DialogHeader>
          <DialogTitle>Save as Template</DialogTitle>
          <DialogDescription>
            Save this {templateTypeLabel(reportType)} report as a reusable template. Templates preserve all report data except IDs, dates, and signatures.
          </DialogDescription>
        </DialogHeader>
        <form
          className="grid gap-4"
          onSubmit={(event) => {
            event.preventDefault();
            void save();
          }}
        >
          <div className="grid gap-1.5">
            <Label htmlFor="template-name">Template Name *</Label>
            <Input id="template-name" value={name} disabled={saving} placeholder="e.g., Standard Dwelling EICR" onChange={(e) => setName(e.target.value)} />
          </div>
          {eic ? (
            <TagSelect
              id="template-work-type"
              label="Type of Work"
              placeholder="Select work type"
              value={tags.workType}
              disabled={saving}
              options={TEMPLATE_WORK_TYPE_OPTIONS}
              onChange={(v) => setTags((t) => ({...t, workType: v as TemplateTags['workType']}))}
            />
          ) : (
            <div className="grid gap-4 sm:grid-cols-2">
              <TagSelect
                id="template-building-type"
                label="Building Type"
                placeholder="Select type"
                value={tags.buildingType}
                disabled={saving}
                options={TEMPLATE_BUILDING_TYPE_OPTIONS}
                onChange={(v) => setTags((t) => ({...t, buildingType: v as TemplateTags['buildingType']}))}
              />
              <TagSelect
                id="template-outcome"
                label="Outcome"
                placeholder="Select outcome"
                value={tags.outcomeType}
                disabled={saving}
                options={TEMPLATE_OUTCOME_OPTIONS}
                onChange={(v) => setTags((t) => ({...t, outcomeType: v as TemplateTags['outcomeType']}))}
              />
            </div>
          )}
          <DialogFooter>
            <Button type="button" variant="outline" disabled={saving} onClick={() => changeOpen(false)}>
              Cancel
            </Button>
            <Button type="submit" disabled={saving || !name.trim()}>
              {saving ? (
                <>
                  <Loader2Icon className="size-4 animate-spin" aria-hidden />
                  Saving...
                </>
              ) : (
                'Save Template'
              )}
            </Button>
          </DialogFooter>
        </form>
      </DialogContent>
    </Dialog>
  );
}
