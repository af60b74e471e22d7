import {CopyIcon, EyeIcon, FileDownIcon, MoreHorizontalIcon, RefreshCwIcon, Trash2Icon} from 'lucide-react';
import {usePermissions} from '../kit/usePermissions.tsx';
import {Button} from '../../ui/button.tsx';
import {
  DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuSeparator, DropdownMenuTrigger,
} from '../../ui/dropdown-menu.tsx';
import type {CertificateListRow} from './certificateList.ts';
import {menuEntries, type MenuEntry} from './listActions.ts';
import type {CertificateActions} from './useCertificateActions.tsx';

/** Entries whose screens this build has; smart labels, e-mail, templates and "Mark satisfactory" come later. */
export const AVAILABLE_ENTRIES: ReadonlySet<MenuEntry> = new Set(['view', 'duplicate', 'convert-to-eic', 'convert-to-eicr', 'print', 'delete']);

export interface CertificateRowMenuProps {
  row: CertificateListRow;
  actions: CertificateActions;
  onDelete: (row: CertificateListRow) => void;
}

export function CertificateRowMenu({row, actions, onDelete}: CertificateRowMenuProps) {
  const {can} = usePermissions();
  const entries = menuEntries(row, {can, available: AVAILABLE_ENTRIES});
  const printing = actions.printing.has(row.id);
  return (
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
                <DropdownMenuItem key={entry} onSelect={() => actions.open(row)} onPointerEnter={() => actions.preload(row)} onFocus={() => actions.preload(row)}>
                  <EyeIcon /> View / Edit
                </DropdownMenuItem>
              );
            case 'duplicate':
              return (
                <DropdownMenuItem key={entry} disabled={actions.copying} onSelect={() => actions.duplicate(row)}>
                  <CopyIcon /> Duplicate
                </DropdownMenuItem>
              );
            case 'convert-to-eic':
            case 'convert-to-eicr':
              return (
                <DropdownMenuItem key={entry} disabled={actions.copying} onSelect={() => actions.convert(row)}>
                  <RefreshCwIcon /> {entry === 'convert-to-eic' ? 'Convert to EIC' : 'Convert to EICR'}
                </DropdownMenuItem>
              );
            case 'print':
              return (
                <DropdownMenuItem key={entry} disabled={printing} onSelect={() => void actions.print(row)}>
                  <FileDownIcon /> Print PDF
                </DropdownMenuItem>
              );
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
  );
}
