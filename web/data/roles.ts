// The client's view of what each role may do. The row rules are enforced on
// every read and write independently of this table.

export const ROLES = ['admin', 'employee', 'contractor', 'office_staff', 'qs'] as const;
export type Role = (typeof ROLES)[number];

export const ROLE_DISPLAY: Readonly<Record<Role, {label: string; badge: string; badgeHover: string}>> = {
  admin: {label: 'Admin', badge: 'bg-red-500/10 text-red-600 border border-red-500/20 dark:text-red-400', badgeHover: 'group-hover:bg-red-500/20'},
  employee: {label: 'Employee', badge: 'bg-blue-500/10 text-blue-600 border border-blue-500/20 dark:text-blue-400', badgeHover: 'group-hover:bg-blue-500/20'},
  contractor: {label: 'Contractor', badge: 'bg-amber-500/10 text-amber-600 border border-amber-500/20 dark:text-amber-400', badgeHover: 'group-hover:bg-amber-500/20'},
  office_staff: {label: 'Office Staff', badge: 'bg-purple-500/10 text-purple-600 border border-purple-500/20 dark:text-purple-400', badgeHover: 'group-hover:bg-purple-500/20'},
  qs: {label: 'QS', badge: 'bg-emerald-500/10 text-emerald-600 border border-emerald-500/20 dark:text-emerald-400', badgeHover: 'group-hover:bg-emerald-500/20'},
};

export const ROLE_PERMISSIONS = {
  access_admin_dashboard: ['admin', 'qs', 'office_staff'],
  view_all_certificates: ['admin', 'qs', 'employee', 'office_staff'],
  create_certificate: ['admin', 'qs', 'employee', 'office_staff'],
  edit_certificate: ['admin', 'qs', 'employee', 'contractor'],
  lock_certificate: ['admin', 'qs'],
  delete_certificate: ['admin'],
  manage_templates: ['admin', 'qs', 'office_staff'],
  manage_clients: ['admin', 'qs', 'employee', 'office_staff'],
  manage_presetta: ['admin', 'qs'],
  manage_equipment: ['admin', 'qs', 'employee', 'office_staff'],
  manage_users: ['admin'],
  manage_company: ['admin'],
  access_planner: ['admin', 'qs', 'office_staff'],
} as const satisfies Record<string, readonly Role[]>;

export type Permission = keyof typeof ROLE_PERMISSIONS;

export function roleHasPermission(role: string | null | undefined, permission: Permission): boolean {
  if (!role) return false;
  return (ROLE_PERMISSIONS[permission] as readonly string[]).includes(role);
}
