import '../../ui/test-setup.ts';
import {renderHook} from '@testing-library/react';
import {describe, expect, it, vi} from 'vitest';
import {usePermissions} from './usePermissions.tsx';

const auth = vi.hoisted(() => ({user: null as null | {role: string}}));
vi.mock('../../auth/AuthProvider.tsx', () => ({useAuth: () => auth}));

describe('usePermissions', () => {
  it.each([
    ['office_staff', 'manage_templates', true],
    ['office_staff', 'manage_presetta', false],
    ['employee', 'create_certificate', true],
    ['employee', 'lock_certificate', false],
    [null, 'create_certificate', false],
  ] as const)('%s may %s: %s', (role, permission, want) => {
    auth.user = role ? {role} : null;
    const {result} = renderHook(() => usePermissions());
    expect(result.current.role).toBe(role);
    expect(result.current.can(permission)).toBe(want);
  });
});
