import {ROLE_DISPLAY, type Role} from '../data/roles.ts';
import {Badge} from '../ui/badge.tsx';
import {cn} from '../ui/cn.ts';

export function roleLabel(role: string | null | undefined): string | null {
  if (!role) return null;
  return (ROLE_DISPLAY as Record<string, {label: string}>)[role]?.label ?? role;
}

/** The role's badge in its colours; an unknown role shows as written on grey. */
export function RoleBadge({role, className}: {role: string | null | undefined; className?: string}) {
  const known = role ? (ROLE_DISPLAY as Record<string, (typeof ROLE_DISPLAY)[Role]>)[role] : undefined;
  return (
    <Badge variant="outline" className={cn(known ? known.badge : 'border-slate-300 bg-slate-100 text-slate-700', className)}>
      {known ? known.label : role || 'Role not assigned'}
    </Badge>
  );
}

export function MfaBadge({enabled}: {enabled: boolean | null | undefined}) {
  return (
    <Badge
      variant="outline"
      className={enabled ? 'border-emerald-500/30 bg-emerald-500/10 text-emerald-700' : 'border-amber-500/30 bg-amber-500/10 text-amber-700'}
    >
      {enabled ? 'Enabled' : 'Not set'}
    </Badge>
  );
}
