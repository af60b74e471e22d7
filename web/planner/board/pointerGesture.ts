/** Movement before a mouse or pen drag starts, and the press a finger needs (with its slack). */
const POINTER_ACTIVATION_PX = 6;
const TOUCH_DELAY_MS = 220;
const TOUCH_TOLERANCE_PX = 8;

export interface PointerGesture {
  /** The drag begins: false when it may not, which ends the gesture. */
  start(): boolean;
  /** Each move once the drag has begun, with the offset from the press. */
  move(event: PointerEvent, dx: number, dy: number): void;
  /** The release of a begun drag. */
  drop(event: PointerEvent): void;
  /** A begun drag given up: the pointer was cancelled or Escape pressed. */
  cancel(): void;
}

/**
 * Follows one press on the window until it ends. A mouse or pen drag begins
 * after a few pixels of movement; a finger must rest first, and moving before
 * then leaves the page to scroll. Nothing reaches `gesture` before it begins.
 */
export function followPointerGesture(event: {clientX: number; clientY: number; pointerType: string}, gesture: PointerGesture): void {
  const start = {x: event.clientX, y: event.clientY};
  const touch = event.pointerType === 'touch';
  let started = false;
  let pressed = !touch;
  const timer = touch ? window.setTimeout(() => (pressed = true), TOUCH_DELAY_MS) : undefined;

  const onMove = (e: PointerEvent) => {
    const dx = e.clientX - start.x;
    const dy = e.clientY - start.y;
    if (!started) {
      const distance = Math.hypot(dx, dy);
      if (touch && !pressed) {
        if (distance > TOUCH_TOLERANCE_PX) cleanup();
        return;
      }
      if (!touch && distance < POINTER_ACTIVATION_PX) return;
      started = gesture.start();
      if (!started) return cleanup();
    }
    e.preventDefault();
    gesture.move(e, dx, dy);
  };
  const onUp = (e: PointerEvent) => {
    cleanup();
    if (started) gesture.drop(e);
  };
  const onCancel = () => {
    cleanup();
    if (started) gesture.cancel();
  };
  const onEscape = (e: KeyboardEvent) => {
    if (e.key === 'Escape' && started) onCancel();
  };
  function cleanup() {
    window.clearTimeout(timer);
    window.removeEventListener('pointermove', onMove);
    window.removeEventListener('pointerup', onUp);
    window.removeEventListener('pointercancel', onCancel);
    window.removeEventListener('keydown', onEscape);
  }
  window.addEventListener('pointermove', onMove, {passive: false});
  window.addEventListener('pointerup', onUp);
  window.addEventListener('pointercancel', onCancel);
  window.addEventListener('keydown', onEscape);
}
