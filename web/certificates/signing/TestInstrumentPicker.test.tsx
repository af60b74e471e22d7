import '../../ui/test-setup.ts';
import {render, screen} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {describe, expect, it, vi} from 'vitest';

let role = 'employee';
vi.mock('../../auth/AuthProvider.tsx', () => ({useOptionalAuth: () => ({user: {id: 'u1', role, companyId: 'c1'}})}));
// The editor itself is exercised in the browser; here it only reports what it was opened with.
const opened: unknown[] = [];
vi.mock('../../instruments/EquipmentEditorModal.tsx', () => ({
  EquipmentEditorModal: (props: {isOpen: boolean; initialInstrumentType: string; onSave: (i: unknown) => void}) => {
    if (props.isOpen) opened.push(props.initialInstrumentType);
    return props.isOpen ? (
      <button type="button" onClick={() => props.onSave({id: 'new', instrumentType: 'Multifunction Tester', serialNumber: ' NEW-1 ', make: 'Fluke'})}>
        save fake
      </button>
    ) : null;
  },
}));
const {TestInstrumentPicker} = await import('./TestInstrumentPicker.tsx');

const mft = {id: 'i1', companyId: 'c1', instrumentType: 'Multifunction Tester', make: 'Megger', model: 'MFT1741', serialNumber: 'MFT-001'};
const noSerial = {id: 'i2', companyId: 'c1', instrumentType: 'Multifunction Tester', make: 'Seaward', model: 'X', serialNumber: ''};

describe('TestInstrumentPicker', () => {
  it.each([
    ['employee', true],
    ['office_staff', true],
    ['contractor', false],
  ])('offers "Add new instrument" to %s: %s', async (who, offered) => {
    role = who;
    render(<TestInstrumentPicker allInstruments={[mft]} instrumentCategory="Multifunction Tester" value="" onChange={() => undefined} />);
    await userEvent.click(screen.getByRole('combobox'));
    expect(screen.queryByText('Add new instrument') !== null).toBe(offered);
  });

  it('keeps a serial-less instrument unchoosable, says when nothing matches, and chooses an instrument added from it', async () => {
    role = 'employee';
    const onChange = vi.fn();
    render(
      <TestInstrumentPicker allInstruments={[mft, noSerial]} instrumentCategory="Multifunction Tester" value="" onChange={onChange} allowManualEntry={false} />,
    );
    await userEvent.click(screen.getByRole('combobox'));
    const blank = screen.getByText(/Seaward X/).closest('[cmdk-item]')!;
    expect(blank).toHaveAttribute('aria-disabled', 'true');
    await userEvent.type(screen.getByPlaceholderText('Search Multifunction Tester...'), 'zzz');
    expect(screen.getByText('No matching instruments found.')).toBeInTheDocument();
    await userEvent.click(screen.getByText('Add new instrument'));
    expect(opened.at(-1)).toBe('Multifunction Tester');
    await userEvent.click(await screen.findByText('save fake'));
    expect(onChange).toHaveBeenLastCalledWith('NEW-1', expect.objectContaining({id: 'new'}));
  });
});
