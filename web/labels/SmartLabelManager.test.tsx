import '../ui/test-setup.ts';
import {act, render, screen} from '@testing-library/react';
import {afterEach, describe, expect, it, vi} from 'vitest';

vi.mock('@rocicorp/zero/react', () => ({useQuery: () => [[{id: 'r1', serial_number: 'EICR-7', lockReferenceNumber: 'L-1', isClientAccessUnlocked: false}]]}));
vi.mock('../sync/SyncProvider.tsx', () => ({useSyncClient: () => ({})}));
vi.mock('../offline/journal.ts', () => ({runJournaledMutation: vi.fn()}));

const {SmartLabelLinkRow, SmartLabelScanner} = await import('./SmartLabelManager.tsx');

describe('the smart label history row', () => {
  // The test runner's own locale orders dates month first, so a locale-following date would read 12/19/2026.
  it.each([
    ['2026-12-19T10:30:00.000Z', '19/12/2026'],
    ['2027-01-02T12:00:00.000Z', '02/01/2027'],
    ['not a date', ''],
  ])('a link made at %s shows the day as "%s"', (linkedAt, day) => {
    render(<SmartLabelLinkRow link={{id: 'k1', labelId: 'L1', reportId: 'r1', reportType: 'EICR', linkedAt} as never} isCurrentReport />);
    expect(screen.getByText(/Ref: EICR-7/).textContent).toBe(`${day} · Ref: EICR-7`);
  });
});

describe('the smart label scanner', () => {
  afterEach(() => {
    Reflect.deleteProperty(navigator, 'mediaDevices');
  });

  it('closed while the camera starts, leaves no live track', async () => {
    const track = {kind: 'video', readyState: 'live', stop: vi.fn(() => (track.readyState = 'ended'))};
    let grant: (stream: unknown) => void = () => undefined;
    Object.defineProperty(navigator, 'mediaDevices', {configurable: true, value: {getUserMedia: () => new Promise((resolve) => (grant = resolve))}});
    const {rerender} = render(<SmartLabelScanner isOpen onOpenChange={() => undefined} onScan={() => undefined} />);
    rerender(<SmartLabelScanner isOpen={false} onOpenChange={() => undefined} onScan={() => undefined} />);
    await act(async () => grant({getTracks: () => [track]}));
    expect(track.stop).toHaveBeenCalled();
    expect(track.readyState).toBe('ended');
  });
});
