import {describe, expect, it} from 'vitest';
import {ROLE_DISPLAY, roleHasPermission} from './roles.ts';

describe('roleHasPermission', () => {
  it.each([
    [null, 'view_all_certificates', false],
    ['', 'manage_clients', false],
    ['office_staff', 'create_certificate', true],
    ['office_staff', 'edit_certificate', false],
    ['contractor', 'edit_certificate', true],
    ['contractor', 'create_certificate', false],
    ['contractor', 'view_all_certificates', false],
    ['qs', 'lock_certificate', true],
    ['employee', 'lock_certificate', false],
    ['admin', 'delete_certificate', true],
    ['unknown', 'manage_clients', false],
  ] as const)('%s / %s → %s', (role, permission, want) => expect(roleHasPermission(role, permission)).toBe(want));

  it('labels qs and office staff as shown', () => {
    expect(ROLE_DISPLAY.qs.label).toBe('QS');
    expect(ROLE_DISPLAY.office_staff.label).toBe('Office Staff');
  });
});
