import '../../../ui/test-setup.ts';
import {fireEvent, render, screen, within} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {beforeEach, describe, expect, it, vi} from 'vitest';
import {localToday} from '../../../domain/detailsRules.ts';
import {EICTestForm} from '../details/eicFormTestHarness.tsx';
import type {EICFormContextValue} from '../EICFormProvider.tsx';
import {COCConstructionCertificationCard} from './COCConstructionCertificationCard.tsx';
import {nextInspectionFrom} from './declarationRules.ts';
import {EICDeclaration4ACard} from './EICDeclaration4ACard.tsx';
import {Step2_EIC_Declarations} from './Step2_EIC_Declarations.tsx';

// The declarations over a hand-made form: the amendment's wording, the
// next-inspection dates, and which signing operation each picker calls.
vi.mock('../../../auth/AuthProvider.tsx', () => ({useAuth: () => ({user: {id: 'u1', name: 'Ann Inspector', companyId: 'co1', role: 'admin'}})}));

const USERS = [
  {id: 'u1', name: 'Ann Inspector', position: 'Lead'},
  {id: 'u2', name: 'Bob QS', role: 'qs'},
];
const updates: Record<string, unknown>[] = [];
let signOne: ReturnType<typeof vi.fn<EICFormContextValue['signSingleBlock']>>;
let signAll: ReturnType<typeof vi.fn<EICFormContextValue['signAllEmptyFields']>>;

function Form({
  initial,
  certificateType = 'EIC',
  probe,
  children,
}: {
  initial: Record<string, unknown>;
  certificateType?: 'EIC' | 'COC';
  probe?: (r: Record<string, unknown>) => void;
  children: React.ReactNode;
}) {
  return (
    <EICTestForm
      initial={{id: 'r1', clientId: 'c1', ...initial}}
      certificateType={certificateType}
      allUsers={USERS}
      signSingleBlock={signOne}
      signAllEmptyFields={signAll}
      onUpdate={(c) => updates.push(c)}
      probe={probe}
    >
      {children}
    </EICTestForm>
  );
}

const both = (initial: Record<string, unknown>, certificateType: 'EIC' | 'COC' = 'EIC') =>
  render(
    <Form initial={initial} certificateType={certificateType}>
      <EICDeclaration4ACard />
      <Step2_EIC_Declarations certificateType={certificateType} />
    </Form>,
  );
const slotText = (slot: string) => document.querySelector(`[data-slot="${slot}"]`)!.textContent!.replace(/\s+/g, ' ');
const card = (id: string) => within(document.getElementById(id)!);

beforeEach(() => {
  updates.length = 0;
  signOne = vi.fn();
  signAll = vi.fn();
});

describe('declaration wording', () => {
  it.each([
    [
      'AM4',
      'Regulations 120.3, 133.1.2, 133.1.3 and 133.5:',
      '(Regulations 120.3, 133.1.2, 133.1.3 and 133.5).',
      '(Regulations 120.3, 133.1.2, 133.1.3 and 133.5).',
    ],
    ['AM3', 'Regulations 120.3, 133.1.3 and 133.5:', '(Regulations 120.3, 133.1.3 and 133.5).', '(Regulations 120.3, 133.5).'],
    [undefined, 'Regulations 120.3, 133.1.3 and 133.5:', '(Regulations 120.3, 133.1.3 and 133.5).', '(Regulations 120.3, 133.5).'],
  ])('a %s EIC names its regulations in Part 4A, the design and the construction and inspection texts', (revision, part4a, design, work) => {
    both({certificateRevision: revision, part4a_declaration: {bs7671AmendmentDate: '2026'}});
    expect(slotText('part4a-declaration-text')).toContain(part4a);
    expect(slotText('design-declaration-text')).toContain(design);
    expect(slotText('construction-declaration-text')).toContain(work);
    expect(slotText('inspection-declaration-text')).toContain(work);
    const am4 = revision === 'AM4';
    expect(screen.queryByLabelText('Departure details') !== null).toBe(am4);
    expect(screen.queryByLabelText('Construction departure page number(s)') !== null).toBe(am4);
  });

  it('prints the Part 4A amendment date in the Part 4B texts, and "____" while it is empty', () => {
    both({part4a_declaration: {bs7671AmendmentDate: ''}});
    expect(slotText('design-declaration-text')).toContain('BS 7671: 2018 amended to ____ (date)');
    fireEvent.change(document.getElementById('part4a-bs7671-amendment-date')!, {target: {value: '2024'}});
    expect(updates.at(-1)).toEqual({part4a_declaration: {bs7671AmendmentDate: '2024'}});
    expect(slotText('construction-declaration-text')).toContain('amended to 2024 (date)');
  });

  it.each([
    ['EIC', 'PART 4B: DECLARATION FOR THE ELECTRICAL INSTALLATION WORK', /different parties carried out/],
    ['COC', 'PART 4: DECLARATION FOR THE ELECTRICAL INSTALLATION WORK', /The COC requires/],
  ] as const)('heads step 2 of a %s', (type, heading, note) => {
    render(
      <Form initial={{}} certificateType={type}>
        <Step2_EIC_Declarations certificateType={type} />
      </Form>,
    );
    expect(screen.getByText(heading)).toBeInTheDocument();
    expect(screen.getByText(note)).toBeInTheDocument();
  });

  it("is the lazily loaded step module, headed by the form's own certificate type", async () => {
    const {default: EicDeclarationsStep} = await import('../../steps/EicDeclarationsStep.tsx');
    render(
      <Form initial={{}} certificateType="COC">
        <EicDeclarationsStep />
      </Form>,
    );
    expect(screen.getByText('PART 4: DECLARATION FOR THE ELECTRICAL INSTALLATION WORK')).toBeInTheDocument();
  });

  it('upper-cases names as they are typed and writes the section whole', () => {
    both({part4b_declaration: {construction: {organisation: 'Sparks Ltd'}}});
    fireEvent.change(card('eic-part-4b-construction').getByLabelText('Name (capitals)'), {target: {value: 'jo bloggs'}});
    expect(updates.at(-1)).toEqual({'part4b_declaration.construction': {organisation: 'Sparks Ltd', name: 'JO BLOGGS'}});
  });
});

