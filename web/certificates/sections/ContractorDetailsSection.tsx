import {useSyncQuery, LIST_QUERY_OPTIONS} from '../../sync/useSyncQuery.ts';
import {Link} from '../../platform/router.tsx';
import {useAuth} from '../../auth/AuthProvider.tsx';
import {namedQueries} from '../../data/queries.ts';
import {Input} from '../../ui/input.tsx';
import {Label} from '../../ui/label.tsx';

const NO_COMPANY = 'no-company';

interface Row {
  key: string;
  label: string;
  profileKey: string;
  lockedKey: string;
  placeholder: string;
}

const REGISTRATION: readonly Row[] = [
  {key: 'registration', label: 'Registration Number', profileKey: 'registrationNumber', lockedKey: 'registrationNo', placeholder: 'Set in company profile'},
  {key: 'branch', label: 'Branch Number', profileKey: 'branchNo', lockedKey: 'branchNo', placeholder: 'Set in company profile'},
];
const BUSINESS: readonly Row[] = [
  {key: 'trading-title', label: 'Trading Title', profileKey: 'tradingTitle', lockedKey: 'tradingTitle', placeholder: 'Set in company profile'},
  {key: 'address', label: 'Business Address', profileKey: 'address', lockedKey: 'address', placeholder: 'Set in company profile'},
  {key: 'postcode', label: 'Postcode', profileKey: 'postcode', lockedKey: 'postcode', placeholder: 'Set in profile'},
  {key: 'tel', label: 'Telephone Number', profileKey: 'contactInfo', lockedKey: 'telNo', placeholder: 'Set in profile'},
];

const text = (value: unknown) => (typeof value === 'string' ? value : '');

/**
 * Who did the work. An open report shows the company profile as it is now; an
 * issued one shows the copy taken when it was locked, which later profile
 * edits must not change.
 */
export function ContractorDetailsSection({report, isLocked}: {report: Record<string, unknown> | null; isLocked: boolean}) {
  const companyId = useAuth().user?.companyId ?? NO_COMPANY;
  const [profile] = useSyncQuery(namedQueries.company_profile_0998c54a({p0: companyId}), LIST_QUERY_OPTIONS);
  const snapshot = ((report?.part1_details as Record<string, unknown> | null | undefined)?.contractorDetails ?? {}) as Record<string, unknown>;
  const source = (isLocked ? snapshot : (profile ?? {})) as Record<string, unknown>;
  const field = (row: Row) => (
    <div key={row.key}>
      <Label htmlFor={`contractor-${row.key}`} className="mb-1.5">
        {row.label}
      </Label>
      <Input
        id={`contractor-${row.key}`}
        readOnly
        disabled={isLocked}
        placeholder={row.placeholder}
        value={text(source[isLocked ? row.lockedKey : row.profileKey])}
      />
    </div>
  );
  return (
    <section className="rounded-xl border p-4" aria-labelledby="contractor-details-title">
      <h2 id="contractor-details-title" className="text-base font-semibold">
        Details of the Contractor
      </h2>
      <p className="text-sm text-muted-foreground">Company information from your profile settings</p>
      <h3 className="mt-4 text-sm font-semibold">Registration &amp; Certification</h3>
      <div className="mt-2 grid gap-3 sm:grid-cols-2">{REGISTRATION.map(field)}</div>
      <div className="mt-3 grid gap-3 sm:grid-cols-2">{BUSINESS.map(field)}</div>
      <p className="mt-4 rounded-md bg-muted px-3 py-2 text-xs text-muted-foreground">
        <strong>Profile Settings Required:</strong> To edit these details, please go to the{' '}
        <Link href="/settings/profile" className="underline">
          Company Profile
        </Link>{' '}
        page to update your contractor information.
      </p>
    </section>
  );
}
