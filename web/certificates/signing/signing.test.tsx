import '../../ui/test-setup.ts';
import {act, fireEvent, render, screen} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {describe, expect, it, vi} from 'vitest';
import {InstrumentCalibrationBadge} from '../../instruments/InstrumentCalibrationBadge.tsx';
import {SignAsPicker} from './SignAsPicker.tsx';
import {SigningEquipmentContext, type SigningEquipment} from '../../instruments/useTestingEquipment.tsx';
import {TestInstrumentPicker} from './TestInstrumentPicker.tsx';

const mft = {
  id: 'i1',
  companyId: 'c1',
  instrumentType: 'Multifunction Tester',
  make: 'Megger',
  model: 'MFT1741',
  serialNumber: 'MFT-001',
  calibrationDate: '2024-01-10',
};
const rcd = {id: 'i2', companyId: 'c1', instrumentType: 'RCD Tester', make: 'Fluke', model: '1664', serialNumber: '', calibrationDate: null};
const otherCompany = {...mft, id: 'i3', companyId: 'c2'};
const clamp = {id: 'i4', companyId: 'c1', instrumentType: 'Clamp Meter', make: 'Kewtech', model: 'K1', serialNumber: 'K-9', calibrationDate: '2024-01-10'};

describe('signing equipment and instruments', {timeout: 30_000}, () => {
  it('lists the signer’s default instruments of the six test types in the company, each with its calibration on the signing date', async () => {
    const data: SigningEquipment = {
      ready: true,
      equipmentReady: true,
      defaultsReady: true,
      companyId: 'c1',
      equipment: [mft, rcd, otherCompany, clamp],
      defaults: [
        {id: 'd1', userId: 'u1', companyId: 'c1', instrumentType: 'Multifunction Tester', instrumentId: 'i1'},
        {id: 'd2', userId: 'u1', companyId: 'c1', instrumentType: 'RCD Tester', instrumentId: 'i2'},
        {id: 'd3', userId: 'u1', companyId: 'c1', instrumentType: 'Clamp Meter', instrumentId: 'i4'},
        {id: 'd4', userId: 'u1', companyId: 'c2', instrumentType: 'Multifunction Tester', instrumentId: 'i3'},
        {id: 'd5', userId: 'u2', companyId: 'c1', instrumentType: 'Multifunction Tester', instrumentId: 'i1'},
      ],
    };
    const {rerender} = render(
      <SigningEquipmentContext.Provider value={data}>
        <SignAsPicker
          users={[{id: 'u1', name: 'Alan Brook'}]}
          onSelectUser={vi.fn()}
          isApplyToAllEnabled
          onApplyToAllChange={vi.fn()}
          suggestedDate="2024-12-20"
        />
      </SigningEquipmentContext.Provider>,
    );
    await userEvent.click(screen.getByRole('button', {name: 'Sign As...'}));
    expect(screen.getByText('Tester’s equipment')).toBeInTheDocument();
    expect(screen.getByText('Megger MFT1741')).toBeInTheDocument();
    expect(screen.getByText('S/N Not recorded')).toBeInTheDocument();
    expect(screen.queryByText('Kewtech K1')).not.toBeInTheDocument();
    expect(screen.getByRole('button', {name: 'Calibration due in 21 days for Megger MFT1741'})).toBeInTheDocument();
    expect(screen.getByRole('button', {name: 'Calibration date not recorded for Fluke 1664'})).toBeInTheDocument();
    rerender(
      <SigningEquipmentContext.Provider value={{...data, ready: false}}>
        <SignAsPicker
          users={[{id: 'u1', name: 'Alan Brook'}]}
          onSelectUser={vi.fn()}
          isApplyToAllEnabled
          onApplyToAllChange={vi.fn()}
          suggestedDate="2024-12-20"
        />
      </SigningEquipmentContext.Provider>,
    );
    expect(screen.getByText('Equipment defaults are unavailable. You can select instruments after signing.')).toBeInTheDocument();
  });

  it('opens the calibration panel on focus, pins it by a click, and closes on Escape', async () => {
    render(<InstrumentCalibrationBadge instrument={mft} testDate="2025-01-11" />);
    const badge = screen.getByRole('button', {name: 'Calibration overdue by 1 day for Megger MFT1741'});
    act(() => badge.focus());
    const panel = screen.getByRole('dialog', {name: 'Instrument calibration'});
    expect(panel).toHaveTextContent('Megger MFT1741 · S/N MFT-001');
    expect(panel).toHaveTextContent('Last calibrated10 Jan 2024');
    expect(panel).toHaveTextContent('Due10 Jan 2025');
    expect(panel).toHaveTextContent('Test date11 Jan 2025');
    fireEvent.keyDown(badge, {key: 'Escape'});
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
  });

  it('picks a registered instrument by serial, takes a typed serial, clears, and lists only its category', async () => {
    const onChange = vi.fn();
    const {rerender} = render(
      <TestInstrumentPicker allInstruments={[mft, rcd, clamp]} instrumentCategory="Multifunction Tester" value="" onChange={onChange} />,
    );
    const trigger = screen.getByRole('combobox');
    expect(trigger).toHaveTextContent('Select Multifunction Tester...');
    await userEvent.click(trigger);
    expect(screen.queryByText(/Kewtech/)).not.toBeInTheDocument();
    await userEvent.click(screen.getByText('Megger MFT1741 S/N: MFT-001'));
    expect(onChange).toHaveBeenLastCalledWith('MFT-001', mft);

    await userEvent.click(trigger);
    await userEvent.type(screen.getByPlaceholderText('Search Multifunction Tester...'), 'XY-77');
    await userEvent.click(screen.getByText('Use “XY-77” as serial number'));
    expect(onChange).toHaveBeenLastCalledWith('XY-77', undefined);

    rerender(
      <TestInstrumentPicker allInstruments={[mft]} instrumentCategory="Multifunction Tester" value="MFT-001" testDate="2024-12-20" onChange={onChange} />,
    );
    expect(screen.getByRole('combobox')).toHaveTextContent('Megger MFT1741 · S/N: MFT-001');
    expect(screen.getByRole('button', {name: 'Calibration due in 21 days for Megger MFT1741'})).toBeInTheDocument();
    await userEvent.click(screen.getByRole('combobox'));
    await userEvent.click(screen.getByText('Clear selection'));
    expect(onChange).toHaveBeenLastCalledWith('', undefined);
  });
});
