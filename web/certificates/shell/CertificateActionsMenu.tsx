import {MoreHorizontalIcon} from 'lucide-react';
import type {ReactNode} from 'react';
import {SmartLabelManager, type SmartLabelManagerProps} from '../../labels/SmartLabelManager.tsx';
import {ReviewPromptDialog} from '../../onboarding/ReviewPrompt.tsx';
import {REVIEW_URL} from '../../onboarding/reviewPrompt.ts';
import {Button} from '../../ui/button.tsx';
import {DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuSeparator, DropdownMenuTrigger} from '../../ui/dropdown-menu.tsx';
import {ReadOnlyProvider} from '../../ui/read-only.tsx';
import {LockConfirmDialog} from '../frame/LockConfirmDialog.tsx';
import {SaveAsTemplateDialog} from '../templates/SaveAsTemplateDialog.tsx';
import type {CertificateMenuKind} from './certificateKind.ts';
import type {LockConfirmText} from './pageRules.ts';
import type {CertificateActions} from './useCertificateActions.tsx';

export const focusById = (id: string) => () => document.getElementById(id)?.focus();

export interface CertificateActionsMenuProps {
  actions: CertificateActions;
  menu: CertificateMenuKind;
  triggerId: string;
  recordId: string | null;
  isLocked: boolean;
  onSmartLabel(): void;
  onSaveAsTemplate(): void;
  /** Items of the kind's own, placed after the separator before "Print PDF" (the EIC's circuit labels). */
  extraItems?: ReactNode;
  emailMenuItem?: ReactNode;
}

/** The actions menu every certificate page shares: which items show follows the kind, the permissions and the lock. */
export function CertificateActionsMenu(props: CertificateActionsMenuProps) {
  const {actions, menu, triggerId, recordId, isLocked, extraItems, emailMenuItem} = props;
  const {online, canLock, can, pdfBusy, lockBusy, printAfterLock} = actions;
  const labels = menu.lockLabels ?? {lock: 'Lock Report', unlock: 'Unlock Report'};
  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild>
        <Button id={triggerId} variant="outline">
          <MoreHorizontalIcon aria-hidden />
          {menu.menuLabel}
        </Button>
      </DropdownMenuTrigger>
      <DropdownMenuContent align={menu.align} className="w-56">
        {!isLocked && canLock ? (
          <DropdownMenuItem disabled={!online || (menu.lockAndPrintNeedsId && !recordId)} onSelect={actions.lockOnly}>
            {labels.lock}
          </DropdownMenuItem>
        ) : null}
        {recordId && menu.smartLabel ? <DropdownMenuItem onSelect={props.onSmartLabel}>Smart Label</DropdownMenuItem> : null}
        {recordId && menu.template && can('manage_templates') ? <DropdownMenuItem onSelect={props.onSaveAsTemplate}>Save as Template</DropdownMenuItem> : null}
        {isLocked && canLock ? (
          <DropdownMenuItem variant="destructive" disabled={!online} onSelect={actions.requestUnlock}>
            {labels.unlock}
          </DropdownMenuItem>
        ) : null}
        <DropdownMenuSeparator />
        {extraItems}
        <DropdownMenuItem disabled={!online || pdfBusy !== null} onSelect={() => void actions.printPdf(false)}>
          {pdfBusy === 'plain' ? 'Generating PDF...' : 'Print PDF'}
        </DropdownMenuItem>
        {!isLocked && canLock ? (
          <DropdownMenuItem
            disabled={!online || pdfBusy !== null || lockBusy || (menu.lockAndPrintNeedsId && !recordId)}
            onSelect={() => void actions.printPdf(true)}
          >
            {lockBusy && printAfterLock ? 'Locking & Printing...' : 'Lock & Print PDF'}
          </DropdownMenuItem>
        ) : null}
        {emailMenuItem}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

export interface CertificateDialogsProps {
  actions: CertificateActions;
  lockText: LockConfirmText;
  onCancelFocus(): void;
  /** Present when the kind offers them and the record has an id. */
  smartLabel?: {open: boolean; onOpenChange(open: boolean): void; reportId: string; reportType: SmartLabelManagerProps['reportType']; isLocked: boolean} | null;
  template?: {open: boolean; onOpenChange(open: boolean): void; reportData: Record<string, unknown>; reportType: string; defaultName: string} | null;
}

/** The lock question, the review prompt, and the smart label and template dialogs of a certificate page. */
export function CertificateDialogs({actions, lockText, onCancelFocus, smartLabel, template}: CertificateDialogsProps) {
  const {confirm, lockBusy, reviewPrompt} = actions;
  return (
    <>
      <LockConfirmDialog
        open={confirm.isOpen}
        action={confirm.action}
        busy={lockBusy}
        title={confirm.action === 'unlock' ? (lockText.unlockTitle ?? lockText.title) : lockText.title}
        confirmLabel={
          lockText.confirmLabels
            ? confirm.action === 'unlock'
              ? lockText.confirmLabels.unlock
              : actions.printAfterLock
                ? lockText.confirmLabels.lockAndPrint
                : lockText.confirmLabels.lock
            : undefined
        }
        lockDescription={lockText.lock}
        unlockDescription={lockText.unlock}
        onCancel={() => {
          actions.cancelConfirm();
          onCancelFocus();
        }}
        onConfirm={() => void (confirm.action === 'unlock' ? actions.runUnlock() : actions.runLock())}
      />
      <ReviewPromptDialog
        isOpen={reviewPrompt.isOpen}
        message={reviewPrompt.message}
        promptNumber={reviewPrompt.promptNumber}
        reviewUrl={REVIEW_URL}
        onClose={() => actions.closeReview(false)}
        onReviewClick={() => actions.closeReview(true)}
      />
      {smartLabel?.open ? (
        <SmartLabelManager
          isOpen
          onOpenChange={smartLabel.onOpenChange}
          reportId={smartLabel.reportId}
          reportType={smartLabel.reportType}
          isLocked={smartLabel.isLocked}
        />
      ) : null}
      {template ? (
        // The template dialog writes no report content, so a read-only page can still name and save one.
        <ReadOnlyProvider readOnly={false}>
          <SaveAsTemplateDialog
            isOpen={template.open}
            onOpenChange={template.onOpenChange}
            reportData={template.reportData}
            reportType={template.reportType as never}
            defaultName={template.defaultName}
          />
        </ReadOnlyProvider>
      ) : null}
    </>
  );
}
