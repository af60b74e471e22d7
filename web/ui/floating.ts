/**
 * Shared look of floating content (popover, menus, select list): the
 * translucent surface above the page, and the open and close motion: fade,
 * grow from 95 % and slide 8 px in from the anchor's side (150 ms default).
 */
export const floatingSurface = 'popover-glass z-50 border text-popover-foreground';

export const floatingMotion =
  'data-[state=open]:animate-in data-[state=closed]:animate-out data-[state=closed]:fade-out-0 data-[state=open]:fade-in-0 data-[state=closed]:zoom-out-95 data-[state=open]:zoom-in-95 data-[side=bottom]:slide-in-from-top-2 data-[side=left]:slide-in-from-right-2 data-[side=right]:slide-in-from-left-2 data-[side=top]:slide-in-from-bottom-2';
