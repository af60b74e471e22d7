import {CheckCircle2Icon, CopyIcon, EyeIcon, FileDownIcon, LayoutTemplateIcon, MoreHorizontalIcon, QrCodeIcon, RefreshCwIcon, Trash2Icon} from 'lucide-react';
import {Fragment, useState} from 'react';
import {useNavigate} from '../../platform/router.tsx';
import {MarkSatisfactoryDialog} from '../remedial/MarkSatisfactoryDialog.tsx';
import {usePermissions} from '../kit/usePermissions.tsx';
import {Button} from '../../ui/button.tsx';
import {DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuSeparator, DropdownMenuTrigger} from '../../ui/dropdown-menu.tsx';
import type {CertificateListRow} from './certificateList.ts';
import {menuEntries, type MenuEntry} from './listActions.ts';
import type {CertificateActions, TemplateSource} from './useCertificateActions.tsx';
import {SaveAsTemplateDialog} from '../templates/SaveAsTemplateDialog.tsx';
import {EmailCertificateDialog} from '../../output/email/EmailCertificateDialog.tsx';
import type {EmailableCertificate} from '../../output/email/emailClient.ts';
import {useSaveClientEmail} from '../../output/email/saveClientEmail.ts';
import {SmartLabelManager, type SmartLabelManagerProps} from '../../labels/SmartLabelManager.tsx';

/** Entries whose screens this build has. */
export const AVAILABLE_ENTRIES: ReadonlySet<MenuEntry> = new Set([
  'view',
  'smart-label',
  'duplicate',
  'mark-satisfactory',
  'convert-to-eic',
  'convert-to-eicr',
  'save-as-template',
  'print',
  'email',
  'delete',
]);

export function emailableCertificate(row: CertificateListRow): EmailableCertificate {
  return {
    id: row.id,
    type: row.type,
    isLocked: row.isLocked,
    siteAddress: row.siteAddress ?? null,
    clientName: row.clientName || null,
    clientEmail: row.clientEmail ?? null,
    clientId: row.clientId ?? null,
  };
}

export interface CertificateRowMenuProps {
  row: CertificateListRow;
  actions: CertificateActions;
  onDelete: (row: CertificateListRow) => void;
}

export function CertificateRowMenu({row, actions, onDelete}: CertificateRowMenuProps) {
  const {can} = usePermissions();
  const entries = menuEntries(row, {can, available: AVAILABLE_ENTRIES});
  const printing = actions.printing.has(row.id);
  const navigate = useNavigate();
  const [satisfactoryOpen, setSatisfactoryOpen] = useState(false);
  const [labelsOpen, setLabelsOpen] = useState(false);
  const saveClientEmail = useSaveClientEmail();
  const [template, setTemplate] = useState<TemplateSource | null>(null);
  return (
    <EmailCertificateDialog
      certificate={emailableCertificate(row)}
      contractorCompany={actions.contractorCompany}
      preparePdf={() => actions.preparePdf(row)}
      onSaveClientEmail={saveClientEmail}
    >
      {({menuItem, dialog}) => (
        <>
          <DropdownMenu>
            <DropdownMenuTrigger asChild>
              <Button variant="ghost" size="icon" className="size-8" aria-label="Open menu">
                <MoreHorizontalIcon />
              </Button>
            </DropdownMenuTrigger>
            <DropdownMenuContent align="start">
              {entries.map((entry) => {
                switch (entry) {
                  case 'view':
                    return (
                      <DropdownMenuItem
                        key={entry}
                        onSelect={() => actions.open(row)}
                        onPointerEnter={() => actions.preload(row)}
                        onFocus={() => actions.preload(row)}
                      >
                        <EyeIcon /> View / Edit
                      </DropdownMenuItem>
                    );
                  case 'smart-label':
                    return (
                      <DropdownMenuItem key={entry} onSelect={() => setLabelsOpen(true)}>
                        <QrCodeIcon /> Smart Label
                      </DropdownMenuItem>
                    );
                  case 'duplicate':
                    return (
                      <DropdownMenuItem key={entry} disabled={actions.copying} onSelect={() => actions.duplicate(row)}>
                        <CopyIcon /> Duplicate
                      </DropdownMenuItem>
                    );
                  case 'mark-satisfactory':
                    return (
                      <DropdownMenuItem key={entry} disabled={actions.copying} onSelect={() => setSatisfactoryOpen(true)}>
                        <CheckCircle2Icon /> Mark satisfactory
                      </DropdownMenuItem>
                    );
                  case 'convert-to-eic':
                  case 'convert-to-eicr':
                    return (
                      <DropdownMenuItem key={entry} disabled={actions.copying} onSelect={() => actions.convert(row)}>
                        <RefreshCwIcon /> {entry === 'convert-to-eic' ? 'Convert to EIC' : 'Convert to EICR'}
                      </DropdownMenuItem>
                    );
                  case 'save-as-template':
                    return (
                      <DropdownMenuItem key={entry} onSelect={() => void actions.loadTemplate(row).then(setTemplate)}>
                        <LayoutTemplateIcon /> Save as Template
                      </DropdownMenuItem>
                    );
                  case 'print':
                    return (
                      <DropdownMenuItem key={entry} disabled={printing} onSelect={() => void actions.print(row)}>
                        <FileDownIcon /> Print PDF
                      </DropdownMenuItem>
                    );
                  case 'email':
                    return <Fragment key={entry}>{menuItem}</Fragment>;
                  case 'delete':
                    return [
                      <DropdownMenuSeparator key="separator" />,
                      <DropdownMenuItem key={entry} variant="destructive" onSelect={() => onDelete(row)}>
                        <Trash2Icon /> Delete
                      </DropdownMenuItem>,
                    ];
                  default:
                    return null;
                }
              })}
            </DropdownMenuContent>
          </DropdownMenu>
          {satisfactoryOpen ? (
            <MarkSatisfactoryDialog
              open
              onOpenChange={setSatisfactoryOpen}
              sourceReportId={row.id}
              onConverted={(created) => {
                setSatisfactoryOpen(false);
                navigate(`/eicr/${String(created.id)}/step/1`, {state: {initialReportData: created}});
              }}
            />
          ) : null}
          {dialog}
          {template ? (
            <SaveAsTemplateDialog
              isOpen
              onOpenChange={(open) => {
                if (!open) setTemplate(null);
              }}
              reportData={template.record}
              reportType={template.reportType}
              defaultName={row.siteAddress ?? ''}
            />
          ) : null}
          {labelsOpen ? (
            <SmartLabelManager
              isOpen
              onOpenChange={setLabelsOpen}
              reportId={row.id}
              reportType={row.reportTypeCode as SmartLabelManagerProps['reportType']}
              isLocked={row.isLocked}
            />
          ) : null}
        </>
      )}
    </EmailCertificateDialog>
  );
}
