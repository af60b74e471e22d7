import '../../ui/test-setup.ts';
import {fireEvent, render, screen} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {describe, expect, it, vi} from 'vitest';
import {CertificateCheckbox, CertificateCheckboxGrid, CertificateDateInput, CertificateInput, CertificateSelect, CertificateTextarea} from './fields.tsx';
import {KitHarness} from './kitTestHarness.tsx';
import {parseNumberFieldText, useCertificateField} from './useCertificateField.tsx';

function AllControls() {
  return (
    <>
      <CertificateInput path="part2_details.reasonForReport" label="Reason" />
      <CertificateInput path="part3_details.estimatedAgeYears" label="Age" isNumber />
      <CertificateTextarea path="part3_details.generalCondition" label="Condition" />
      <CertificateSelect path="part2_details.purpose" label="Purpose" options={['Periodic inspection']} />
      <CertificateCheckbox path="part3_details.premisesDescription.dwelling" label="Dwelling" />
      <CertificateCheckboxGrid options={[{path: 'part2_details.recordsAvailable', label: 'Records'}]} />
      <CertificateDateInput path="part2_details.inspectionDates" label="Inspected" />
    </>
  );
}

const controls = () => [
  screen.getByLabelText('Reason'),
  screen.getByLabelText('Age'),
  screen.getByLabelText('Condition'),
  screen.getByRole('combobox'),
  screen.getByRole('checkbox', {name: 'Dwelling'}),
  screen.getByRole('checkbox', {name: 'Records'}),
  screen.getByLabelText('Inspected'),
];

// userEvent typing is slow on a loaded machine; these stay well under the limit when idle.
describe('field kit', {timeout: 20_000}, () => {
  it.each([
    ['a locked report', {isLocked: true}],
    ['a pristine new report', {isPristine: true}],
    ['a read-only page (office staff)', {readOnly: true}],
  ])('disables every control on %s and drops writes', async (_name, flags) => {
    const onPatch = vi.fn();
    render(
      <KitHarness initial={{}} onPatch={onPatch} {...flags}>
        <AllControls />
      </KitHarness>,
    );
    const all = controls();
    expect(all).toHaveLength(7);
    for (const control of all) expect(control).toBeDisabled();
    fireEvent.change(screen.getByLabelText('Reason'), {target: {value: 'x'}});
    expect(onPatch).not.toHaveBeenCalled();
  });

  it('enables every control otherwise, gives ids from paths and the navigation class', () => {
    render(
      <KitHarness initial={{}}>
        <AllControls />
      </KitHarness>,
    );
    for (const control of controls()) {
      expect(control).toBeEnabled();
      expect(control.className).toContain('navigable-form-input');
    }
    expect(screen.getByLabelText('Reason').id).toBe('part2_details-reasonForReport');
    expect(screen.getByRole('combobox')).toHaveTextContent('Select an option');
  });

  it('writes typed values into missing parts and reports focus', async () => {
    const onPatch = vi.fn();
    const onActiveField = vi.fn();
    let current: Record<string, unknown> = {};
    render(
      <KitHarness
        initial={{}}
        onPatch={onPatch}
        onActiveField={onActiveField}
        probe={(r) => {
          current = r;
        }}
      >
        <AllControls />
      </KitHarness>,
    );
    await userEvent.type(screen.getByLabelText('Reason'), 'Sale');
    expect(current).toEqual({part2_details: {reasonForReport: 'Sale'}});
    expect(onActiveField).toHaveBeenCalledWith('part2_details.reasonForReport');
    await userEvent.click(screen.getByRole('checkbox', {name: 'Dwelling'}));
    expect(onActiveField).toHaveBeenLastCalledWith('part3_details.premisesDescription.dwelling');
    expect(current).toMatchObject({part3_details: {premisesDescription: {dwelling: true}}});
    screen.getByLabelText('Reason').focus();
    screen.getByLabelText('Reason').blur();
    expect(onActiveField).toHaveBeenLastCalledWith(null);
  });

  it.each([
    ['', undefined, undefined],
    ['   ', undefined, undefined],
    ['-3', 0, 0],
    [' 2.5 ', 2.5, 2.5],
    ['1e2', 100, 100],
    ['abc', null, 7],
    ['0x10', null, 7],
  ])('number text "%s" parses to %s and stores %s', (text, parsed, stored) => {
    expect(parseNumberFieldText(text)).toBe(parsed);
    let current: Record<string, unknown> = {};
    render(
      <KitHarness
        initial={{part3_details: {estimatedAgeYears: 7}}}
        probe={(r) => {
          current = r;
        }}
      >
        <CertificateInput path="part3_details.estimatedAgeYears" label="Age" isNumber />
      </KitHarness>,
    );
    fireEvent.change(screen.getByLabelText('Age'), {target: {value: text}});
    expect((current.part3_details as Record<string, unknown>).estimatedAgeYears).toBe(stored);
  });

  it('shows a date as dd/MM/yyyy and writes what is typed, ISO included, as yyyy-MM-dd', async () => {
    let current: Record<string, unknown> = {};
    render(
      <KitHarness
        initial={{part2_details: {inspectionDates: '2024-05-03'}}}
        probe={(r) => {
          current = r;
        }}
      >
        <CertificateDateInput path="part2_details.inspectionDates" label="Inspected" />
      </KitHarness>,
    );
    const input = screen.getByLabelText('Inspected') as HTMLInputElement;
    expect(input.value).toBe('03/05/2024');
    expect(input.placeholder).toBe('DD/MM/YYYY');
    await userEvent.clear(input);
    await userEvent.type(input, '2026-12-19');
    expect(input.value).toBe('19/12/2026');
    expect((current.part2_details as Record<string, unknown>).inspectionDates).toBe('2026-12-19');
  });

  it('hands a date to customOnChange instead of writing it', async () => {
    const custom = vi.fn();
    const onPatch = vi.fn();
    render(
      <KitHarness initial={{}} onPatch={onPatch}>
        <CertificateDateInput path="part2_details.inspectionDates" label="Inspected" customOnChange={custom} />
      </KitHarness>,
    );
    await userEvent.type(screen.getByLabelText('Inspected'), '01052024');
    expect(custom).toHaveBeenLastCalledWith('2024-05-01');
    expect(onPatch).not.toHaveBeenCalled();
  });

  it('throws a clear error outside a certificate context', () => {
    function Bare() {
      useCertificateField('x');
      return null;
    }
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(() => render(<Bare />)).toThrow(/useCertificateContext must be used within a CertificateContextProvider/);
  });
});
