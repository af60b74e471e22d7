import '../../ui/test-setup.ts';
import {render, screen} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {describe, expect, it, vi} from 'vitest';

const auth = vi.hoisted(() => ({role: 'admin'}));
vi.mock('../../auth/AuthProvider.tsx', () => ({useAuth: () => ({user: {id: 'u1', role: auth.role, companyId: 'co'}})}));
vi.mock('../../sync/SyncProvider.tsx', () => ({useSyncClient: () => ({})}));
vi.mock('../../offline/journal.ts', () => ({runJournaledMutation: vi.fn()}));

const {ClientDetailsSection} = await import('./ClientDetailsSection.tsx');

const CRN = 'Contractor Reference Number (CRN)';

describe('ClientDetailsSection: the reference number and client fields', () => {
  it.each([
    // role, clientId, locked, read-only
    ['admin', null, false, false],
    ['admin', 'c1', false, true],
    ['office_staff', 'c1', false, false],
    ['admin', 'c1', true, true],
  ] as const)('%s with client %s, locked %s: read-only %s, and it looks so exactly when typing is dropped', async (role, clientId, locked, readOnly) => {
    auth.role = role;
    const updateReport = vi.fn();
    render(
      <ClientDetailsSection
        report={{clientId, lockReferenceNumber: locked ? 'R-1' : null, part1_details: {clientDetails: {contractorRefNo: 'REF'}}}}
        clients={[]}
        updateReport={updateReport}
        createReport={vi.fn()}
        isPristine={false}
        isLocked={locked}
        setActiveField={vi.fn()}
      />,
    );
    const field = screen.getByLabelText(CRN) as HTMLInputElement;
    expect(field.readOnly || field.disabled).toBe(readOnly);
    await userEvent.type(field, 'X');
    expect(updateReport.mock.calls.length > 0).toBe(!readOnly);
    // Disabled fields are greyed by the kit; a read-only one that is still focusable carries the read-only look.
    const looksReadOnly = field.dataset.readonly === 'true' && field.classList.contains('bg-muted');
    expect(looksReadOnly).toBe(readOnly && !locked);
    expect((screen.getByLabelText('Client Name') as HTMLInputElement).dataset.readonly === 'true').toBe(readOnly && !locked);
  });
});