describe('next inspection', {timeout: 30_000}, () => {
  it.each([
    ['2024-02-29', 5, '2029-03-01'],
    ['2024-02-29', 4, '2028-02-29'],
    ['2025-06-15', 5, '2030-06-15'],
    ['2023-12-31', 10, '2033-12-31'],
    ['2024-02-30', 5, null],
    ['', 3, null],
    [undefined, 3, null],
  ])('%s plus %i years is %s', (from, years, expected) => {
    expect(nextInspectionFrom(from, years)).toBe(expected);
  });

  it('waits for a completion date before the quick set can be used', () => {
    both({});
    const buttons = screen.getAllByRole('button', {name: 'Set work completion date first'});
    expect(buttons).toHaveLength(2);
    for (const b of buttons) expect(b).toBeDisabled();
  });

  it('sets Part 4A and the design from Part 4A, and only the design from the design card', async () => {
    let report: Record<string, unknown> = {};
    render(
      <Form
        initial={{part2_work_details: {dateWorksCompleted: '2024-02-29'}}}
        probe={(r) => {
          report = r;
        }}
      >
        <EICDeclaration4ACard />
        <Step2_EIC_Declarations />
      </Form>,
    );
    await userEvent.click(card('eic-part-4a').getByRole('button', {name: 'Quick set next inspection'}));
    expect(screen.getByText('Add years from completion')).toBeInTheDocument();
    await userEvent.click(screen.getByRole('menuitem', {name: /5 Years/}));
    expect(updates.at(-1)).toEqual({'part4a_declaration.nextInspectionDate': '2029-03-01', 'part4b_declaration.design.nextInspectionDate': '2029-03-01'});
    await userEvent.click(card('eic-part-4b-design').getByRole('button', {name: 'Quick set next inspection'}));
    await userEvent.click(screen.getByRole('menuitem', {name: /10 Years/}));
    expect(updates.at(-1)).toEqual({'part4b_declaration.design.nextInspectionDate': '2034-03-01'});
    expect(report).toMatchObject({part4a_declaration: {nextInspectionDate: '2029-03-01'}, part4b_declaration: {design: {nextInspectionDate: '2034-03-01'}}});
  });

  it('leaves the quick set off on a locked certificate', () => {
    both({lockReferenceNumber: 'L-1', part2_work_details: {dateWorksCompleted: '2025-06-15'}});
    for (const b of screen.getAllByRole('button', {name: 'Quick set next inspection'})) expect(b).toBeDisabled();
    expect(document.getElementById('eic-part-4a')).toHaveClass('pointer-events-none');
  });
});

describe('signing', {timeout: 30_000}, () => {
  async function signThrough(scope: HTMLElement, who: string, single: boolean) {
    await userEvent.click(within(scope).getByRole('button', {name: /Sign As/}));
    await userEvent.click(await screen.findByRole('option', {name: new RegExp(who)}));
    if (single) await userEvent.click(screen.getByRole('button', {name: 'Single'}));
    await userEvent.click(screen.getByRole('button', {name: 'Sign Document'}));
  }
  const section = (title: string) => screen.getByText(title).closest('section')!;

  it('signs in bulk by default, one block on "Single", with the signer\'s position and the suggested date', async () => {
    both({part2_work_details: {dateWorksCompleted: '2025-06-15'}});
    await signThrough(section('Designer 1 - Signatory Details'), 'Ann Inspector', false);
    expect(signAll).toHaveBeenCalledWith({name: 'Ann Inspector', position: 'Lead', id: 'u1', role: 'admin'}, '2025-06-15');
    expect(signOne).not.toHaveBeenCalled();
    await signThrough(section('Designer 2 - Signatory Details'), 'Bob QS', true);
    expect(signOne).toHaveBeenCalledWith('part4b_declaration.design.designer2', {name: 'Bob QS', position: null, id: 'u2', role: 'qs'}, '2025-06-15');
    expect(signAll).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['Reviewed by Qualified Supervisor', 'part4a_declaration.supervisor', '2025-06-15'],
    ['Supervisor Signatory', 'part4b_declaration.supervisor', null],
  ])('the %s picker signs %s, suggesting the completion date only for Part 4A', async (title, path, suggested) => {
    both({part2_work_details: {dateWorksCompleted: '2025-06-15'}});
    await signThrough(section(title), 'Bob QS', true);
    expect(signOne).toHaveBeenCalledWith(path, {name: 'Bob QS', position: null, id: 'u2', role: 'qs'}, suggested ?? localToday());
    expect(signAll).not.toHaveBeenCalled();
  });

  it('signs the COC construction certification blocks', async () => {
    render(
      <Form initial={{}} certificateType="COC">
        <COCConstructionCertificationCard />
      </Form>,
    );
    await signThrough(section('Certification Co-ordinator'), 'Ann Inspector', true);
    expect(signOne).toHaveBeenCalledWith(
      'coc_part3_declaration.certificationCoordinator',
      {name: 'Ann Inspector', position: 'Lead', id: 'u1', role: 'admin'},
      localToday(),
    );
  });
});
