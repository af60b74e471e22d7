import '../../ui/test-setup.ts';
import {act, fireEvent, render, screen, waitFor} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {beforeEach, describe, expect, it, vi} from 'vitest';
import type {EmailableCertificate} from './emailClient.ts';

// The send dialog over a stand-in API: when the first recipient is saved back to the
// client, and how the dispatch scene follows the send.
const toasts = vi.hoisted(() => ({success: vi.fn(), error: vi.fn(), warning: vi.fn(), loading: vi.fn(), info: vi.fn()}));
vi.mock('../../ui/toast.tsx', () => ({toast: toasts}));
vi.mock('../../auth/AuthProvider.tsx', () => ({useAuth: () => ({user: {id: 'u1', name: 'Eve Spark', role: 'admin'}, apiToken: 'token'})}));
let answer: {status: string; failedRecipients: string[]; attemptId: string};
let release: () => void = () => {};
vi.mock('../../auth/useAuthenticatedFetch.ts', () => {
  const fetch = async (path: string) => {
    if (path.endsWith('/receipt')) return new Response('{}', {status: 404});
    await new Promise<void>((resolve) => {
      release = resolve;
    });
    return new Response(JSON.stringify(answer), {status: 200, headers: {'Content-Type': 'application/json'}});
  };
  return {useAuthenticatedFetch: () => fetch};
});
const {EmailCertificateDialog} = await import('./EmailCertificateDialog.tsx');

const CERTIFICATE: EmailableCertificate = {
  id: 'r1',
  type: 'EICR',
  isLocked: true,
  lockReferenceNumber: 'EICR-1',
  siteAddress: '7 Mill Lane',
  clientName: 'Brook Homes',
  clientEmail: null,
  clientId: 'c1',
};

function openDialog(certificate: EmailableCertificate, onSaveClientEmail: (clientId: string, address: string) => Promise<void>) {
  render(
    <EmailCertificateDialog
      certificate={certificate}
      contractorCompany="Mill Sparks"
      onSaveClientEmail={onSaveClientEmail}
      preparePdf={async () => ({blob: new Blob(['%PDF-1.7']), filename: 'x.pdf'})}
    >
      {({dialog, openDialog: open}) => (
        <>
          <button type="button" onClick={open}>
            Email
          </button>
          {dialog}
        </>
      )}
    </EmailCertificateDialog>,
  );
  fireEvent.click(screen.getByRole('button', {name: 'Email'}));
}

async function send(recipients: string) {
  const field = screen.getByLabelText('Recipients');
  await userEvent.clear(field);
  if (recipients) await userEvent.type(field, recipients);
  await userEvent.click(screen.getByRole('button', {name: 'Send certificate'}));
  await waitFor(() => expect(release).not.toBe(noop));
  release();
}
const noop = () => {};

beforeEach(() => {
  release = noop;
  for (const fn of Object.values(toasts)) fn.mockClear();
});

describe('saving the first recipient back to the client', () => {
  it.each([
    ['queued, nobody failed', {status: 'queued', failedRecipients: []}, CERTIFICATE, 'Owner@Brook.test, office@brook.test', 'Owner@Brook.test'],
    ['delayed', {status: 'delayed', failedRecipients: []}, CERTIFICATE, 'owner@brook.test', 'owner@brook.test'],
    ['the first recipient failed', {status: 'partial', failedRecipients: ['owner@brook.test']}, CERTIFICATE, 'Owner@Brook.test, office@brook.test', null],
    ['the send failed', {status: 'failed', failedRecipients: []}, CERTIFICATE, 'owner@brook.test', null],
    ['the outcome is unknown', {status: 'unknown', failedRecipients: []}, CERTIFICATE, 'owner@brook.test', null],
    ['the client already has an address', {status: 'delivered', failedRecipients: []}, {...CERTIFICATE, clientEmail: 'old@brook.test'}, '', null],
    ['there is no client', {status: 'delivered', failedRecipients: []}, {...CERTIFICATE, clientId: null}, 'owner@brook.test', null],
  ] as const)('%s', async (_name, reply, certificate, typed, saved) => {
    answer = {...reply, failedRecipients: [...reply.failedRecipients], attemptId: 'a1'};
    const save = vi.fn(async () => {});
    openDialog(certificate, save);
    if (typed) await send(typed);
    else {
      await userEvent.click(screen.getByRole('button', {name: 'Send certificate'}));
      await waitFor(() => expect(release).not.toBe(noop));
      release();
    }
    await screen.findByRole('button', {name: 'Done'});
    if (saved) expect(save).toHaveBeenCalledWith('c1', saved);
    else expect(save).not.toHaveBeenCalled();
  });

  it('warns, and keeps the result, when the address cannot be saved', async () => {
    answer = {status: 'delivered', failedRecipients: [], attemptId: 'a1'};
    openDialog(CERTIFICATE, async () => {
      throw new Error('offline');
    });
    await send('owner@brook.test');
    await waitFor(() =>
      expect(toasts.warning).toHaveBeenCalledWith('Client email address could not be saved.', {
        description: 'The email request was accepted. You can update the address in Clients.',
      }),
    );
    expect(screen.getByRole('status')).toHaveTextContent('Sent');
  });
});

describe('the dispatch scene', () => {
  it('packs while sending, then shows the outcome and seals once the sheet is in', async () => {
    answer = {status: 'delivered', failedRecipients: [], attemptId: 'a1'};
    openDialog({...CERTIFICATE, clientEmail: 'owner@brook.test'}, async () => {});
    await userEvent.click(screen.getByRole('button', {name: 'Send certificate'}));
    const scene = () => document.querySelector('.certificate-dispatch') as HTMLElement;
    await waitFor(() => expect(scene()).toHaveAttribute('data-state', 'packing'));
    expect(scene()).toHaveAttribute('data-packed', 'false');
    expect(screen.getByRole('status')).toHaveTextContent(/^Pending$/);
    expect(screen.getByText('Preparing your certificate email.')).toBeInTheDocument();
    // The folding form takes no input while the e-mail goes out.
    expect(screen.queryByRole('button', {name: 'Send certificate'})).toBeNull();

    await waitFor(() => expect(release).not.toBe(noop));
    release();
    await waitFor(() => expect(scene()).toHaveAttribute('data-state', 'sent'));
    expect(screen.getByRole('status')).toHaveTextContent(/^Sent$/);
    expect(screen.getByText('The receiving mail server accepted the email.')).toBeInTheDocument();
    const paper = document.querySelector('.certificate-envelope__paper')!;
    // jsdom has no AnimationEvent: a plain event carries the animation's name.
    const end = Object.assign(new Event('animationend', {bubbles: true}), {animationName: 'certificate-pack'});
    act(() => void paper.dispatchEvent(end));
    expect(scene()).toHaveAttribute('data-packed', 'true');
    const labels = [...document.querySelectorAll('.certificate-email-pill__label')];
    expect(labels.filter((l) => l.getAttribute('aria-hidden') !== 'true').map((l) => l.textContent)).toEqual(['Sent']);
  });
});
