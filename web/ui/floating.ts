/**
 * Shared look of floating content (popover, menus, select list): the
 * translucent surface above the page, and the open and close motion: fade,
 * grow from 95 % and slide 8 px in from the anchor's side (150 ms default).
 */
export const floatingSurface = 'popover-glass z-50 border text-popover-foreground';

export const floatingMotion =
  'data-[state=open]:animate-in data-[state=closed]:animate-out data-[state=closed]:fade-out-0 data-[state=open]:fade-in-0 data-[state=closed]:zoom-out-95 data-[state=open]:zoom-in-95 data-[side=bottom]:slide-in-from-top-2 data-[side=left]:slide-in-from-right-2 data-[side=right]:slide-in-from-left-2 data-[side=top]:slide-in-from-bottom-2';

/**
 * Marks the document when the engine draws `backdrop-filter`, which turns the
 * floating surfaces (and toasts) translucent and blurred; without the mark
 * they stay nearly opaque. This is asked from script because the stylesheet
 * build widens an `@supports` on the property to its `-webkit-` name too, and
 * WebKit parses that name even where it draws no backdrop (drawing without
 * compositing, as the desktop shell does without a GPU, where it also turns
 * the unprefixed property off): the 60 % surface would then show the page
 * through an open menu, sharp.
 */
export function markBackdropBlur(root: HTMLElement = document.documentElement): void {
  root.toggleAttribute('data-backdrop-blur', typeof CSS !== 'undefined' && CSS.supports('backdrop-filter', 'blur(1px)'));
}
