import {useEffect, useRef, useState, type FormEvent} from 'react';
import {InfoIcon} from 'lucide-react';
import {useAuth} from '../../auth/AuthProvider.tsx';
import {useAuthenticatedFetch} from '../../auth/useAuthenticatedFetch.ts';
import {useAuthorizedImage} from '../../auth/useAuthorizedImage.ts';
import {useSyncClient} from '../../sync/SyncProvider.tsx';
import type {Client} from '../../data/schema.ts';
import {mutators} from '../../data/mutators.ts';
import {runJournaledMutation, type JournalSyncClient} from '../../offline/journal.ts';
import {API_BASE_URL} from '../../platform/config.ts';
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
import {Switch} from '../../ui/switch.tsx';
import {Tooltip, TooltipContent, TooltipTrigger} from '../../ui/tooltip.tsx';
import {toast} from '../../ui/toast.tsx';
import {createId} from '../../base/createId.ts';
import {AddressAutocomplete} from './AddressAutocomplete.tsx';
import {CLIENT_LOGO_TYPES, clientFields, clientFormOf, EMPTY_CLIENT_FORM, isClientFormDirty, logoFileError, type ClientForm} from './clientEditorRules.ts';

type TextField = Exclude<keyof ClientForm, 'logoUrl' | 'showLogoOnCircuitLabels' | 'whiteLabel' | 'addressLine1' | 'city' | 'name'>;
const CONTACT_FIELDS: readonly {key: TextField; label: string; type?: string; inputMode?: 'tel' | 'email'; placeholder: string}[] = [
  {key: 'postcode', label: 'Postcode', placeholder: 'SW1A 1AA'},
  {key: 'phone', label: 'Phone Number', type: 'tel', inputMode: 'tel', placeholder: '+44 20 1234 5678'},
  {key: 'email', label: 'Email Address', type: 'email', inputMode: 'email', placeholder: 'office@example.co.uk'},
  {key: 'contactPerson', label: 'Contact Person', placeholder: 'Jane Smith'},
  {key: 'contractorRefNo', label: 'Contractor Reference', placeholder: 'CRN-2024-001'},
];

export interface ClientEditorModalProps {
  isOpen: boolean;
  onOpenChange: (open: boolean) => void;
  onSave: (client: Client) => void;
  /** The client to edit; without it a new client is added. */
  initialData?: Client | null;
}

const logoAddress = (url: string) => (url.startsWith('/api') ? `${API_BASE_URL}${url}` : url);

async function failureDetail(response: Response, fallback: string): Promise<string> {
  try {
    const body = (await response.json()) as {detail?: unknown};
    return typeof body.detail === 'string' && body.detail ? body.detail : fallback;
  } catch {
    return fallback;
  }
}

/**
 * Adds or edits a client, with its logo. The row goes through the write journal,
 * so it is kept on this device before the server hears of it; the logo is stored
 * by the server first, under the client's id.
 */
