import {useState} from 'react';
import {CopyIcon, InfoIcon} from 'lucide-react';
import {useAuth} from '../../auth/AuthProvider.tsx';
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
import {cn} from '../../ui/cn.ts';
import {DatePicker} from '../../ui/date-picker.tsx';
import {Input} from '../../ui/input.tsx';
import {Label} from '../../ui/label.tsx';
import {ReadOnlyProvider} from '../../ui/read-only.tsx';
import {Select, SelectContent, SelectItem, SelectTrigger, SelectValue} from '../../ui/select.tsx';
import {toast} from '../../ui/toast.tsx';
import {canEditJobFields} from '../../domain/officeRules.ts';
import {InstallationAddressField} from './InstallationAddressField.tsx';
import {AssigneeCombobox, type UserOption} from './Comboboxes.tsx';
import {
  ARCHIVED_STATUS,
  formatScheduledDate,
  installationAddressPatch,
  installationDetailsOf,
  NO_STATUS,
  pickedAddressPatch,
  planCopyFromClient,
  shownStatus,
  statusChoicePatch,
  type CopyFromClientPlan,
} from './sectionRules.ts';

const ASSIGNABLE_ROLES = new Set(['admin', 'qs', 'employee', 'contractor']);
const NAVIGABLE = 'navigable-form-input';
const PATH = 'part1_details.installationDetails';

export interface InstallationDetailsSectionProps {
  report: Record<string, unknown> | null;
  updateReport: (patch: Record<string, unknown>) => unknown;
  isLocked: boolean;
  isNewReport: boolean;
  clientIsSelected: boolean;
  allUsers: readonly (UserOption & {role?: string | null})[];
  assigneeUser?: UserOption | null;
  kanbanColumns: readonly {id: string; title: string}[];
  setActiveField: (path: string | null) => void;
  showGuidance?: boolean;
  showSchedulingControls?: boolean;
  selectedClient: {name?: string | null; address?: string | null; postcode?: string | null; phone?: string | null} | null;
}

