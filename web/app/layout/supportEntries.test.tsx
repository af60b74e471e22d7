import '../../ui/test-setup.ts';
import {act, fireEvent, render, screen, within} from '@testing-library/react';
import {afterEach, beforeEach, describe, expect, it, vi} from 'vitest';
import type {SupportSettings} from '../supportSettings.ts';

const UNSET: SupportSettings = {
  liveChatUrl: null,
  reviewUrl: null,
  booking: {discovery: null, onboarding: null},
  statusPageUrl: null,
  featureRequests: null,
  partnerProgrammeUrl: null,
  hostedAppUrl: null,
};
const h = vi.hoisted(() => ({settings: {} as SupportSettings, written: [] as unknown[]}));
vi.mock('../supportSettings.ts', () => ({
  get supportSettings() {
    return h.settings;
  },
}));
vi.mock('../../auth/AuthProvider.tsx', () => ({
  useAuth: () => ({
    user: {id: 'u1', name: 'Ada Admin', role: 'admin', companyId: 'c1'},
    logout: vi.fn(),
    apiToken: 't',
    refreshToken: vi.fn(),
    sessionEnding: false,
  }),
}));
vi.mock('../../output/email/useDeliveryFailures.tsx', () => ({useDeliveryFailures: () => [], useOwnerKey: () => 'k'}));
vi.mock('../../planner/notifications/NotificationsDropdown.tsx', () => ({NotificationsDropdown: () => null}));
vi.mock('./SyncControls.tsx', () => ({SyncControls: () => null}));
vi.mock('../../sync/useSyncQuery.ts', () => ({useSyncQuery: () => [{id: 'u1'}, {type: 'complete'}], DETAIL_QUERY_OPTIONS: {}}));
vi.mock('../../sync/SyncProvider.tsx', () => ({useOptionalSyncClient: () => ({})}));
vi.mock('../../offline/journal.ts', () => ({runJournaledMutation: async (_c: unknown, m: unknown) => void h.written.push(m)}));
vi.mock('../../data/mutators.ts', () => ({mutators: {user: {update: (args: unknown) => ({update: args})}}}));

const {AppHeader} = await import('./AppHeader.tsx');
const {FooterSupport} = await import('./FooterSupport.tsx');
const {LiveChatSheet} = await import('./LiveChatSheet.tsx');
const {configureLiveChat} = await import('../../platform/liveChat.ts');

function renderFrame(settings: SupportSettings) {
  h.settings = settings;
  configureLiveChat(settings.liveChatUrl);
  return render(
    <>
      <AppHeader mobileMenuOpen onMobileMenuOpenChange={() => undefined} />
      <FooterSupport />
      <LiveChatSheet />
    </>,
  );
}

const CONFIGURED: SupportSettings = {
  ...UNSET,
  liveChatUrl: 'https://chat.vendor.example/kelvanor',
  reviewUrl: 'https://reviews.example/evaluate/kelvanor',
  booking: {discovery: 'https://book.example/discovery', onboarding: null},
  statusPageUrl: 'https://status.example',
  featureRequests: {boardUrl: 'https://ideas.example', companyId: 'co-1', ssoRedirectUrl: 'https://canny.io/api/redirects/sso'},
};

const STATUS_DOC = {
  data: {attributes: {aggregate_state: 'degraded', updated_at: '2026-12-01T10:00:00Z'}},
  included: [
    {type: 'status_page_resource', attributes: {public_name: 'API', status: 'degraded'}},
    {type: 'status_page_resource', attributes: {public_name: 'Sync', status: 'degraded'}},
    {type: 'status_page_resource', attributes: {public_name: 'PDFs', status: 'operational'}},
  ],
};

let fetchMock: ReturnType<typeof vi.fn>;
beforeEach(() => {
  h.written.length = 0;
  localStorage.clear();
  fetchMock = vi.fn(async () => new Response(JSON.stringify(STATUS_DOC), {status: 200}));
  vi.stubGlobal('fetch', fetchMock);
});
afterEach(() => vi.unstubAllGlobals());

describe('support entries', () => {
  it('shows no chat, demo, status, feature-request or review entry and fetches nothing while unset', () => {
    renderFrame(UNSET);
    const drawer = screen.getByRole('dialog');
    expect(within(drawer).queryByText('Live Chat')).toBeNull();
    expect(within(drawer).queryByText('Book a Demo')).toBeNull();
    expect(screen.queryByTestId('service-status')).toBeNull();
    expect(screen.queryByText('Request feature')).toBeNull();
    expect(screen.queryByText('Leave a review on Trustpilot')).toBeNull();
    expect(document.querySelector('iframe')).toBeNull();
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it('shows each configured entry: status from the JSON read, a demo with its address only, a review click recorded', async () => {
    renderFrame(CONFIGURED);
    expect(await screen.findByText('2 services degraded')).toBeTruthy();
    expect(String(fetchMock.mock.calls[0]![0])).toMatch(/^https:\/\/status\.example\/index\.json\?t=\d+$/);
    expect(screen.getByText('Request feature').closest('button')?.id).toBe('feature-request-link');

    fireEvent.click(screen.getByText('Leave a review on Trustpilot'));
    expect(h.written).toEqual([{update: {id: 'u1', hasCompletedReview: true, role: 'admin'}}]);

    fireEvent.click(within(screen.getByRole('dialog')).getByText('Book a Demo'));
    const demo = await screen.findByRole('dialog', {name: 'Book a demo'});
    expect(within(demo).getByText('Discovery & demo')).toBeTruthy();
    expect(within(demo).queryByText('Guided onboarding')).toBeNull();
    fireEvent.click(within(demo).getByText('Discovery & demo'));
    expect(
      within(demo)
        .getByRole('link', {name: /Book a discovery demo/})
        .getAttribute('href'),
    ).toBe('https://book.example/discovery');
  });

  it('creates the sandboxed chat frame only on first use', async () => {
    renderFrame(CONFIGURED);
    expect(document.querySelector('iframe')).toBeNull();
    await act(async () => fireEvent.click(within(screen.getByRole('dialog')).getByText('Live Chat')));
    const frame = (await screen.findByTitle('Live chat with Kelvanor support')) as HTMLIFrameElement;
    expect(frame.getAttribute('src')).toBe('https://chat.vendor.example/kelvanor');
    expect(frame.getAttribute('sandbox')).toBe('allow-scripts allow-same-origin allow-forms allow-popups');
  });

  it('in the desktop shell opens the status page and booking pages through the opener command', async () => {
    const invoke = vi.fn(async () => undefined);
    const shell = globalThis as {__KELVANOR_SHELL__?: unknown; __KELVANOR_BRIDGE__?: unknown};
    shell.__KELVANOR_SHELL__ = true;
    shell.__KELVANOR_BRIDGE__ = {invoke};
    try {
      renderFrame(CONFIGURED);
      fireEvent.click(await screen.findByTestId('service-status'));
      fireEvent.click(within(screen.getByRole('dialog')).getByText('Book a Demo'));
      const demo = await screen.findByRole('dialog', {name: 'Book a demo'});
      fireEvent.click(within(demo).getByText('Discovery & demo'));
      fireEvent.click(within(demo).getByRole('link', {name: /Book a discovery demo/}));
      expect(invoke.mock.calls).toEqual([
        ['plugin:opener|open_url', {url: 'https://status.example', with: undefined}],
        ['plugin:opener|open_url', {url: 'https://book.example/discovery', with: undefined}],
      ]);
    } finally {
      delete shell.__KELVANOR_SHELL__;
      delete shell.__KELVANOR_BRIDGE__;
    }
  });
});
