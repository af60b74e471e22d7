import {useState, type FormEvent} from 'react';
import {useAuth} from '../../auth/AuthProvider.tsx';
import {useSyncClient} from '../../sync/SyncProvider.tsx';
import type {Client} from '../../data/schema.ts';
import {mutators} from '../../data/mutators.ts';
import {runJournaledMutation, type JournalSyncClient} from '../../offline/journal.ts';
import {Button} from '../../ui/button.tsx';
import {Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle} from '../../ui/dialog.tsx';
import {Input} from '../../ui/input.tsx';
import {Label} from '../../ui/label.tsx';
import {toast} from '../../ui/toast.tsx';
import {createId} from '../../base/createId.ts';

const FIELDS = [
  {key: 'name', label: 'Client Name', required: true},
  {key: 'address', label: 'Address'},
  {key: 'postcode', label: 'Postcode'},
  {key: 'phone', label: 'Phone', type: 'tel'},
  {key: 'email', label: 'Email', type: 'email'},
  {key: 'contactPerson', label: 'Contact Person'},
] as const;

type ClientForm = Record<(typeof FIELDS)[number]['key'], string>;
const EMPTY: ClientForm = {name: '', address: '', postcode: '', phone: '', email: '', contactPerson: ''};

export interface ClientEditorModalProps {
  isOpen: boolean;
  onOpenChange: (open: boolean) => void;
  onSave: (client: Client) => void;
}

/** Adds a client: the row goes through the write journal, so it is kept on this device before the server hears of it. */
export function ClientEditorModal({isOpen, onOpenChange, onSave}: ClientEditorModalProps) {
  const {user} = useAuth();
  const syncClient = useSyncClient();
  const [form, setForm] = useState<ClientForm>(EMPTY);
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);

  const close = (open: boolean) => {
    if (!open && saving) return;
    if (!open) {
      setForm(EMPTY);
      setError(null);
    }
    onOpenChange(open);
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (!user) return;
    const name = form.name.trim();
    if (!name) {
      setError('Enter the client name.');
      return;
    }
    const optional = (value: string) => (value.trim() ? value.trim() : null);
    const row = {
      id: createId(),
      ownerId: user.id,
      name,
      address: optional(form.address),
      postcode: optional(form.postcode),
      phone: optional(form.phone),
      email: optional(form.email),
      contactPerson: optional(form.contactPerson),
    } as Client;
    setSaving(true);
    try {
      const outcome = await runJournaledMutation(syncClient as unknown as JournalSyncClient, mutators.client.insert(row as never));
      if (outcome === 'queued') toast.info('Client saved on this device', {description: 'It will sync when the connection returns.'});
      onSave(row);
      setForm(EMPTY);
      setError(null);
      onOpenChange(false);
    } catch (failure) {
      setError(failure instanceof Error ? failure.message : 'The client could not be saved.');
    } finally {
      setSaving(false);
    }
  };

  return (
    <Dialog open={isOpen} onOpenChange={close}>
      <DialogContent>
        <form onSubmit={(event) => void submit(event)} noValidate>
          <DialogHeader>
            <DialogTitle>Add Client</DialogTitle>
            <DialogDescription>The client is shared with your company and can be chosen on any certificate.</DialogDescription>
          </DialogHeader>
          <div className="my-4 grid gap-3 sm:grid-cols-2">
            {FIELDS.map((field) => (
              <div key={field.key} className={field.key === 'name' || field.key === 'address' ? 'sm:col-span-2' : undefined}>
                <Label htmlFor={`client-editor-${field.key}`} className="mb-1.5">
                  {field.label}
                  {'required' in field ? ' *' : ''}
                </Label>
                <Input
                  id={`client-editor-${field.key}`}
                  type={'type' in field ? field.type : 'text'}
                  value={form[field.key]}
                  disabled={saving}
                  onChange={(event) => setForm((f) => ({...f, [field.key]: event.target.value}))}
                />
              </div>
            ))}
          </div>
          {error ? (
            <p role="alert" className="mb-3 text-sm text-destructive">
              {error}
            </p>
          ) : null}
          <DialogFooter>
            <Button type="button" variant="outline" disabled={saving} onClick={() => close(false)}>
              Cancel
            </Button>
            <Button type="submit" disabled={saving}>
              {saving ? 'Saving…' : 'Save Client'}
            </Button>
          </DialogFooter>
        </form>
      </DialogContent>
    </Dialog>
  );
}
