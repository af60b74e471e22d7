import '../../ui/test-setup.ts';
import {render, screen, within} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {afterEach, describe, expect, it, vi} from 'vitest';
import {ReadOnlyProvider} from '../../ui/read-only.tsx';
import {CertificateHeader} from './CertificateHeader.tsx';
import {CertificateLoadError} from './CertificateLoadError.tsx';
import {CertificateLoadingSkeleton} from './CertificateLoadingSkeleton.tsx';
import {CertificateStepPanel} from './CertificateStepPanel.tsx';
import {CertificateStepper} from './CertificateStepper.tsx';
import {CERTIFICATES_RETURN_PATH_KEY, getCertificatesReturnPath, getInitialCertificateStep} from './certificateSteps.ts';

describe('getInitialCertificateStep', () => {
  it.each([
    ['EICR', undefined, {pathname: '/eicr/r1/step/3'}, 3],
    ['EICR', undefined, {pathname: '/eicr/r1/step/9'}, 1],
    ['EICR', undefined, {pathname: '/eicr/r1/step/4/'}, 4],
    ['EICR', undefined, {pathname: '/eicr/r1/step/34x'}, 1],
    ['EIC', undefined, {hash: '#step=2&x=1'}, 2],
    ['EIC', undefined, {hash: '#step=2x'}, 1],
    ['Minor Works', undefined, {hash: '#step=2'}, 1],
    ['EV Charger', 2, {}, 2],
    ['COC', '4', {hash: '#step=1'}, 4],
    ['EICR', 0, {pathname: '/eicr/r1/step/2'}, 1],
  ] as const)('%s, step %s, %j → %s', (type, step, location, want) => {
    expect(getInitialCertificateStep(type, step, location)).toBe(want);
  });
});

describe('CertificateHeader', {timeout: 20_000}, () => {
  afterEach(() => sessionStorage.clear());

  it.each([
    ['/certificates?status=open', '/certificates?status=open'],
    ['/dashboard', '/certificates'],
    [null, '/certificates'],
  ])('back with stored path %s goes to %s', async (stored, want) => {
    if (stored) sessionStorage.setItem(CERTIFICATES_RETURN_PATH_KEY, stored);
    expect(getCertificatesReturnPath()).toBe(want);
    const onBack = vi.fn();
    render(<CertificateHeader reportType="EICR" onBack={onBack} />);
    await userEvent.click(screen.getByRole('button', {name: 'Back to Certificates'}));
    expect(onBack).toHaveBeenCalledWith(want);
  });

  it('reads Draft Report without a serial and Locked without a reference, names the type', () => {
    render(<CertificateHeader reportType="COC" isLocked revision="AM4" />);
    expect(screen.getByRole('heading', {name: 'Certificate of Construction (Scotland)'})).toBeInTheDocument();
    expect(screen.getByText('Draft Report')).toBeInTheDocument();
    expect(screen.getByText('Locked')).toBeInTheDocument();
    expect(screen.getByText('AM4')).toBeInTheDocument();
  });

  it.each([
    [false, 'Technical content is read-only. Your office role can manage job details, but cannot edit technical certificate content.'],
    [true, 'Technical content is read-only. Scheduling, assignments, workflow and archiving remain available. Printed client and property details are locked.'],
  ])('inside a read-only page (locked %s) hides the actions and shows the note', (locked, note) => {
    render(
      <ReadOnlyProvider readOnly>
        <CertificateHeader reportType="EICR" serialNumber="24123-AB" isLocked={locked} lockReference="L-1" actions={<button type="button">Print</button>} />
      </ReadOnlyProvider>,
    );
    expect(screen.queryByRole('button', {name: 'Print'})).toBeNull();
    expect(document.querySelector('[data-slot="certificate-read-only-note"]')).toHaveTextContent(note);
  });

  it('shows the actions on an editable page', () => {
    render(<CertificateHeader reportType="EICR" actions={<button type="button">Print</button>} />);
    expect(screen.getByRole('button', {name: 'Print'})).toBeInTheDocument();
    expect(document.querySelector('[data-slot="certificate-read-only-note"]')).toBeNull();
  });
});

