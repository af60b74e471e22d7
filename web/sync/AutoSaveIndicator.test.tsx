import '../ui/test-setup.ts';
import {render, screen} from '@testing-library/react';
import {act} from 'react';
import {afterEach, describe, expect, it, vi} from 'vitest';
import type {RecoveryDraft} from '../offline/drafts.ts';
import {reportStorageFailure, resetStorageHealth} from '../platform/storageHealth.ts';
import {AutoSaveIndicator, autoSaveState, pageDraftState, type AutoSaveInputs} from './AutoSaveIndicator.tsx';

const base: AutoSaveInputs = {storageUnhealthy: false, syncStatus: 'idle', unsaved: false, pendingSync: false, connection: 'online'};

describe('autoSaveState', () => {
  it.each([
    [{storageUnhealthy: true, unsaved: true}, 'Not saved — keep Kelvanor open', 'alert', 'red'],
    [{storageUnhealthy: true}, 'Changes need attention', 'alert', 'red'],
    [{syncStatus: 'error', pendingSync: true}, 'Changes need attention', 'alert', 'red'],
    [{unsaved: true}, 'Saving changes…', 'loading', 'blue'],
    [{syncStatus: 'writing', pendingSync: true}, 'Saved on this device — syncing', 'loading', 'blue'],
    [{pendingSync: true, syncStatus: 'saved'}, 'Saved on this device', 'check', 'amber'],
    // A value kept for review after it lost to another device is never "Synced".
    [{heldForReview: true, syncStatus: 'saved'}, 'Changes need attention', 'alert', 'red'],
    [{heldForReview: true, pendingSync: true}, 'Changes need attention', 'alert', 'red'],
    [{syncStatus: 'saved', connection: 'offline'}, 'Synced', 'check', 'green'],
    [{connection: 'offline'}, 'Offline', 'wifi-off', 'neutral'],
    [{connection: 'auth'}, 'Session needs attention', 'wifi-off', 'neutral'],
    [{connection: 'reconnecting'}, 'Reconnecting', 'refresh', 'neutral'],
    [{connection: 'degraded'}, 'Connection unstable', 'refresh', 'neutral'],
    [{syncStatus: 'offline'}, 'Auto-save', 'cloud', 'neutral'],
  ] as const)('%o reads "%s"', (inputs, text, icon, tone) => {
    expect(autoSaveState({...base, ...inputs})).toEqual({text, icon, tone});
  });
});

describe('pageDraftState', () => {
  const draft = (reportId: string, extra: Partial<RecoveryDraft> = {}) => ({reportId, pending: true, reviewRequired: false, ...extra}) as RecoveryDraft;

  it("finds the page's draft by a path segment, as it is or percent-encoded", () => {
    const empty = {unsaved: [], extras: []};
    expect(pageDraftState('/eicr/r%201/edit', empty, [draft('r 1')])).toEqual({unsaved: false, pendingSync: true, heldForReview: false});
    expect(pageDraftState('/eicr/r1', empty, [draft('r10')])).toEqual({unsaved: false, pendingSync: false, heldForReview: false});
    expect(pageDraftState('/eicr/r1', empty, [draft('r1', {reviewRequired: true})])).toEqual({unsaved: false, pendingSync: false, heldForReview: false});
    // Unsaved edits win over a pending copy; retained extras count wherever they come from.
    expect(pageDraftState('/eicr/r1', {unsaved: [draft('r1')], extras: []}, [draft('r1')])).toEqual({unsaved: true, pendingSync: false, heldForReview: false});
    expect(pageDraftState('/eicr/r1', {unsaved: [], extras: [{} as never]}, [])).toEqual({unsaved: true, pendingSync: false, heldForReview: false});
    // A value held for review counts on its own report's page only, pending or not.
    const held = draft('r1', {pending: false, heldFields: [{id: 'h', table: 'eicr_reports', rowId: 'r1', fieldPath: ['x'], mine: 1, theirs: 2, heldAt: 1}]});
    expect(pageDraftState('/eicr/r1', empty, [held])).toEqual({unsaved: false, pendingSync: false, heldForReview: true});
    expect(pageDraftState('/eicr/r2', empty, [held])).toEqual({unsaved: false, pendingSync: false, heldForReview: false});
  });
});

describe('AutoSaveIndicator', () => {
  afterEach(() => resetStorageHealth());

  it('announces an error as an alert and unhealthy storage in red', async () => {
    const {rerender} = render(<AutoSaveIndicator syncStatus="saved" layout="compact" />);
    expect(screen.getByRole('status').textContent).toBe('Synced');
    expect(screen.getByRole('status').className).toContain('w-fit');
    rerender(<AutoSaveIndicator syncStatus="error" />);
    expect(screen.getByRole('alert').textContent).toBe('Changes need attention');
    rerender(<AutoSaveIndicator syncStatus="idle" />);
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await act(async () => reportStorageFailure(new DOMException('full', 'QuotaExceededError'), 'draft', 'save draft'));
    const label = screen.getByRole('status');
    expect(label.textContent).toBe('Changes need attention');
    expect(label.dataset.tone).toBe('red');
    expect(label.className).toContain('w-full');
  });
});
