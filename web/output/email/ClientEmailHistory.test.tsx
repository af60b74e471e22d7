import '../../ui/test-setup.ts';
import {render, screen, waitFor} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {describe, expect, it, vi} from 'vitest';
import {NavigationProvider} from '../../platform/router.tsx';
import {ClientEmailHistoryDrawer, clientEmailStatusText, emailAttemptReportPath} from './ClientEmailHistory.tsx';
import type {CertificateEmailApi, EmailAttempt} from './emailClient.ts';

const attempt = (over: Partial<EmailAttempt> = {}): EmailAttempt => ({
  id: 'a1',
  emailKind: 'certificate',
  certificateType: 'EICR',
  reference: 'EICR-1',
  reportType: 'EICR',
  reportId: 'r 1',
  siteAddress: '1 Mill Lane',
  subject: 'Your EICR',
  message: 'Hello',
  senderName: 'Eve',
  filename: 'x.pdf',
  createdAt: '2026-03-05T10:00:00.000Z',
  canResend: true,
  recipients: [
    {email: 'a@b.co', status: 'delivered', events: []},
    {email: 'c@d.co', status: 'delivered', events: []},
    {email: 'e@f.co', status: 'failed', detail: '550 no such user', events: []},
  ],
  ...over,
});

describe('client e-mail status and paths', () => {
  it.each([
    [undefined, 'loading', 'Loading email status…'],
    [undefined, 'error', 'Email status unavailable'],
    [undefined, 'ready', 'No emails yet'],
    [{clientId: 'c', attention: 1, latestStatus: 'failed', latestAt: '2026-03-05T10:00:00Z'}, 'ready', '1 email needs attention'],
    [{clientId: 'c', attention: 2, latestStatus: 'failed', latestAt: '2026-03-05T10:00:00Z'}, 'ready', '2 emails need attention'],
    [{clientId: 'c', attention: 0, latestStatus: 'delivered', latestAt: '2026-03-05T10:00:00Z'}, 'ready', 'Last email: delivered · 5 Mar'],
  ] as const)('%j %s', (summary, state, text) => {
    expect(clientEmailStatusText(summary, state)).toBe(text);
  });

  it('links known kinds to their editor and leaves unknown ones out', () => {
    expect(emailAttemptReportPath({reportType: 'EICR', reportId: 'r 1'})).toBe('/eicr/r%201');
    expect(emailAttemptReportPath({reportType: 'NOPE', reportId: 'x'})).toBeNull();
  });
});

describe('ClientEmailHistoryDrawer', () => {
  it('reads "Delivered to 2 of 3" and sends the attempt again with the same request id after a failure', async () => {
    const history = vi.fn(async () => ({items: [attempt()], nextCursor: null}));
    const resend = vi
      .fn()
      .mockRejectedValueOnce(new Error('Network down'))
      .mockResolvedValueOnce(attempt({id: 'a2', resendOf: 'a1', recipients: [{email: 'a@b.co', status: 'queued', events: []}]}));
    const api = {summaries: vi.fn(), history, resend} as unknown as CertificateEmailApi;
    render(
      <NavigationProvider navigate={() => {}}>
        <ClientEmailHistoryDrawer client={{id: 'c1', name: 'Acme'}} api={api} onClose={() => {}} />
      </NavigationProvider>,
    );
    await screen.findByText('Delivered to 2 of 3');
    await userEvent.click(screen.getByRole('button', {name: /EICR · EICR-1/}));
    await userEvent.click(screen.getByRole('button', {name: 'Send again'}));
    await userEvent.click(screen.getByRole('button', {name: 'Send certificate'}));
    await screen.findByText('Network down');
    await userEvent.click(screen.getByRole('button', {name: 'Check send status'}));
    await waitFor(() => expect(resend).toHaveBeenCalledTimes(2));
    const [first, second] = resend.mock.calls as unknown as [[string, {requestId: string; recipients: string[]}], [string, {requestId: string}]];
    expect(first[0]).toBe('a1');
    expect(first[1].recipients).toEqual(['a@b.co', 'c@d.co', 'e@f.co']);
    expect(second[1].requestId).toBe(first[1].requestId);
  });
});
