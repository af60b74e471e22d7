import '../ui/test-setup.ts';
import {webcrypto} from 'node:crypto';
import {fireEvent, render, screen, waitFor} from '@testing-library/react';
import {beforeEach, describe, expect, it, vi} from 'vitest';
import {OfflinePinCard} from './OfflinePinCard.tsx';
import {hasOfflinePin, verifyOfflinePin} from './offlinePin.ts';

const toastCalls: [string, string, unknown?][] = [];
vi.mock('../ui/toast.tsx', () => ({
  toast: {
    success: (m: string) => toastCalls.push(['success', m]),
    error: (m: string, o?: unknown) => toastCalls.push(['error', m, o]),
  },
}));
if (!globalThis.crypto?.subtle) vi.stubGlobal('crypto', webcrypto);

beforeEach(() => {
  localStorage.clear();
  toastCalls.length = 0;
});

function fill(pin: string, confirm: string) {
  fireEvent.change(screen.getByLabelText('New PIN'), {target: {value: pin}});
  fireEvent.change(screen.getByLabelText('Confirm PIN'), {target: {value: confirm}});
  fireEvent.click(screen.getByRole('button', {name: 'Save PIN'}));
}

describe('OfflinePinCard', () => {
  it('saves a PIN, shows it as set, and removes it', async () => {
    render(<OfflinePinCard userId="u1" />);
    expect(screen.getByText('No PIN')).toBeInTheDocument();
    expect(screen.getByRole('button', {name: 'Save PIN'})).toBeDisabled();
    fill('2468101', '2468101');
    await waitFor(() => expect(screen.getByText('PIN set')).toBeInTheDocument());
    expect(toastCalls).toContainEqual(['success', 'Offline PIN saved']);
    expect(await verifyOfflinePin('u1', '2468101')).toEqual({ok: true});
    expect((screen.getByLabelText('New PIN') as HTMLInputElement).value).toBe('');

    fireEvent.click(screen.getByRole('button', {name: 'Remove'}));
    expect(screen.getByText('No PIN')).toBeInTheDocument();
    expect(hasOfflinePin('u1')).toBe(false);
    expect(toastCalls).toContainEqual(['success', 'Offline PIN removed']);
  });

  it('refuses PINs that differ or are too short', async () => {
    render(<OfflinePinCard userId="u1" />);
    fill('123456', '123457');
    expect(toastCalls).toContainEqual(['error', 'PINs do not match', undefined]);
    fill('12345', '12345');
    await waitFor(() => expect(toastCalls).toContainEqual(['error', 'Offline PIN not saved', {description: 'Offline PIN must be at least 6 digits.'}]));
    expect(hasOfflinePin('u1')).toBe(false);
  });
});
