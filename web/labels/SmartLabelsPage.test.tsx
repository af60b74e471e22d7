import '../ui/test-setup.ts';
import {act, render, screen} from '@testing-library/react';
import {describe, expect, it, vi} from 'vitest';

const answer = vi.hoisted(() => ({body: {} as unknown, ok: true}));
const fetchMock = vi.hoisted(() => vi.fn(async () => ({ok: answer.ok, json: async () => answer.body})));
vi.mock('../auth/useAuthenticatedFetch.ts', () => ({useAuthenticatedFetch: () => fetchMock}));
vi.mock('../output/pdfSave.ts', () => ({savePdfWithToast: vi.fn()}));

const {SmartLabelsPage, LOCAL_ORIGIN_TITLE} = await import('./SmartLabelsPage.tsx');

describe('the label sheet page and the address in its codes', () => {
  it.each([
    [{origin: 'http://127.0.0.1:8000', loopback: true}, true, true],
    [{origin: 'http://localhost:8000', loopback: true}, true, true],
    [{origin: 'https://app.example.com', loopback: false}, true, false],
    [{origin: 'http://127.0.0.1:8000', loopback: true}, false, false],
  ])('%o (answered: %s) warns before printing: %s', async (body, ok, warned) => {
    answer.body = body;
    answer.ok = ok;
    render(<SmartLabelsPage />);
    await vi.waitFor(() => expect(fetchMock).toHaveBeenCalledWith(expect.stringMatching(/\/api\/smart-labels\/qr-origin$/), expect.anything()));
    if (!warned) {
      // Let the answer land before saying there is no warning.
      await act(async () => {});
      expect(screen.queryByText(LOCAL_ORIGIN_TITLE)).toBeNull();
      return;
    }
    const alert = await screen.findByRole('alert');
    expect(alert).toHaveTextContent(LOCAL_ORIGIN_TITLE);
    expect(alert).toHaveTextContent(`The QR codes will point at ${body.origin}, an address that only this computer can open.`);
    expect(alert).toHaveTextContent('set KELVANOR_WEB_ORIGIN to the address where others reach Kelvanor');
    expect(alert).toHaveTextContent('restart the server');
    // It stands above the print button, so it is read before a sheet is printed.
    expect(alert.compareDocumentPosition(screen.getByRole('button', {name: 'Print PDF'})) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
  });
});