describe('CertificateStepper and panel', () => {
  it('names steps by number, marks the current one and reports presses, the current included', async () => {
    const onStepClick = vi.fn();
    render(<CertificateStepper stepNames={['Details & Installation', 'Testing & Declaration']} currentStep={2} onStepClick={onStepClick} />);
    const nav = screen.getByRole('navigation', {name: 'Progress'});
    const current = within(nav).getByRole('button', {name: '2. Testing & Declaration'});
    expect(current).toHaveAttribute('aria-current', 'step');
    await userEvent.click(current);
    await userEvent.click(within(nav).getByRole('button', {name: '1. Details & Installation'}));
    expect(onStepClick.mock.calls).toEqual([[2], [1]]);
    expect(nav.querySelector('ol')!.className).toContain('justify-center');
  });

  it('disables every step button when disabled', () => {
    render(<CertificateStepper stepNames={['A', 'B', 'C']} currentStep={1} onStepClick={() => {}} disabled />);
    for (const b of screen.getAllByRole('button')) expect(b).toBeDisabled();
  });

  it('keys the panel by step and sets the offset by direction', () => {
    const {rerender} = render(
      <CertificateStepPanel stepKey="1">
        <input aria-label="x" defaultValue="typed" />
      </CertificateStepPanel>,
    );
    const first = document.querySelector('[data-step-panel="1"]') as HTMLElement;
    expect(first.className).toContain('certificate-step-enter');
    expect(first.style.getPropertyValue('--certificate-step-offset')).toBe('6px');
    rerender(
      <CertificateStepPanel stepKey="2" direction={-1}>
        <input aria-label="x" />
      </CertificateStepPanel>,
    );
    const second = document.querySelector('[data-step-panel="2"]') as HTMLElement;
    expect(second.style.getPropertyValue('--certificate-step-offset')).toBe('-6px');
    expect((screen.getByLabelText('x') as HTMLInputElement).value).toBe('');
  });
});

describe('loading and load failure', () => {
  it('shows the details sections on the first step and the schedule checklists on EICR step 4', () => {
    const {unmount} = render(<CertificateLoadingSkeleton reportType="EICR" />);
    const busy = screen.getByRole('region', {name: 'Loading EICR'});
    expect(busy).toHaveAttribute('aria-busy', 'true');
    expect(screen.getByRole('status')).toHaveTextContent('Loading EICR certificate…');
    const titles = [...document.querySelectorAll('[data-certificate-loading-section]')].map((e) => e.getAttribute('data-certificate-loading-section'));
    expect(titles).toEqual([
      'Details of the Contractor',
      'Details of the Client',
      'Details of the Installation',
      'Part 2: Purpose of the Report',
      'Part 3: Summary of the Condition of the Installation',
      'Part 4: Declaration',
    ]);
    unmount();
    render(<CertificateLoadingSkeleton reportType="EICR" step={4} />);
    const step4 = [...document.querySelectorAll('[data-certificate-loading-section]')].map((e) => e.getAttribute('data-certificate-loading-section'));
    expect(step4).toHaveLength(11);
    expect(step4[0]).toBe('1.0 Intake equipment (visual inspection only)');
    expect(screen.getByText('Consumer\u2019s isolator, where present'.replace('\u2019', "'"))).toBeInTheDocument();
  });

  it('offers a retry when a certificate fails to load', async () => {
    const onRetry = vi.fn();
    render(<CertificateLoadError reportType="Minor Works" onRetry={onRetry} />);
    expect(screen.getByRole('alert')).toHaveTextContent('Couldn’t load this Minor Works certificate');
    await userEvent.click(screen.getByRole('button', {name: 'Retry certificate'}));
    expect(onRetry).toHaveBeenCalledOnce();
  });
});
