import {cn} from '../../ui/cn.ts';

export interface MinorWorksCardsProps {
  /** The cards take no input until a client and an address exist, nor while the record is locked or read-only. */
  contentLocked: boolean;
  isAm4: boolean;
}

/** Parts 2 to 5 of the certificate: the details of the work, circuits, test results and declaration. */
export function MinorWorksCards({contentLocked, isAm4}: MinorWorksCardsProps) {
  return (
    <fieldset
      disabled={contentLocked}
      aria-disabled={contentLocked || undefined}
      data-slot="minor-works-cards"
      data-revision={isAm4 ? 'AM4' : 'AM3'}
      className={cn('grid min-w-0 gap-6', contentLocked && 'pointer-events-none opacity-60')}
    />
  );
}
