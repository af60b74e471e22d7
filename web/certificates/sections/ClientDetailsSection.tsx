import {useState} from 'react';
import {Link} from '../../platform/router.tsx';
import {useAuth} from '../../auth/AuthProvider.tsx';
import {cn} from '../../ui/cn.ts';
import {Input} from '../../ui/input.tsx';
import {Label} from '../../ui/label.tsx';
import {ReadOnlyProvider} from '../../ui/read-only.tsx';
import {toCertificateClientDetails} from '../../data/reportTypes.ts';
import {ClientEditorModal} from './ClientEditorModal.tsx';
import {ClientCombobox} from './Comboboxes.tsx';

const PATH = 'part1_details.clientDetails';
const NAVIGABLE = 'navigable-form-input';
const READ_ONLY_LOOK = 'cursor-default border-dashed border-muted-foreground/40 bg-muted shadow-none dark:bg-muted/60';

export const CLIENT_DETAIL_FIELDS = [
  {key: 'name', id: 'client-name', label: 'Client Name', placeholder: 'Select a client to populate', wide: true},
  {key: 'address', id: 'client-address', label: 'Client Address', placeholder: 'Select a client to populate', wide: true},
  {key: 'postcode', id: 'client-postcode', label: 'Postcode', placeholder: 'Select client', wide: false},
  {key: 'telNo', id: 'client-tel', label: 'Telephone Number', placeholder: 'Select client', wide: false},
] as const;

export interface ClientRow {
  id: string;
  name?: string | null;
  address?: string | null;
  postcode?: string | null;
  phone?: string | null;
  email?: string | null;
  contactPerson?: string | null;
  contractorRefNo?: string | null;
}

export interface ClientDetailsSectionProps {
  report: Record<string, unknown> | null;
  clients: readonly ClientRow[];
  updateReport: (patch: Record<string, unknown>) => unknown;
  /** A new report starts from its client: the page fills it in and saves it. */
  createReport: (clientId: string, client?: ClientRow) => unknown;
  isPristine: boolean;
  isLocked: boolean;
  setActiveField: (path: string | null) => void;
  showGuidance?: boolean;
}

const text = (value: unknown) => (typeof value === 'string' ? value : '');

/** "Details of the Client": the client row the report is for, and the copy of its details printed on it. */
export function ClientDetailsSection({
  report,
  clients,
  updateReport,
  createReport,
  isPristine,
  isLocked,
  setActiveField,
  showGuidance = false,
}: ClientDetailsSectionProps) {
  const role = useAuth().user?.role ?? null;
  const office = role === 'office_staff';
  // Office staff keep the client details until the report is issued.
  const locked = office ? !!report?.lockReferenceNumber : isLocked;
  const clientId = text(report?.clientId);
  const details = ((report?.part1_details as Record<string, unknown> | null | undefined)?.clientDetails ?? {}) as Record<string, unknown>;
  const detailsReadOnly = locked || (!!clientId && !office);
  // A locked section disables its inputs, which greys them already.
  const readOnlyLook = detailsReadOnly && !locked;
  const [editorOpen, setEditorOpen] = useState(false);

  const choose = (id: string, row?: ClientRow) => {
    const client = row ?? clients.find((c) => c.id === id);
    if (isPristine) {
      createReport(id, client);
      return;
    }
    updateReport(client ? {clientId: id, [PATH]: toCertificateClientDetails(client)} : {clientId: id});
  };

  const input = (key: string, id: string, label: string, placeholder: string, wide: boolean) => (
    <div key={key} className={cn(wide && 'sm:col-span-2')}>
      <Label htmlFor={id} className="mb-1.5">
        {label}
      </Label>
      <Input
        id={id}
        // A read-only field must not look like one that takes typing: the browser drops every key.
        className={cn(NAVIGABLE, readOnlyLook && READ_ONLY_LOOK)}
        data-readonly={readOnlyLook || undefined}
        placeholder={placeholder}
        value={text(details[key])}
        readOnly={detailsReadOnly}
        disabled={locked}
        onFocus={() => setActiveField(`${PATH}.${key}`)}
        onBlur={() => setActiveField(null)}
        onChange={(event) => updateReport({[`${PATH}.${key}`]: event.target.value})}
      />
    </div>
  );

  return (
    <ReadOnlyProvider readOnly={false}>
      <section className="rounded-xl border p-4" aria-labelledby="client-details-title">
        <h2 id="client-details-title" className="text-base font-semibold">
          Details of the Client
        </h2>
        <p className="text-sm text-muted-foreground">Select or manage client information</p>
        <h3 className="mt-4 text-sm font-semibold">Client Selection</h3>
        {showGuidance ? (
          <div className="mt-2 rounded-md border border-primary/40 bg-primary/5 px-3 py-2 text-sm" data-slot="client-guidance">
            <p className="font-medium">Step 1: Select a Client</p>
            <p className="text-muted-foreground">Choose from the list or create a new one to begin.</p>
          </div>
        ) : null}
        <div className="mt-2">
          <Label htmlFor="client-select" className="mb-1.5 flex items-center gap-2">
            Select Client
            {showGuidance ? <span className="rounded-full bg-primary px-2 py-0.5 text-[10px] text-primary-foreground">Required</span> : null}
          </Label>
          <ClientCombobox
            id="client-select"
            clients={clients}
            value={clientId || null}
            onChange={(id) => choose(id)}
            onAddNew={() => setEditorOpen(true)}
            disabled={locked}
            className={cn(showGuidance && 'ring-2 ring-primary')}
          />
        </div>
        <div className="mt-3 grid gap-3 sm:grid-cols-2">
          {input('contractorRefNo', 'client-contractor-ref', 'Contractor Reference Number (CRN)', "Enter client's reference number", true)}
          {CLIENT_DETAIL_FIELDS.map((f) => input(f.key, f.id, f.label, f.placeholder, f.wide))}
        </div>
        {clientId ? (
          <p className="mt-4 rounded-md bg-muted px-3 py-2 text-xs text-muted-foreground">
            <strong>Client Management:</strong> Certificate details are saved with this report. Manage the shared client record in{' '}
            <Link href="/settings/clients" className="underline">
              Clients Settings
            </Link>{' '}
            page to update client information.
          </p>
        ) : null}
        <ClientEditorModal isOpen={editorOpen} onOpenChange={setEditorOpen} onSave={(client) => choose(client.id, client as ClientRow)} />
      </section>
    </ReadOnlyProvider>
  );
}