function str(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

/** "Details of the Installation": the site, the address that names the report, and the planner's job fields. */
export function InstallationDetailsSection({
  report,
  updateReport,
  isLocked,
  isNewReport,
  clientIsSelected,
  allUsers,
  kanbanColumns,
  setActiveField,
  showGuidance = false,
  showSchedulingControls = true,
  selectedClient,
}: InstallationDetailsSectionProps) {
  const role = useAuth().user?.role ?? null;
  // Office staff keep the client and installation details until the report is issued.
  const locked = role === 'office_staff' ? !!report?.lockReferenceNumber : isLocked;
  const details = installationDetailsOf(report);
  const inputsDisabled = locked || (isNewReport && !clientIsSelected);
  const planner = canEditJobFields(role);
  const showPlanner = planner || !!report?.assigneeId || !!report?.scheduledDate || !!report?.status;
  const [pending, setPending] = useState<CopyFromClientPlan | null>(null);
  const [plannerInfo, setPlannerInfo] = useState(false);
  const line = str(details.addressLine1) || str(details.address);
  const addressMissing = !str(details.addressLine1).trim() && !str(details.address).trim();
  const focus = (path: string) => () => setActiveField(path);
  const blur = () => setActiveField(null);

  const copyFromClient = () => {
    if (!selectedClient) return;
    const plan = planCopyFromClient(report, selectedClient);
    if (plan.differing.length === 0) toast.info('No difference between the current and client address details.');
    else if (plan.overwriting.length > 0) setPending(plan);
    else updateReport(plan.patch);
  };

  const text = (key: string, label: string, placeholder: string, tag?: string) => (
    <div>
      <Label htmlFor={`installation-${key}`} className="mb-1.5 flex items-center gap-2">
        {label}
        {tag ? <span className="rounded-full bg-muted px-2 py-0.5 text-[10px]">{tag}</span> : null}
      </Label>
      <Input
        id={`installation-${key}`}
        className={NAVIGABLE}
        placeholder={placeholder}
        value={str(details[key])}
        disabled={inputsDisabled}
        onFocus={focus(`${PATH}.${key}`)}
        onBlur={blur}
        onChange={(event) => updateReport({[`${PATH}.${key}`]: event.target.value})}
      />
    </div>
  );

  return (
    <ReadOnlyProvider readOnly={false}>
      <section className="rounded-xl border p-4" aria-labelledby="installation-details-title">
        <h2 id="installation-details-title" className="text-base font-semibold">
          Details of the Installation
        </h2>
        <p className="text-sm text-muted-foreground">Site information and assignment details</p>

        {showPlanner ? (
          <div className="mt-4 grid gap-3 rounded-lg bg-muted/40 p-3">
            <div className="flex items-center gap-2">
              <h3 className="text-sm font-semibold">Admin planner</h3>
              <Button variant="ghost" size="icon" className="size-6" aria-label="About the planner fields" onClick={() => setPlannerInfo((v) => !v)}>
                <InfoIcon aria-hidden="true" />
              </Button>
            </div>
            {plannerInfo ? (
              <p role="tooltip" className="text-xs text-muted-foreground">
                These fields are for organising work in the planner. They are not included in the report.
              </p>
            ) : null}
            {planner ? (
              <div>
                <Label htmlFor="installation-assignee" className="mb-1.5">
                  Assigned Inspector
                </Label>
                <AssigneeCombobox
                  id="installation-assignee"
                  users={allUsers.filter((u) => ASSIGNABLE_ROLES.has(u.role ?? ''))}
                  value={str(report?.assigneeId) || null}
                  onChange={(userId) => updateReport({assigneeId: userId})}
                />
              </div>
            ) : null}
            {planner && showSchedulingControls ? (
              <div>
                <Label htmlFor="installation-status" className="mb-1.5">
                  Report Status
                </Label>
                <Select
                  value={shownStatus(report)}
                  onValueChange={(choice) => updateReport(statusChoicePatch(choice))}
                  onOpenChange={(open) => setActiveField(open ? 'status' : null)}
                >
                  <SelectTrigger id="installation-status" className={cn(NAVIGABLE, 'w-full')}>
                    <SelectValue />
                  </SelectTrigger>
                  <SelectContent>
                    <SelectItem value={NO_STATUS}>-- Uncategorized --</SelectItem>
                    {kanbanColumns.map((c) => (
                      <SelectItem key={c.id} value={c.id}>
                        {c.title}
                      </SelectItem>
                    ))}
                    <SelectItem value={ARCHIVED_STATUS}>Archived</SelectItem>
                  </SelectContent>
                </Select>
              </div>
            ) : null}
            {showSchedulingControls ? (
              <div>
                <Label htmlFor="installation-scheduled" className="mb-1.5">
                  Scheduled Inspection Date
                </Label>
                {planner ? (
                  <DatePicker
                    id="installation-scheduled"
                    inputClassName={NAVIGABLE}
                    value={str(report?.scheduledDate).slice(0, 10)}
                    onFocus={() => setActiveField('scheduledDate')}
                    onBlur={blur}
                    onChange={(value) => updateReport({scheduledDate: value || null})}
                  />
                ) : (
                  <p id="installation-scheduled" className="text-sm">
                    {formatScheduledDate(report?.scheduledDate)}
                  </p>
                )}
              </div>
            ) : null}
          </div>
        ) : null}

        {isNewReport && !clientIsSelected ? (
          <p className="mt-4 text-sm">
            <strong>Client Required:</strong> Please select a client above to enable installation details entry. The installation address will become the report
            name.
          </p>
        ) : null}

        <h3 className="mt-4 text-sm font-semibold">Property Information</h3>
        <div className="mt-2 grid gap-3 sm:grid-cols-2">
          {text('occupier', 'Property Occupier', 'e.g., Property Owner, Tenant, Business Manager', 'Current Resident')}
          {text('uprn', 'UPRN', 'e.g., 100012345678', 'Unique Property Reference Number')}
        </div>

        <div className="mt-4 flex items-center justify-between gap-2">
          <Label htmlFor="installation-address" className="flex items-center gap-2">
            Installation Address{addressMissing ? ' *' : ''}
            {addressMissing ? <span className="rounded-full bg-amber-100 px-2 py-0.5 text-[10px] text-amber-900">Required - Sets Report Name</span> : null}
          </Label>
          {selectedClient && !locked ? (
            <Button
              variant="outline"
              size="sm"
              title={`Copy address & contact from ${selectedClient.name ?? 'the selected client'}`}
              disabled={inputsDisabled}
              onClick={copyFromClient}
            >
              <CopyIcon aria-hidden="true" />
              Copy from Client
            </Button>
          ) : null}
        </div>
        {showGuidance ? (
          <p className="mt-2 text-sm">
            <strong>Step 2: Enter Installation Address</strong> This becomes the report name and unlocks the form.
          </p>
        ) : null}
        <div className={cn('mt-2 grid gap-3 sm:grid-cols-2', showGuidance && 'rounded-lg ring-2 ring-primary ring-offset-2')}>
          <InstallationAddressField
            clientId={str(report?.clientId) || null}
            reportId={str(report?.id) || null}
            id="installation-address"
            className={NAVIGABLE}
            value={line}
            placeholder="Start typing address..."
            disabled={inputsDisabled}
            onFocus={focus(`${PATH}.addressLine1`)}
            onBlur={blur}
            onChange={(value) => updateReport(installationAddressPatch(report, {addressLine1: value}))}
            onAddressSelect={(address) => updateReport(pickedAddressPatch(address))}
          />
          <Input
            id="installation-city"
            aria-label="City / Town"
            className={NAVIGABLE}
            placeholder="City / Town (e.g., London)"
            value={str(details.city)}
            disabled={inputsDisabled}
            onFocus={focus(`${PATH}.city`)}
            onBlur={blur}
            onChange={(event) => updateReport(installationAddressPatch(report, {city: event.target.value}))}
          />
        </div>
        <div className="mt-3 grid gap-3 sm:grid-cols-2">
          {text('postcode', 'Postcode', 'e.g., IN5 7AL')}
          {text('telNo', 'Site Contact Number', 'e.g., 0118 999 88199')}
        </div>
      </section>

      <AlertDialog open={pending !== null} onOpenChange={(open) => !open && setPending(null)}>
        <AlertDialogContent>
          <AlertDialogHeader>
            <AlertDialogTitle>Overwrite Installation Details</AlertDialogTitle>
            <AlertDialogDescription>
              Copying from {selectedClient?.name || 'the selected client'} will replace the current property address and contact details in this form.
            </AlertDialogDescription>
          </AlertDialogHeader>
          {pending ? (
            <div className="grid gap-2 text-sm">
              <p>{pending.overwriting.length === 1 ? 'This field will be replaced:' : 'These fields will be replaced:'}</p>
              {pending.overwriting.map((row) => (
                <div key={row.label} className="rounded-md border p-2">
                  <p className="font-medium">{row.label}</p>
                  <p>Current: {row.current}</p>
                  <p>Client: {row.proposed || 'No value saved on the client'}</p>
                </div>
              ))}
            </div>
          ) : null}
          <AlertDialogFooter>
            <AlertDialogCancel>Keep Current Details</AlertDialogCancel>
            <AlertDialogAction
              onClick={() => {
                if (pending) updateReport(pending.patch);
                setPending(null);
              }}
            >
              Overwrite Details
            </AlertDialogAction>
          </AlertDialogFooter>
        </AlertDialogContent>
      </AlertDialog>
    </ReadOnlyProvider>
  );
}
