import {useState} from 'react';
import {AutoSaveIndicator} from '../../sync/AutoSaveIndicator.tsx';
import {EmailCertificateDialog} from '../../output/email/EmailCertificateDialog.tsx';
import type {EmailableCertificate} from '../../output/email/emailClient.ts';
import {useSaveClientEmail} from '../../output/email/saveClientEmail.ts';
import {useStoreSelector, createValueStore, type ValueStore} from '../kit/reportStore.ts';
import type {SyncStatus} from '../persistence/reportPersistence.ts';
import type {CertificateMenuKind} from './certificateKind.ts';
import {CertificateActionsMenu, CertificateDialogs, focusById} from './CertificateActionsMenu.tsx';
import {contractorCompanyName, type LockConfirmText} from './pageRules.ts';
import type {CertificateActions} from './useCertificateActions.tsx';

type Row = Record<string, unknown>;

interface FooterRecord {
  id?: string | null;
  clientId?: string | null;
  siteAddress?: string | null;
  lockReferenceNumber?: string | null;
}

const NO_STORE = createValueStore<Row | null>(null);
const text = (value: unknown) => (typeof value === 'string' ? value : null);

type SmartLabelType = 'EICR' | 'MW' | 'EIC' | 'FA';
const SMART_LABEL_TYPES: readonly string[] = ['EICR', 'MW', 'EIC', 'FA'] satisfies SmartLabelType[];
/** Smart labels exist for these kinds only. */
const isSmartLabelType = (type: string): type is SmartLabelType => SMART_LABEL_TYPES.includes(type);

/** What the e-mail dialog sends of a stored certificate; nothing before its first save. */
export function emailableCertificate(report: FooterRecord | null, label: string, clients: readonly Row[]): EmailableCertificate | null {
  const id = (typeof report?.id === 'string' && report.id) || null;
  if (!id || !report) return null;
  const client = clients.find((c) => c.id === report.clientId) ?? null;
  return {
    id,
    type: label,
    siteAddress: report.siteAddress ?? null,
    clientId: report.clientId || null,
    clientName: text(client?.name),
    clientEmail: text(client?.email),
    isLocked: !!report.lockReferenceNumber,
    lockReferenceNumber: report.lockReferenceNumber ?? null,
  };
}

export interface CertificateActionsFooterProps {
  actions: CertificateActions;
  menu: CertificateMenuKind;
  lockText: LockConfirmText;
  /** The lock, smart label and template type ("MW"). */
  reportType: string;
  /** The kind's name in the e-mail ("Minor Works"). */
  label: string;
  report: FooterRecord | null;
  /** The whole record, when `report` holds only what the footer shows: the template dialog saves all of it. */
  reportStore?: ValueStore<Row | null>;
  allClients: readonly Row[];
  /** Locked, or read-only for this member: the smart label then only shows the label. */
  fieldsLocked: boolean;
  prepareForLock(): Promise<void>;
  syncStatus: SyncStatus;
  /** The actions menu's trigger, where focus returns after a dialog. */
  triggerId: string;
}

/**
 * The foot of a certificate page: the actions menu with the e-mail item, the
 * save indicator, and the dialogs the menu opens (lock question, review prompt,
 * smart label, save as template).
 */
export function CertificateActionsFooter(props: CertificateActionsFooterProps) {
  const {actions, menu, lockText, reportType, label, report, reportStore = NO_STORE, allClients, fieldsLocked, prepareForLock, syncStatus, triggerId} = props;
  const saveClientEmail = useSaveClientEmail();
  const [smartLabelOpen, setSmartLabelOpen] = useState(false);
  const [templateOpen, setTemplateOpen] = useState(false);
  // The open template dialog follows every change of the record; a closed one follows none.
  const wholeRecord = useStoreSelector(reportStore, (record) => (templateOpen ? record : null));
  const recordId = (typeof report?.id === 'string' && report.id) || null;
  const locked = !!report?.lockReferenceNumber;
  const focusMenuTrigger = focusById(triggerId);
  return (
    <>
      <footer className="sticky bottom-0 z-10 flex flex-wrap items-center gap-3 border-t bg-background/95 py-3 backdrop-blur">
        <EmailCertificateDialog
          certificate={emailableCertificate(report, label, allClients)}
          contractorCompany={contractorCompanyName(actions.companyProfile as Row | null)}
          preparePdf={actions.prepareEmailPdf}
          onBeforeCertificateLock={prepareForLock}
          onCertificateLocked={actions.onEmailLocked}
          onSaveClientEmail={saveClientEmail}
          onRestoreFocus={focusMenuTrigger}
          disabled={!actions.online}
        >
          {({menuItem, dialog}) => (
            <>
              <CertificateActionsMenu
                actions={actions}
                menu={menu}
                triggerId={triggerId}
                recordId={recordId}
                isLocked={locked}
                onSmartLabel={() => setSmartLabelOpen(true)}
                onSaveAsTemplate={() => setTemplateOpen(true)}
                emailMenuItem={menuItem}
              />
              {dialog}
            </>
          )}
        </EmailCertificateDialog>
        <AutoSaveIndicator syncStatus={syncStatus} layout="compact" />
      </footer>
      <CertificateDialogs
        actions={actions}
        lockText={lockText}
        onCancelFocus={focusMenuTrigger}
        smartLabel={
          recordId && menu.smartLabel && isSmartLabelType(reportType)
            ? {open: smartLabelOpen, onOpenChange: setSmartLabelOpen, reportId: recordId, reportType, isLocked: fieldsLocked}
            : null
        }
        template={
          recordId && report && menu.template
            ? {open: templateOpen, onOpenChange: setTemplateOpen, reportData: (wholeRecord ?? report) as Row, reportType, defaultName: report.siteAddress ?? ''}
            : null
        }
      />
    </>
  );
}
