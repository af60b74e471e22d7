import '../../ui/test-setup.ts';
import {act, render, screen} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {describe, expect, it} from 'vitest';
import {useCertificateContext} from './CertificateContext.tsx';
import {CertificateInput, CertificateTextarea} from './fields.tsx';
import {KitHarness} from './kitTestHarness.tsx';
import {useCertificateField, useCertificateReport} from './useCertificateField.tsx';

// A probe beside each control binds the same path and counts its renders: a
// keystroke that reaches every control of the form shows up as a count. (A
// Profiler would miss renders caused by a context change.)
const renders = new Map<string, number>();
function Count({name, path}: {name: string; path: string}) {
  renders.set(name, (renders.get(name) ?? 0) + 1);
  useCertificateField(path);
  return null;
}

let write: (patch: Record<string, unknown>) => unknown = () => undefined;
function Writer() {
  write = useCertificateContext().updateReport;
  return null;
}

let wholeReport: unknown = null;
function WholeReport() {
  renders.set('whole', (renders.get('whole') ?? 0) + 1);
  wholeReport = useCertificateReport();
  return null;
}

const initial = {part2_details: {reasonForReport: 'Sale'}, part3_details: {generalCondition: 'Fair'}};

function renderForm() {
  renders.clear();
  return render(
    <KitHarness initial={initial}>
      <Writer />
      <WholeReport />
      <Count name="reason" path="part2_details.reasonForReport" />
      <CertificateInput path="part2_details.reasonForReport" label="Reason" />
      <Count name="condition" path="part3_details.generalCondition" />
      <CertificateTextarea path="part3_details.generalCondition" label="Condition" />
    </KitHarness>,
  );
}

describe('field subscriptions', () => {
  it('a keystroke re-renders its own field, and the whole-report reader, but no other field', async () => {
    renderForm();
    const before = new Map(renders);
    await userEvent.type(screen.getByLabelText('Condition'), ' wear');
    expect(screen.getByLabelText('Condition')).toHaveValue('Fair wear');
    expect(renders.get('reason')).toBe(before.get('reason'));
    expect(renders.get('condition')! - before.get('condition')!).toBeGreaterThanOrEqual(5);
    expect(renders.get('whole')! - before.get('whole')!).toBeGreaterThanOrEqual(5);
    expect(wholeReport).toMatchObject({part3_details: {generalCondition: 'Fair wear'}});
  });

  it.each([
    ['a write from elsewhere', {'part2_details.reasonForReport': 'Lettings'}, 'Lettings'],
    ['a whole branch replaced, as a sync update does', {part2_details: {reasonForReport: 'Remortgage'}}, 'Remortgage'],
    ['the value removed', {'part2_details.reasonForReport': undefined}, ''],
  ])('%s reaches the field that shows it', (_case, patch, shown) => {
    renderForm();
    act(() => void write(patch));
    expect(screen.getByLabelText('Reason')).toHaveValue(shown);
    expect(screen.getByLabelText('Condition')).toHaveValue('Fair');
  });

  it('a value put back to what it was is shown again', async () => {
    renderForm();
    await userEvent.type(screen.getByLabelText('Reason'), 'x');
    expect(screen.getByLabelText('Reason')).toHaveValue('Salex');
    act(() => void write({'part2_details.reasonForReport': 'Sale'}));
    expect(screen.getByLabelText('Reason')).toHaveValue('Sale');
  });

  it("a field's record is read when asked for, not as it was when the field last rendered", () => {
    let field: ReturnType<typeof useCertificateField> | null = null;
    function Reason() {
      field = useCertificateField('part2_details.reasonForReport');
      return null;
    }
    render(
      <KitHarness initial={initial}>
        <Writer />
        <Reason />
      </KitHarness>,
    );
    const taken = field!;
    act(() => void write({'part3_details.generalCondition': 'Poor'}));
    expect(field).toBe(taken);
    expect(taken.report).toMatchObject({part3_details: {generalCondition: 'Poor'}});
  });
});
