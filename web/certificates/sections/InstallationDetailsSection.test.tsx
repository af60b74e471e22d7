import '../../ui/test-setup.ts';
import {act, fireEvent, render, screen, waitFor} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {beforeEach, describe, expect, it, vi} from 'vitest';
import {applyReportPatch} from '../../domain/reportPatch.ts';
import {AddressAutocomplete} from './AddressAutocomplete.tsx';
import {InstallationDetailsSection, type InstallationDetailsSectionProps} from './InstallationDetailsSection.tsx';

const auth = vi.hoisted(() => ({role: 'employee' as string}));
vi.mock('../../auth/AuthProvider.tsx', () => ({useAuth: () => ({user: {id: 'u1', role: auth.role, companyId: 'co'}})}));
const toastInfo = vi.hoisted(() => vi.fn());
vi.mock('../../sync/useSyncQuery.ts', () => ({useSyncQuery: () => [[], {type: 'complete'}], LIST_QUERY_OPTIONS: {}}));
vi.mock('../../ui/toast.tsx', () => ({toast: {info: toastInfo, error: vi.fn(), success: vi.fn()}}));

const client = {name: 'Acme', address: '12 High St, Reading', postcode: 'RG1 1AA', phone: '0118'};

function setup(report: Record<string, unknown>, props: Partial<InstallationDetailsSectionProps> = {}) {
  const patches: Record<string, unknown>[] = [];
  let current = report;
  const updateReport = (patch: Record<string, unknown>) => {
    patches.push(patch);
    current = applyReportPatch(current, patch);
    view.rerender(element());
  };
  const element = () => (
    <InstallationDetailsSection
      report={current}
      updateReport={updateReport}
      isLocked={false}
      isNewReport={false}
      clientIsSelected
      allUsers={[]}
      kanbanColumns={[{id: 'col-1', title: 'Booked'}]}
      setActiveField={() => {}}
      selectedClient={client}
      {...props}
    />
  );
  const view = render(element());
  return {patches, current: () => current};
}

const withInstallation = (details: Record<string, unknown>, extra: Record<string, unknown> = {}) => ({
  id: 'r1',
  part1_details: {installationDetails: details},
  ...extra,
});

