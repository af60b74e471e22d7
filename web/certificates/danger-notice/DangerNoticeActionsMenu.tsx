import {Loader2Icon, MoreHorizontalIcon} from 'lucide-react';
import type {ReactNode} from 'react';
import {Button} from '../../ui/button.tsx';
import {DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuSeparator, DropdownMenuTrigger} from '../../ui/dropdown-menu.tsx';
import type {DangerNoticeActions} from './useDangerNoticeActions.tsx';

export interface DangerNoticeActionsMenuProps {
  actions: DangerNoticeActions;
  triggerId: string;
  recordId: string | null;
  isLocked: boolean;
  emailMenuItem?: ReactNode;
}

/** The notice's "Actions": lock, unlock, print, lock-and-print and e-mail; no smart label or template. */
export function DangerNoticeActionsMenu({actions, triggerId, recordId, isLocked, emailMenuItem}: DangerNoticeActionsMenuProps) {
  const {online, canLock, generating, lockBusy, printAfterLock} = actions;
  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild>
        <Button id={triggerId} variant="outline">
          <MoreHorizontalIcon aria-hidden />
          Actions
        </Button>
      </DropdownMenuTrigger>
      <DropdownMenuContent align="start" className="w-56">
        {!isLocked && canLock ? (
          <DropdownMenuItem disabled={!recordId || !online || lockBusy} onSelect={actions.requestLock}>
            Lock Report
          </DropdownMenuItem>
        ) : null}
        {isLocked && canLock ? (
          <DropdownMenuItem variant="destructive" disabled={!online || lockBusy} onSelect={actions.requestUnlock}>
            Unlock Report
          </DropdownMenuItem>
        ) : null}
        <DropdownMenuSeparator />
        <DropdownMenuItem disabled={generating || !online} onSelect={() => void actions.printPdf(false)}>
          {generating ? (
            <>
              <Loader2Icon className="animate-spin" aria-hidden />
              Generating PDF...
            </>
          ) : (
            'Print PDF'
          )}
        </DropdownMenuItem>
        {!isLocked && canLock ? (
          <DropdownMenuItem disabled={!recordId || generating || !online || lockBusy} onSelect={() => void actions.printPdf(true)}>
            {lockBusy && printAfterLock ? 'Locking & Printing...' : 'Lock & Print PDF'}
          </DropdownMenuItem>
        ) : null}
        {emailMenuItem}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}
