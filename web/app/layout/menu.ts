import type {ComponentType} from 'react';
import {Building2, CalendarDays, FileText, LayoutDashboard, Library, LayoutTemplate, Shield, Tag, User, Users, Wrench, Contact} from 'lucide-react';
import {roleHasPermission, type Permission} from '../../data/roles.ts';

export interface NavEntry {
  label: string;
  href: string;
  icon: ComponentType<{className?: string}>;
}

const MAIN: Array<NavEntry & {needs?: Permission}> = [
  {label: 'Dashboard', href: '/dashboard', icon: LayoutDashboard},
  {label: 'Planner', href: '/planner', icon: CalendarDays, needs: 'access_planner'},
  {label: 'Certificates', href: '/certificates', icon: FileText},
];

/** The header's and the dock's entries for a role. */
export function mainNavigation(role: string | null | undefined): NavEntry[] {
  return MAIN.filter((entry) => !entry.needs || roleHasPermission(role, entry.needs));
}

export function isEntryActive(href: string, path: string): boolean {
  if (href === '/dashboard' && path === '/') return true;
  return path === href || path.startsWith(`${href}/`);
}

/** The user menu's Admin and Settings sections for a role (links only). */
export function menuSections(role: string | null | undefined): {admin: NavEntry[]; settings: NavEntry[]} {
  const can = (permission: Permission) => roleHasPermission(role, permission);
  const admin: NavEntry[] = [];
  if (can('access_admin_dashboard')) {
    admin.push({label: 'Admin Dashboard', href: '/admin/dashboard', icon: Shield});
    if (can('manage_users')) admin.push({label: 'User Management', href: '/users', icon: Users});
  }
  const settings: NavEntry[] = [];
  if (can('manage_company')) settings.push({label: 'Company Profile', href: '/settings/profile', icon: Building2});
  if (can('manage_equipment')) settings.push({label: 'Testing Equipment', href: '/settings/equipment', icon: Wrench});
  if (can('manage_clients')) {
    settings.push({label: 'Clients', href: '/settings/clients', icon: Contact});
    settings.push({label: 'Smart Labels', href: '/settings/smart-labels', icon: Tag});
  }
  if (can('manage_presetta')) settings.push({label: 'Presetta', href: '/settings/presetta', icon: Library});
  if (can('manage_templates')) settings.push({label: 'Templates', href: '/templates', icon: LayoutTemplate});
  return {admin, settings};
}

export const ACCOUNT_ENTRY: NavEntry = {label: 'Account', href: '/settings/account', icon: User};

export function initials(name: string | null | undefined): string {
  return (name ?? '').trim().slice(0, 2).toUpperCase() || '?';
}