describe('InstallationDetailsSection', {timeout: 20_000}, () => {
  beforeEach(() => {
    auth.role = 'employee';
    toastInfo.mockClear();
  });

  it('Copy from Client writes at once over empty fields', async () => {
    const {patches, current} = setup(withInstallation({}));
    await userEvent.click(screen.getByRole('button', {name: 'Copy from Client'}));
    expect(patches).toHaveLength(1);
    expect(current()).toMatchObject({
      siteAddress: '12 High St, Reading',
      part1_details: {installationDetails: {addressLine1: '12 High St', city: 'Reading', occupier: 'Acme'}},
    });
  });

  it('asks before replacing typed values and keeps them on "Keep Current Details"', async () => {
    const {patches} = setup(withInstallation({postcode: 'RG2 2BB'}));
    await userEvent.click(screen.getByRole('button', {name: 'Copy from Client'}));
    const dialog = await screen.findByRole('alertdialog');
    expect(dialog).toHaveTextContent('This field will be replaced:');
    expect(dialog).toHaveTextContent('Current: RG2 2BB');
    expect(dialog).toHaveTextContent('Client: RG1 1AA');
    await userEvent.click(screen.getByRole('button', {name: 'Keep Current Details'}));
    expect(patches).toHaveLength(0);
    await userEvent.click(screen.getByRole('button', {name: 'Copy from Client'}));
    await userEvent.click(await screen.findByRole('button', {name: 'Overwrite Details'}));
    expect(patches).toHaveLength(1);
  });

  it('only tells when nothing differs', async () => {
    const {patches} = setup(withInstallation({occupier: 'Acme', addressLine1: '12 High St', city: 'Reading', postcode: 'RG1 1AA', telNo: '0118'}));
    await userEvent.click(screen.getByRole('button', {name: 'Copy from Client'}));
    expect(toastInfo).toHaveBeenCalledWith('No difference between the current and client address details.');
    expect(patches).toHaveLength(0);
  });

  it('typing the city writes line, city, address and siteAddress together', () => {
    const {current} = setup(withInstallation({addressLine1: '3 Old Rd'}));
    fireEvent.change(screen.getByLabelText('City / Town'), {target: {value: 'York'}});
    expect(current()).toMatchObject({siteAddress: '3 Old Rd, York', part1_details: {installationDetails: {address: '3 Old Rd, York', city: 'York'}}});
  });

  it.each([
    ['an employee on a report with a date sees it as text and no planner controls', 'employee', {scheduledDate: '2025-03-05'}, true],
    ['an employee on a report without planner values sees no block', 'employee', {}, false],
  ])('%s', (_name, role, extra, block) => {
    auth.role = role;
    setup(withInstallation({}, extra));
    expect(screen.queryByText('Admin planner') !== null).toBe(block);
    expect(screen.queryByText('Assigned Inspector')).toBeNull();
    if (block) expect(screen.getByText('5 March 2025')).toBeInTheDocument();
  });

  it('office staff edit until the report is locked, whatever the page says', () => {
    auth.role = 'office_staff';
    const {unmount} = render(
      <InstallationDetailsSection
        report={withInstallation({})}
        updateReport={() => {}}
        isLocked
        isNewReport={false}
        clientIsSelected
        allUsers={[]}
        kanbanColumns={[]}
        setActiveField={() => {}}
        selectedClient={null}
      />,
    );
    expect(screen.getByLabelText(/Property Occupier/)).toBeEnabled();
    unmount();
    render(
      <InstallationDetailsSection
        report={withInstallation({}, {lockReferenceNumber: 'L1'})}
        updateReport={() => {}}
        isLocked
        isNewReport={false}
        clientIsSelected
        allUsers={[]}
        kanbanColumns={[]}
        setActiveField={() => {}}
        selectedClient={null}
      />,
    );
    expect(screen.getByLabelText(/Property Occupier/)).toBeDisabled();
  });

  it('a new report without a client keeps the inputs disabled and says why', () => {
    setup(withInstallation({}), {isNewReport: true, clientIsSelected: false});
    expect(screen.getByText(/Please select a client above/)).toBeInTheDocument();
    expect(screen.getByLabelText('City / Town')).toBeDisabled();
  });
});

describe('AddressAutocomplete previous installations', {timeout: 20_000}, () => {
  const installation = {key: '12 high st', address: '12 High St', sources: [{id: 'a', reportType: 'EICR'}], lastUsed: 1};

  it.each([
    [
      'a rejected load',
      () => Promise.reject(new Error('Could not load this address. Reconnect or enter it manually.')),
      'Could not load this address. Reconnect or enter it manually.',
    ],
    ['no address in any source', () => Promise.resolve(null), 'This installation address is no longer available.'],
  ])('shows the reason under the field for %s and keeps the typed text', async (_name, resolve, message) => {
    const onAddressSelect = vi.fn();
    render(
      <AddressAutocomplete
        value="12"
        onChange={() => {}}
        onAddressSelect={onAddressSelect}
        previousInstallations={[installation]}
        onPreviousInstallationSelect={resolve}
      />,
    );
    fireEvent.focus(screen.getByRole('combobox'));
    await userEvent.click(screen.getByRole('option', {name: '12 High St, previous installation'}));
    expect(await screen.findByRole('alert')).toHaveTextContent(message);
    expect(onAddressSelect).not.toHaveBeenCalled();
  });

  it('hands a resolved address on', async () => {
    const onAddressSelect = vi.fn();
    const address = {addressLine1: '12 High St', city: 'Reading', postcode: 'RG1'};
    render(
      <AddressAutocomplete
        value=""
        onChange={() => {}}
        onAddressSelect={onAddressSelect}
        previousInstallations={[installation]}
        onPreviousInstallationSelect={async () => address}
      />,
    );
    fireEvent.focus(screen.getByRole('combobox'));
    await userEvent.click(screen.getByRole('option', {name: '12 High St, previous installation'}));
    await waitFor(() => expect(onAddressSelect).toHaveBeenCalledWith(address));
    await act(async () => {});
  });
});
