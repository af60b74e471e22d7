import {Loader2Icon, MoreHorizontalIcon} from 'lucide-react';
import {useState} from 'react';
import {AutoSaveIndicator} from '../../sync/AutoSaveIndicator.tsx';
import {EmailCertificateDialog} from '../../output/email/EmailCertificateDialog.tsx';
import {useSaveClientEmail} from '../../output/email/saveClientEmail.ts';
import {AlertDialog, AlertDialogContent, AlertDialogDescription, AlertDialogFooter, AlertDialogHeader, AlertDialogTitle} from '../../ui/alert-dialog.tsx';
import {Button} from '../../ui/button.tsx';
import {DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuSeparator, DropdownMenuTrigger} from '../../ui/dropdown-menu.tsx';
import {ReadOnlyProvider} from '../../ui/read-only.tsx';
import {CertificateHeader} from '../frame/CertificateHeader.tsx';
import {emailableCertificate} from '../shell/CertificateActionsFooter.tsx';
import {CertificateDetailsSections} from '../shell/CertificateDetailsSections.tsx';
import {contractorCompanyName} from '../shell/pageRules.ts';
import {useShellPage} from '../shell/useShellPage.ts';
import {SaveAsTemplateDialog} from '../templates/SaveAsTemplateDialog.tsx';
import {useVentilationActions, type VentilationActions} from './useVentilationActions.tsx';
import {VentilationCards} from './VentilationCards.tsx';
import {VentilationTestFormStore} from './VentilationTestFormProvider.tsx';
import {VENTILATION_LABEL, VTC_CONFIRM} from './ventilationPageRules.ts';
import {VTC_REPORT_TYPE} from './ventilationRecord.ts';

type Row = Record<string, unknown>;

const MENU_TRIGGER_ID = 'vtc-actions-menu-trigger';

function ActionsMenu({
  actions,
  recordId,
  locked,
  onTemplate,
  emailMenuItem,
}: {
  actions: VentilationActions;
  recordId: string | null;
  locked: boolean;
  onTemplate(): void;
  emailMenuItem: React.ReactNode;
}) {
  const {online, can, busy, printing, lockThenPrint} = actions;
  const canLock = can('lock_certificate');
  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild>
        <Button id={MENU_TRIGGER_ID} variant="outline">
          <MoreHorizontalIcon aria-hidden />
          Actions
        </Button>
      </DropdownMenuTrigger>
      <DropdownMenuContent align="end" className="w-56">
        {!locked && canLock ? (
          <DropdownMenuItem disabled={!recordId || !online || busy} onSelect={actions.requestLock}>
            Lock report
          </DropdownMenuItem>
        ) : null}
        {recordId && can('manage_templates') ? <DropdownMenuItem onSelect={onTemplate}>Save as Template</DropdownMenuItem> : null}
        {locked && canLock ? (
          <DropdownMenuItem variant="destructive" disabled={!online || busy} onSelect={actions.requestUnlock}>
            Unlock report
          </DropdownMenuItem>
        ) : null}
        <DropdownMenuSeparator />
        <DropdownMenuItem disabled={printing || !online} onSelect={() => void actions.print(false)}>
          {printing ? <Loader2Icon className="animate-spin" aria-hidden /> : null}
          Print PDF
        </DropdownMenuItem>
        {!locked && canLock ? (
          <DropdownMenuItem disabled={!recordId || printing || !online || busy} onSelect={() => void actions.print(true)}>
            {busy && lockThenPrint ? <Loader2Icon className="animate-spin" aria-hidden /> : null}
            {busy && lockThenPrint ? 'Locking & Printing...' : 'Lock & Print PDF'}
          </DropdownMenuItem>
        ) : null}
        {emailMenuItem}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

function ConfirmDialog({actions}: {actions: VentilationActions}) {
  const {confirm} = actions;
  const words = confirm.action === 'unlock' ? VTC_CONFIRM.unlock : VTC_CONFIRM.lock;
  return (
    <AlertDialog open={confirm.isOpen} onOpenChange={(open) => !open && actions.closeConfirm()}>
      <AlertDialogContent>
        <AlertDialogHeader>
          <AlertDialogTitle>{words.title}</AlertDialogTitle>
          <AlertDialogDescription>{words.text}</AlertDialogDescription>
        </AlertDialogHeader>
        <AlertDialogFooter>
          <Button variant="outline" onClick={actions.closeConfirm}>
            Cancel
          </Button>
          <Button variant={confirm.action === 'unlock' ? 'destructive' : 'default'} onClick={() => void actions.runConfirmed()}>
            {words.button}
          </Button>
        </AlertDialogFooter>
      </AlertDialogContent>
    </AlertDialog>
  );
}

/** The editor of one ventilation certificate: header, details, Parts 1 to 4 and the actions footer. */
export function VentilationTestCertificatePage() {
  // The page follows only what it shows; each card follows its own part of the record.
  const handle = VentilationTestFormStore.useFormHandle();
  const {applyAuthoritativeReportFieldChanges} = handle.actions;
  const {report, currentReport, locked, recordId, contentLocked, header, details, footer} = useShellPage(handle);
  const {prepareForLock, syncStatus, allClients} = footer;
  const saveClientEmail = useSaveClientEmail();
  const actions = useVentilationActions({report, currentReport, prepareForLock, applyAuthoritativeReportFieldChanges});
  const [templateOpen, setTemplateOpen] = useState(false);
  // The template dialog saves the whole record, so it follows every change while it is open.
  const templateReport = VentilationTestFormStore.useFormSelector((form) => (templateOpen ? form.report : null));

  const emailCertificate = emailableCertificate(report, VENTILATION_LABEL, allClients);

  return (
    <div className="grid gap-6" data-slot="ventilation-certificate-page" data-report-id={recordId ?? ''}>
      <CertificateHeader reportType={VENTILATION_LABEL} {...header} />
      <CertificateDetailsSections {...details} />
      <VentilationCards contentLocked={contentLocked} />
      <footer className="sticky bottom-0 z-10 flex flex-wrap items-center gap-3 border-t bg-background/95 py-3 backdrop-blur">
        <EmailCertificateDialog
          certificate={emailCertificate}
          contractorCompany={contractorCompanyName(actions.companyProfile as Row | null)}
          preparePdf={() => actions.preparePdf()}
          onBeforeCertificateLock={prepareForLock}
          onCertificateLocked={(result) =>
            applyAuthoritativeReportFieldChanges({lockReferenceNumber: result.lockReferenceNumber, completedAt: result.completedAt})
          }
          onSaveClientEmail={saveClientEmail}
          onRestoreFocus={() => document.getElementById(MENU_TRIGGER_ID)?.focus()}
          disabled={!actions.online}
        >
          {({menuItem, dialog}) => (
            <>
              <ActionsMenu actions={actions} recordId={recordId} locked={locked} onTemplate={() => setTemplateOpen(true)} emailMenuItem={menuItem} />
              {dialog}
            </>
          )}
        </EmailCertificateDialog>
        <AutoSaveIndicator syncStatus={syncStatus} layout="compact" />
      </footer>
      <ConfirmDialog actions={actions} />
      {recordId && report ? (
        // The template dialog writes no report content, so a read-only page can still name and save one.
        <ReadOnlyProvider readOnly={false}>
          <SaveAsTemplateDialog
            isOpen={templateOpen}
            onOpenChange={setTemplateOpen}
            reportData={(templateReport ?? report) as Row}
            reportType={VTC_REPORT_TYPE}
            defaultName={report.siteAddress ?? ''}
          />
        </ReadOnlyProvider>
      ) : null}
    </div>
  );
}
