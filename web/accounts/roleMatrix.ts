import {initialsOf} from '../auth/OfflineSignIn.tsx';
import type {Role} from '../data/roles.ts';

/** What each role may do, as the role permissions dialog shows it; the rules themselves are enforced elsewhere. */
export interface RoleMatrixRow {
  group: string;
  feature: string;
  roles: Readonly<Record<Role, boolean>>;
  note?: string;
}

const row = (group: string, feature: string, [admin, employee, contractor, office_staff, qs]: boolean[], note?: string): RoleMatrixRow => ({
  group,
  feature,
  roles: {admin: admin!, employee: employee!, contractor: contractor!, office_staff: office_staff!, qs: qs!},
  ...(note ? {note} : {}),
});

export const ROLE_MATRIX: readonly RoleMatrixRow[] = [
  row('Dashboards', 'Access Admin Dashboard', [true, false, false, true, true]),
  row('Certificate Management', 'View All Certificates', [true, true, false, true, true], 'Contractors see only assigned certificates'),
  row('Certificate Management', 'Create Certificate', [true, true, false, true, true]),
  row('Certificate Management', 'Edit Technical Certificate', [true, true, true, false, true]),
  row(
    'Certificate Management',
    'Manage Certificate Job Details',
    [true, false, false, true, true],
    'Planning and archiving remain available after locking; printed client/property details are editable before locking',
  ),
  row('Certificate Management', 'Lock / Sign-off', [true, false, false, false, true]),
  row('Certificate Management', 'Delete Certificate', [true, false, false, false, false]),
  row('Resources & Settings', 'Manage Templates', [true, false, false, true, true]),
  row('Resources & Settings', 'View / Manage Clients', [true, true, false, true, true]),
  row('Resources & Settings', 'Manage Presetta', [true, false, false, false, true]),
  row('Resources & Settings', 'Manage Test Equipment', [true, true, false, true, true]),
  row('Planner', 'Access Planner', [true, false, false, true, true]),
  row('Company Administration', 'Manage Team Members', [true, false, false, false, false]),
  row('Company Administration', 'Manage Company Settings', [true, false, false, false, false]),
];

/** Avatar initials by the sign-in page's rule; "??" for a member without a name. */
export function memberInitials(name: string | null | undefined): string {
  return name ? initialsOf(name) : '??';
}
