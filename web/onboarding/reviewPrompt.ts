// When to ask a user for a review: counted on the user's own row by the
// certificates they lock. A dialog every 5th lock while fewer than 5 dialogs
// were answered, then a toast every 10th lock, and nothing once they have
// reviewed. Pure, so the counting is tested without a page.

/** The review site's page for the product, a setting of the maker's account; empty when not configured. */
export const REVIEW_URL: string = import.meta.env.VITE_REVIEW_URL ?? '';

export const REVIEW_MODAL_EVERY = 5;
export const REVIEW_MODAL_LIMIT = 5;
export const REVIEW_TOAST_EVERY = 10;
export const REVIEW_TOAST_MS = 8_000;
export const REVIEW_SAVE_FAILED = 'Could not save your review preference. Check sync status for details.';

export const REVIEW_MESSAGES = [
  'Loving Kelvanor? A quick review helps fellow sparks find us!',
  "You're on a roll! Mind sharing your experience with a review?",
  '5 more certs locked! Your feedback helps us improve.',
  'Still going strong! A review would mean the world to us.',
  "You're a power user! Help others discover Kelvanor.",
] as const;

export interface ReviewCounters {
  lockedCertCount?: number | null;
  reviewPromptCount?: number | null;
  hasCompletedReview?: boolean | null;
}

export interface ReviewDecision {
  shouldShowModal: boolean;
  shouldShowToast: boolean;
  currentMessage: string;
  promptCount: number;
  lockedCount: number;
}

const count = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) && value > 0 ? Math.floor(value) : 0);

export function reviewMessage(promptCount: number): string {
  return REVIEW_MESSAGES[count(promptCount) % REVIEW_MESSAGES.length]!;
}

/** What one more locked certificate asks for, given the counters before it. */
export function decideAfterLock(row: ReviewCounters): ReviewDecision {
  const lockedCount = count(row.lockedCertCount) + 1;
  const promptCount = count(row.reviewPromptCount);
  const currentMessage = reviewMessage(promptCount);
  if (row.hasCompletedReview === true) return {shouldShowModal: false, shouldShowToast: false, currentMessage, promptCount, lockedCount};
  const inModalPhase = promptCount < REVIEW_MODAL_LIMIT;
  return {
    shouldShowModal: inModalPhase && lockedCount % REVIEW_MODAL_EVERY === 0,
    shouldShowToast: !inModalPhase && lockedCount % REVIEW_TOAST_EVERY === 0,
    currentMessage,
    promptCount,
    lockedCount,
  };
}

/** "We'll only ask 2 more times if you're not ready yet.", or nothing once no prompt is left. */
export function remainingPromptsLine(promptNumber: number): string | null {
  const left = REVIEW_MODAL_LIMIT - promptNumber - 1;
  if (left <= 0) return null;
  return `We'll only ask ${left} more time${left === 1 ? '' : 's'} if you're not ready yet.`;
}