export function ClientEditorModal({isOpen, onOpenChange, onSave, initialData}: ClientEditorModalProps) {
  const {user} = useAuth();
  const syncClient = useSyncClient();
  const authFetch = useAuthenticatedFetch();
  const initial = useRef<ClientForm>(EMPTY_CLIENT_FORM);
  const [form, setForm] = useState<ClientForm>(EMPTY_CLIENT_FORM);
  const [pendingLogo, setPendingLogo] = useState<File | null>(null);
  const [localPreview, setLocalPreview] = useState<string | null>(null);
  const [removeLogo, setRemoveLogo] = useState(false);
  const [saving, setSaving] = useState(false);
  const [confirmDiscard, setConfirmDiscard] = useState(false);
  const fileInput = useRef<HTMLInputElement>(null);
  const editing = Boolean(initialData);
  const stored = useAuthorizedImage(!removeLogo && !pendingLogo && form.logoUrl ? logoAddress(form.logoUrl) : null);
  const preview = localPreview ?? stored.src;

  // Each opening starts from the client as stored, with no logo change pending.
  useEffect(() => {
    if (!isOpen) return;
    initial.current = clientFormOf(initialData);
    setForm(initial.current);
    setPendingLogo(null);
    setRemoveLogo(false);
    setConfirmDiscard(false);
  }, [isOpen, initialData]);

  useEffect(() => {
    if (!pendingLogo) {
      setLocalPreview(null);
      return;
    }
    const url = URL.createObjectURL(pendingLogo);
    setLocalPreview(url);
    return () => URL.revokeObjectURL(url);
  }, [pendingLogo]);

  const set = <K extends keyof ClientForm>(key: K, value: ClientForm[K]) => setForm((f) => ({...f, [key]: value}));
  const dirty = pendingLogo !== null || (removeLogo && Boolean(initial.current.logoUrl)) || isClientFormDirty(form, initial.current);

  const requestClose = (open: boolean) => {
    if (open) return onOpenChange(true);
    if (saving) return;
    if (dirty) return setConfirmDiscard(true);
    onOpenChange(false);
  };

  const chooseLogo = (file: File | undefined) => {
    if (!file) return;
    const error = logoFileError(file);
    if (error) {
      toast.error(error);
      return;
    }
    setPendingLogo(file);
    setRemoveLogo(false);
  };

  const logoAddressOf = (clientId: string) => `${API_BASE_URL}/api/assets/client-logo/${encodeURIComponent(clientId)}`;

  const uploadLogo = async (clientId: string, file: File): Promise<string> => {
    const body = new FormData();
    body.append('file', file, file.name);
    const response = await authFetch(logoAddressOf(clientId), {method: 'POST', body});
    if (response.status === 401) throw new Error('You must be logged in to upload a client logo.');
    if (!response.ok) throw new Error(await failureDetail(response, 'Failed to upload client logo.'));
    const {logoUrl} = (await response.json()) as {logoUrl: string};
    return logoUrl;
  };

  // Once the server has the row, the files it no longer names go. The row is written
  // first so that it never names a removed file; a failure here only leaves a file behind.
  const clearOldLogos = async (clientId: string) => {
    try {
      const response = await authFetch(logoAddressOf(clientId), {method: 'DELETE'});
      if (!response.ok) console.warn('[ClientEditorModal] Old client logos were not removed:', await failureDetail(response, 'Failed to remove client logo.'));
    } catch (error) {
      console.warn('[ClientEditorModal] Old client logos were not removed:', error);
    }
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (!user) return void toast.error('You must be logged in.');
    if (!form.name.trim()) return void toast.error('Client Name is required.');
    const id = initialData?.id ?? createId();
    setSaving(true);
    try {
      const logoUrl = pendingLogo ? await uploadLogo(id, pendingLogo) : removeLogo ? '' : form.logoUrl;
      const fields = clientFields(form, logoUrl);
      let row: Client;
      let outcome: string;
      if (initialData) {
        row = {...initialData, ...fields} as Client;
        outcome = await runJournaledMutation(syncClient as unknown as JournalSyncClient, mutators.client.update(row as never));
        toast.success('Client updated!');
      } else {
        row = {id, ownerId: user.id, ...fields} as Client;
        outcome = await runJournaledMutation(syncClient as unknown as JournalSyncClient, mutators.client.insert(row as never));
        toast.success('New client created!');
      }
      // A queued write is not on the server yet: the old files stay until a later save.
      if (initialData?.logoUrl && logoUrl !== initialData.logoUrl && outcome === 'acknowledged') void clearOldLogos(id);
      onSave(row);
      onOpenChange(false);
    } catch (failure) {
      toast.error(failure instanceof Error && failure.message ? failure.message : 'Failed to save client.');
    } finally {
      setSaving(false);
    }
  };

  return (
    <>
      <Dialog open={isOpen} onOpenChange={requestClose}>
        <DialogContent className="max-h-[90vh] overflow-y-auto sm:max-w-2xl">
          <form onSubmit={(event) => void submit(event)} noValidate>
            <DialogHeader>
              <DialogTitle>{editing ? 'Edit Client Details' : 'Add New Client'}</DialogTitle>
              <DialogDescription>
                {editing
                  ? 'Update client information for accurate electrical inspection records.'
                  : 'Add a new client to streamline EICR report creation and management.'}
              </DialogDescription>
            </DialogHeader>
            <div className="my-4 grid gap-3 sm:grid-cols-2">
              <div className="sm:col-span-2">
                <Label htmlFor="client-editor-name" className="mb-1.5">
                  Client Name <span aria-hidden>*</span>
                </Label>
                <Input
                  id="client-editor-name"
                  required
                  placeholder="Acme Property Management"
                  value={form.name}
                  disabled={saving}
                  onChange={(e) => set('name', e.target.value)}
                />
              </div>
              <div>
                <Label htmlFor="client-editor-address" className="mb-1.5">
                  Address
                </Label>
                <AddressAutocomplete
                  id="client-editor-address"
                  placeholder="Street address..."
                  value={form.addressLine1}
                  disabled={saving}
                  onChange={(text) => set('addressLine1', text)}
                  onAddressSelect={(address) => setForm((f) => ({...f, ...address}))}
                />
              </div>
              <div>
                <Label htmlFor="client-editor-city" className="mb-1.5">
                  City / Town
                </Label>
                <Input id="client-editor-city" value={form.city} disabled={saving} onChange={(e) => set('city', e.target.value)} />
              </div>
              {CONTACT_FIELDS.map((field) => (
                <div key={field.key}>
                  <Label htmlFor={`client-editor-${field.key}`} className="mb-1.5">
                    {field.label}
                  </Label>
                  <Input
                    id={`client-editor-${field.key}`}
                    type={field.type ?? 'text'}
                    inputMode={field.inputMode}
                    placeholder={field.placeholder}
                    value={form[field.key]}
                    disabled={saving}
                    onChange={(e) => set(field.key, e.target.value)}
                  />
                </div>
              ))}
            </div>
            <section className="mb-4 grid gap-3 rounded-lg border p-3" aria-labelledby="client-editor-logo">
              <div>
                <p id="client-editor-logo" className="font-medium">
                  Client Logo
                </p>
                <p className="text-sm text-muted-foreground">This logo will be used on the client's final certificates. PNG, JPEG, or WebP up to 5MB.</p>
              </div>
              <div className="flex flex-wrap items-center gap-3">
                {preview ? (
                  <img src={preview} alt="Client logo preview" className="h-16 max-w-40 rounded border bg-white object-contain p-1" />
                ) : (
                  <span className="text-sm text-muted-foreground">No client logo selected</span>
                )}
                <input
                  ref={fileInput}
                  type="file"
                  hidden
                  accept={CLIENT_LOGO_TYPES.join(',')}
                  data-testid="client-logo-input"
                  onChange={(e) => {
                    chooseLogo(e.target.files?.[0]);
                    e.target.value = '';
                  }}
                />
                <Button type="button" variant="outline" size="sm" disabled={saving} onClick={() => fileInput.current?.click()}>
                  {preview ? 'Replace Logo' : 'Choose Logo'}
                </Button>
                <Button
                  type="button"
                  variant="ghost"
                  size="sm"
                  disabled={saving || !preview}
                  onClick={() => {
                    setPendingLogo(null);
                    setRemoveLogo(true);
                  }}
                >
                  Remove
                </Button>
              </div>
              <div className="flex items-center justify-between gap-3">
                <div>
                  <p className="text-sm font-medium">Show on circuit labels</p>
                  <p className="text-xs text-muted-foreground">Include this client logo by default when printing circuit schedule labels.</p>
                </div>
                <Switch
                  aria-label="Toggle client logo on circuit labels"
                  checked={form.showLogoOnCircuitLabels}
                  disabled={saving}
                  onCheckedChange={(checked) => set('showLogoOnCircuitLabels', checked)}
                />
              </div>
              <div className="flex items-center justify-between gap-3">
                <p className="flex items-center gap-1 text-sm font-medium">
                  White label
                  <Tooltip>
                    <TooltipTrigger asChild>
                      <button type="button" aria-label="About white label reports" className="text-muted-foreground">
                        <InfoIcon className="size-3.5" />
                      </button>
                    </TooltipTrigger>
                    <TooltipContent>White label hides your company logo and branding name on generated reports for this client.</TooltipContent>
                  </Tooltip>
                </p>
                <Switch
                  aria-label="Toggle white label reports"
                  checked={form.whiteLabel}
                  disabled={saving}
                  onCheckedChange={(checked) => set('whiteLabel', checked)}
                />
              </div>
            </section>
            <DialogFooter>
              <Button type="button" variant="outline" disabled={saving} onClick={() => requestClose(false)}>
                Cancel
              </Button>
              <Button type="submit" disabled={saving}>
                {saving ? 'Saving...' : editing ? 'Update Client' : 'Save Client'}
              </Button>
            </DialogFooter>
          </form>
        </DialogContent>
      </Dialog>
      <AlertDialog open={confirmDiscard} onOpenChange={setConfirmDiscard}>
        <AlertDialogContent>
          <AlertDialogHeader>
            <AlertDialogTitle>Discard unsaved changes?</AlertDialogTitle>
            <AlertDialogDescription>If you close this form, you’ll lose your unsaved client details.</AlertDialogDescription>
          </AlertDialogHeader>
          <AlertDialogFooter>
            <AlertDialogCancel>Keep editing</AlertDialogCancel>
            <AlertDialogAction
              onClick={() => {
                setConfirmDiscard(false);
                onOpenChange(false);
              }}
            >
              Discard changes
            </AlertDialogAction>
          </AlertDialogFooter>
        </AlertDialogContent>
      </AlertDialog>
    </>
  );
}
