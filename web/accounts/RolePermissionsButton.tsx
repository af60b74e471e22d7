import {useState} from 'react';
import {CheckIcon, InfoIcon, XIcon} from 'lucide-react';
import {ROLE_DISPLAY, ROLES} from '../data/roles.ts';
import {Button} from '../ui/button.tsx';
import {cn} from '../ui/cn.ts';
import {Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle} from '../ui/dialog.tsx';
import {ROLE_MATRIX} from './roleMatrix.ts';

/** A small button that opens the table of what each role may do, with one role's column tinted. */
export function RolePermissionsButton({highlightRole}: {highlightRole?: string | null}) {
  const [open, setOpen] = useState(false);
  const groups = [...new Set(ROLE_MATRIX.map((row) => row.group))];
  return (
    <>
      <Button type="button" variant="ghost" size="icon" className="size-6" aria-label="View role permissions" onClick={() => setOpen(true)}>
        <InfoIcon />
      </Button>
      <Dialog open={open} onOpenChange={setOpen}>
        <DialogContent className="max-h-[85vh] overflow-y-auto sm:max-w-3xl">
          <DialogHeader>
            <DialogTitle>Role Permissions</DialogTitle>
            <DialogDescription>What each role can access across the platform.</DialogDescription>
          </DialogHeader>
          <table className="w-full text-sm">
            <thead>
              <tr>
                <th className="w-[45%] py-2 text-left">Feature</th>
                {ROLES.map((role) => (
                  <th
                    key={role}
                    data-role={role}
                    data-highlighted={role === highlightRole || undefined}
                    className={cn('py-2 text-center', role === highlightRole && 'bg-primary/10')}
                  >
                    {role === highlightRole ? (
                      <span className="rounded-full bg-primary px-2 py-0.5 text-primary-foreground">{ROLE_DISPLAY[role].label}</span>
                    ) : (
                      ROLE_DISPLAY[role].label
                    )}
                  </th>
                ))}
              </tr>
            </thead>
            <tbody>
              {groups.map((group) => [
                <tr key={group}>
                  <td
                    colSpan={ROLES.length + 1}
                    className="pt-3 pb-1 text-xs font-semibold uppercase tracking-wide text-muted-foreground [font-variant:small-caps]"
                  >
                    {group}
                  </td>
                </tr>,
                ...ROLE_MATRIX.filter((row) => row.group === group).map((row) => (
                  <tr key={row.feature} className="border-t">
                    <td className="py-2">
                      {row.feature}
                      {row.note && <div className="text-xs text-muted-foreground">{row.note}</div>}
                    </td>
                    {ROLES.map((role) => (
                      <td key={role} className={cn('text-center', role === highlightRole && 'bg-primary/10')}>
                        {row.roles[role] ? (
                          <CheckIcon aria-label="Allowed" className="mx-auto size-4 text-emerald-600" />
                        ) : (
                          <XIcon aria-label="Not allowed" className="mx-auto size-4 text-muted-foreground" />
                        )}
                      </td>
                    ))}
                  </tr>
                )),
              ])}
            </tbody>
          </table>
        </DialogContent>
      </Dialog>
    </>
  );
}
