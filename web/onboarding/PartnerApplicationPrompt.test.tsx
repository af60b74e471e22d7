import '../ui/test-setup.ts';
import {act, fireEvent, render, screen, waitFor} from '@testing-library/react';
import {beforeEach, describe, expect, it, vi} from 'vitest';

const h = vi.hoisted(() => ({
  fetch: vi.fn(),
  rows: {company: {} as Record<string, unknown>, user: {} as Record<string, unknown>},
  toast: {success: vi.fn(), error: vi.fn(), info: vi.fn()},
}));
vi.mock('../ui/toast.tsx', () => ({toast: h.toast}));
vi.mock('../auth/AuthProvider.tsx', () => ({useAuth: () => ({user: {id: 'u1', name: 'Session Name', companyId: 'c1'}})}));
vi.mock('../auth/useAuthenticatedFetch.ts', () => ({useAuthenticatedFetch: () => h.fetch}));
vi.mock('../data/queries.ts', () => ({
  namedQueries: {company_profile_0998c54a: () => 'company', user_38364eb2: () => 'user'},
}));
vi.mock('../sync/useSyncQuery.ts', () => ({
  DETAIL_QUERY_OPTIONS: {},
  useSyncQuery: (query: 'company' | 'user') => [h.rows[query], {type: 'complete'}],
}));

const {PartnerApplicationPrompt} = await import('./PartnerApplicationPrompt.tsx');

const json = (body: unknown, status = 200) => new Response(JSON.stringify(body), {status});
const SHOW = {showPrompt: true, dismissed: false, applicationId: null, applicationStatus: null};
const answers = (routes: Record<string, () => Response | Promise<Response>>) =>
  h.fetch.mockImplementation(async (url: string) => {
    const key = Object.keys(routes).find((k) => url.endsWith(k));
    if (!key) throw new Error(`unexpected ${url}`);
    return routes[key]!();
  });
const field = (label: RegExp) => screen.getByLabelText(label) as HTMLInputElement;

beforeEach(() => {
  h.fetch.mockReset();
  for (const fn of Object.values(h.toast)) fn.mockReset();
  h.rows.company = {id: 'c1', companyName: 'Alpha Electrical', tradingTitle: 'Alpha Sparks', schemeName: 'NICEIC'};
  h.rows.user = {id: 'u1', name: 'Ada Admin', email: 'ada@example.test'};
});

describe('PartnerApplicationPrompt', () => {
  it('shows nothing when the server does not invite, or cannot be asked', async () => {
    for (const answer of [() => json({...SHOW, showPrompt: false}), () => json({detail: 'x'}, 500), () => Promise.reject(new TypeError('offline'))]) {
      answers({'/me/status': answer});
      const view = render(<PartnerApplicationPrompt programmeUrl="https://kelvanor.example/partners" />);
      await waitFor(() => expect(h.fetch).toHaveBeenCalled());
      expect(screen.queryByText('Refer Kelvanor to a friend. Get paid when they subscribe.')).toBeNull();
      view.unmount();
      h.fetch.mockClear();
    }
  });

  it('keeps what the user typed when the rows change while the form is open, and fills the rest', async () => {
    answers({'/me/status': () => json(SHOW)});
    const view = render(<PartnerApplicationPrompt />);
    fireEvent.click(await screen.findByRole('button', {name: 'Apply now'}));
    expect(field(/^Business or channel name/).value).toBe('Alpha Sparks');
    expect(field(/^Your name/).value).toBe('Ada Admin');
    fireEvent.change(field(/^Business or channel name/), {target: {value: 'My Channel'}});
    fireEvent.change(field(/^Audience size/), {target: {value: '1,800 subscribers'}});

    h.rows.company = {...h.rows.company, tradingTitle: 'Alpha Sparks Ltd', registrationNumber: 'SC123456'};
    h.rows.user = {...h.rows.user, name: 'Ada A. Admin'};
    view.rerender(<PartnerApplicationPrompt />);

    expect(field(/^Business or channel name/).value).toBe('My Channel');
    expect(field(/^Audience size/).value).toBe('1,800 subscribers');
    expect(field(/^Registration or company number/).value).toBe('SC123456');
    expect(field(/^Your name/).value).toBe('Ada A. Admin');
  });

  it.each([
    ['a blank name', {businessName: '  '}, 'Add your business and contact name.'],
    ['a blank e-mail', {email: ''}, 'Add an email address.'],
  ])('refuses %s before sending', async (_name, change, message) => {
    answers({'/me/status': () => json(SHOW)});
    render(<PartnerApplicationPrompt />);
    fireEvent.click(await screen.findByRole('button', {name: 'Apply now'}));
    const [key, value] = Object.entries(change)[0]!;
    fireEvent.change(document.getElementById(`partner-${key}`)!, {target: {value}});
    fireEvent.click(screen.getByRole('button', {name: 'Submit application'}));
    expect(h.toast.error).toHaveBeenCalledWith(message);
    expect(h.fetch).toHaveBeenCalledTimes(1);
  });

  it.each([
    [201, {...SHOW, showPrompt: false, applicationId: 'p1'}, 'success', "Application submitted. We'll review it and get back to you in 3 days."],
    [409, {detail: 'Partner application already submitted.'}, 'info', 'Partner application already submitted.'],
  ] as const)('answer %i closes the form, hides the banner and says so', async (code, body, kind, message) => {
    answers({
      '/me/status': () => json(SHOW),
      '/from-account': () => json(body, code),
    });
    render(<PartnerApplicationPrompt />);
    fireEvent.click(await screen.findByRole('button', {name: 'Apply now'}));
    fireEvent.change(field(/^Audience size/), {target: {value: '  '}});
    fireEvent.click(screen.getByRole('button', {name: 'Submit application'}));
    await waitFor(() => expect(h.toast[kind]).toHaveBeenCalledWith(message));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.queryByText('Refer Kelvanor to a friend. Get paid when they subscribe.')).toBeNull();
    const sent = h.fetch.mock.calls.find(([url]) => String(url).endsWith('/from-account'))!;
    expect(JSON.parse(String((sent[1] as RequestInit).body))).toMatchObject({
      businessName: 'Alpha Sparks',
      credentials: 'NICEIC',
      audienceSize: null,
      strategy: null,
    });
  });

  it('shows the banner again with a toast when hiding it fails, and hides itself after 30 s', async () => {
    answers({'/me/status': () => json(SHOW), '/me/dismiss': () => json({detail: 'x'}, 500)});
    vi.useFakeTimers({shouldAdvanceTime: true});
    try {
      render(<PartnerApplicationPrompt programmeUrl="https://kelvanor.example/partners" />);
      expect((await screen.findByRole('link', {name: 'How it works'})).getAttribute('href')).toBe('https://kelvanor.example/partners');
      fireEvent.click(screen.getByRole('button', {name: 'Dismiss partner application prompt'}));
      await waitFor(() => expect(h.toast.error).toHaveBeenCalledWith('Could not hide partner prompt.'));
      expect(screen.getByText('Refer Kelvanor to a friend. Get paid when they subscribe.')).toBeTruthy();
      await act(async () => vi.advanceTimersByTime(30_000));
      expect(screen.queryByText('Refer Kelvanor to a friend. Get paid when they subscribe.')).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });
});
