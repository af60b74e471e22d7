import type {KeyboardEvent} from 'react';

const NAVIGABLE_SELECTOR = '.navigable-form-input';
const ARROWS: Record<string, 1 | -1> = {ArrowDown: 1, ArrowRight: 1, ArrowUp: -1, ArrowLeft: -1};

/**
 * Shift with an arrow key moves between the step's form fields in document
 * order (down and right forward, up and left back, no wrap) and never extends
 * a text selection. From outside the fields it goes to the first one.
 */
export function onShiftArrowNavigate(event: KeyboardEvent<HTMLElement>): void {
  const step = ARROWS[event.key];
  if (!event.shiftKey || step === undefined) return;
  event.preventDefault();
  const fields = [...event.currentTarget.querySelectorAll<HTMLElement>(NAVIGABLE_SELECTOR)];
  if (fields.length === 0) return;
  const at = fields.indexOf(document.activeElement as HTMLElement);
  if (at === -1) {
    fields[0]!.focus();
    return;
  }
  fields[at + step]?.focus();
}
