import '../ui/test-setup.ts';
import {act, fireEvent, render, renderHook, screen} from '@testing-library/react';
import {describe, expect, it, vi} from 'vitest';
import {decideAfterLock, remainingPromptsLine, REVIEW_MESSAGES, REVIEW_SAVE_FAILED} from './reviewPrompt.ts';

const toast = vi.hoisted(() => ({success: vi.fn(), error: vi.fn(), info: vi.fn(), warning: vi.fn(), loading: vi.fn(), dismiss: vi.fn()}));
vi.mock('../ui/toast.tsx', () => ({toast}));
vi.mock('../auth/AuthProvider.tsx', () => ({useAuth: () => ({user: {id: 'u1', role: 'qs'}})}));
let userRow: Record<string, unknown> | undefined = {id: 'u1', lockedCertCount: 9, reviewPromptCount: 2};
vi.mock('../sync/useSyncQuery.ts', () => ({useSyncQuery: () => [userRow, {type: 'complete'}], DETAIL_QUERY_OPTIONS: {}}));
vi.mock('../sync/SyncProvider.tsx', () => ({useOptionalSyncClient: () => ({})}));
const written: unknown[] = [];
let writeFails = false;
vi.mock('../offline/journal.ts', () => ({
  runJournaledMutation: async (_client: unknown, mutation: unknown) => {
    if (writeFails) throw new Error('offline store full');
    written.push(mutation);
  },
}));
vi.mock('../data/mutators.ts', () => ({mutators: {user: {update: (args: unknown) => ({update: args})}}}));

const {ReviewPromptDialog, useReviewPrompt} = await import('./ReviewPrompt.tsx');

describe('decideAfterLock', () => {
  const asks = (before: number, prompts: number, reviewed = false) => {
    const d = decideAfterLock({lockedCertCount: before, reviewPromptCount: prompts, hasCompletedReview: reviewed});
    return d.shouldShowModal ? 'dialog' : d.shouldShowToast ? 'toast' : null;
  };

  it.each([
    ['lock 5, nothing answered', 4, 0, 'dialog'],
    ['lock 25, four answered', 24, 4, 'dialog'],
    ['lock 6', 5, 0, null],
    ['lock 10 while dialogs are still asked', 9, 2, 'dialog'],
    ['lock 30 after five answers', 29, 5, 'toast'],
    ['lock 35 after five answers', 34, 5, null],
    ['lock 40 after six answers', 39, 6, 'toast'],
  ])('%s', (_name, before, prompts, expected) => expect(asks(before, prompts)).toBe(expected));

  it('asks nothing more after a review click, and counts from nothing on a new row', () => {
    expect(asks(9, 0, true)).toBeNull();
    expect(asks(29, 7, true)).toBeNull();
    expect(decideAfterLock({})).toMatchObject({lockedCount: 1, promptCount: 0, currentMessage: REVIEW_MESSAGES[0]});
    expect(decideAfterLock({lockedCertCount: 4, reviewPromptCount: 7}).currentMessage).toBe(REVIEW_MESSAGES[2]);
  });
});

describe('ReviewPromptDialog', () => {
  it.each([
    [0, "We'll only ask 4 more times if you're not ready yet."],
    [3, "We'll only ask 1 more time if you're not ready yet."],
    [4, null],
  ])('prompt number %i: %s', (n, line) => expect(remainingPromptsLine(n)).toBe(line));

  it('takes one answer per opening and opens the review page on "Leave a Review"', () => {
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    const onClose = vi.fn();
    const onReviewClick = vi.fn();
    render(
      <ReviewPromptDialog isOpen onClose={onClose} onReviewClick={onReviewClick} message="Loving it?" reviewUrl="https://review.example/k" promptNumber={1} />,
    );
    expect(screen.getByText('Enjoying Kelvanor?')).toBeInTheDocument();
    expect(screen.getByText("We'll only ask 3 more times if you're not ready yet.")).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', {name: /Leave a Review/}));
    fireEvent.click(screen.getByRole('button', {name: 'Not Now'}));
    expect(open).toHaveBeenCalledWith('https://review.example/k', '_blank', 'noopener,noreferrer');
    expect(onReviewClick).toHaveBeenCalledTimes(1);
    expect(onClose).not.toHaveBeenCalled();
    open.mockRestore();
  });
});

describe('useReviewPrompt', () => {
  it('counts the lock on the user row with the role, and records an answer', async () => {
    const {result} = renderHook(() => useReviewPrompt());
    let decision: Awaited<ReturnType<typeof result.current.handleCertificateLocked>> | undefined;
    await act(async () => {
      decision = await result.current.handleCertificateLocked();
    });
    expect(decision).toMatchObject({shouldShowModal: true, lockedCount: 10, promptCount: 2, currentMessage: REVIEW_MESSAGES[2]});
    expect(written).toEqual([{update: {id: 'u1', lockedCertCount: 10, role: 'qs'}}]);
    await act(async () => {
      await result.current.handleReviewClicked();
    });
    expect(written[1]).toEqual({update: expect.objectContaining({id: 'u1', reviewPromptCount: 3, hasCompletedReview: true, role: 'qs'})});
    writeFails = true;
    await act(async () => {
      await result.current.handlePromptDismissed();
    });
    expect(toast.error).toHaveBeenCalledWith(REVIEW_SAVE_FAILED);
    writeFails = false;
  });

  it('shows nothing before the user row has loaded', async () => {
    userRow = undefined;
    written.length = 0;
    const {result} = renderHook(() => useReviewPrompt());
    await expect(result.current.handleCertificateLocked()).resolves.toMatchObject({shouldShowModal: false, shouldShowToast: false, lockedCount: 0});
    expect(written).toEqual([]);
  });
});
