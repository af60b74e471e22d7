import '../../../ui/test-setup.ts';
import {fireEvent, render, screen} from '@testing-library/react';
import {describe, expect, it, vi} from 'vitest';
import {createEVChargerReport} from '../evChargerKind.ts';
import type {EVChargerReport} from '../evChargerFormContext.ts';

// The EV cards over a hand-made record: what they show of stored and missing
// values, and the one change each edit writes.
vi.mock('../../../auth/AuthProvider.tsx', () => ({useAuth: () => ({user: null}), useOptionalAuth: () => null}));
vi.mock('../../../instruments/useTestingEquipment.tsx', () => ({useSigningEquipment: () => []}));
vi.mock('../../associated/AssociatedCertificatePicker.tsx', () => ({
  AssociatedCertificatePicker: ({onSelect}: {onSelect(serial: string): void}) => (
    <button type="button" onClick={() => onSelect('EIC-260812-ABC')}>
      pick EIC
    </button>
  ),
}));

const {EvInstallationCard} = await import('./EvInstallationCard.tsx');
const {EvProtectionCard} = await import('./EvProtectionCard.tsx');
const {EvDeclarationCard} = await import('./EvDeclarationCard.tsx');

const record = (): EVChargerReport => ({...createEVChargerReport({id: 'u1', companyId: 'co1'}), id: 'r1', clientId: 'c1', siteAddress: '12 High St'});

describe('the EV cards', () => {
  it('Part 2 shows a new record\'s supply, "Select" without one, and stores the picked associated serial', () => {
    const updateReport = vi.fn(async () => ({locallySaved: true}));
    const {unmount} = render(<EvInstallationCard report={record()} updateReport={updateReport} disabled={false} />);
    expect(document.getElementById('ev-phases')).toHaveTextContent('Single phase');
    fireEvent.click(screen.getByRole('button', {name: 'Search certificates'}));
    fireEvent.click(screen.getByRole('button', {name: 'pick EIC'}));
    expect(updateReport).toHaveBeenLastCalledWith({'part2_installation.associatedEicSerial': 'EIC-260812-ABC'});
    fireEvent.change(document.getElementById('ev-associated-eic')!, {target: {value: 'EIC-260812-ABD'}});
    expect(updateReport).toHaveBeenLastCalledWith({'part2_installation.associatedEicSerial': 'EIC-260812-ABD'});
    unmount();

    const bare = record();
    bare.part2_installation = {};
    render(<EvInstallationCard report={bare} updateReport={updateReport} disabled={false} />);
    expect(document.getElementById('ev-phases')).toHaveTextContent('Select');
  });

  it('Part 3 stores an unticked open-PEN as false, and a disabled card takes no input', () => {
    const updateReport = vi.fn(async () => ({locallySaved: true}));
    const {unmount} = render(<EvProtectionCard report={record()} updateReport={updateReport} disabled={false} />);
    fireEvent.click(document.getElementById('ev-open-pen-required')!);
    expect(updateReport).toHaveBeenCalledWith({'part3_protection.openPenProtection.required': false});
    unmount();

    render(<EvProtectionCard report={record()} updateReport={updateReport} disabled />);
    expect(document.getElementById('ev-part-3')).toHaveAttribute('data-disabled');
    for (const id of ['ev-earthing', 'ev-rcd-type', 'ev-open-pen-required', 'ev-ze']) expect(document.getElementById(id)).toBeDisabled();
  });

  it('Part 5 edits only the amendment year and writes the whole declaration', () => {
    const updateReport = vi.fn(async () => ({locallySaved: true}));
    render(<EvDeclarationCard report={record()} updateReport={updateReport} disabled={false} allUsers={[]} currentUser={{id: 'u1', name: 'Ann'}} />);
    const year = document.getElementById('ev-amendment-year') as HTMLInputElement;
    expect(year.value).toBe('2026');
    fireEvent.change(year, {target: {value: '2027'}});
    expect(updateReport).toHaveBeenLastCalledWith({
      part5_declaration: {declarationAccepted: false, bs7671Amendment: 'BS 7671:2018+A4:2027', departures: 'None'},
    });
  });
});
