import {cleanup, renderHook} from '@testing-library/react';
import {afterEach, describe, expect, it, vi} from 'vitest';

const state = vi.hoisted(() => ({companyId: null as string | null, profiles: new Map<string, unknown>(), asked: [] as unknown[]}));
vi.mock('../../auth/AuthProvider.tsx', () => ({
  useAuth: () => ({user: state.companyId === null ? null : {companyId: state.companyId}}),
}));
vi.mock('@rocicorp/zero/react', () => ({
  useQuery: (query: {args?: unknown; ['~']?: unknown}) => {
    const args = (query as unknown as {args: {p0: string}}).args;
    state.asked.push(args);
    return [state.profiles.get(args.p0), {type: 'complete'}];
  },
}));

const {useSchemeRegistration} = await import('./useSchemeRegistration.tsx');

afterEach(() => {
  cleanup();
  state.asked = [];
});

describe('useSchemeRegistration', () => {
  it.each([
    ['a complete registration', {schemeName: 'NICEIC', registrationNumber: '12345'}, true],
    ['a blank scheme name', {schemeName: '  ', registrationNumber: '12345'}, false],
    ['no registration number', {schemeName: 'NICEIC', registrationNumber: null}, false],
    ['no profile row', undefined, false],
  ])('%s', (_name, profile, complete) => {
    state.companyId = 'co-1';
    state.profiles.set('co-1', profile);
    const {result} = renderHook(() => useSchemeRegistration());
    expect(result.current).toEqual({isRegistrationComplete: complete, companyProfile: profile ?? null});
    expect(state.asked.at(-1)).toEqual({p0: 'co-1'});
  });

  it('without a signed-in member asks for a company that matches no row', () => {
    state.companyId = null;
    const {result} = renderHook(() => useSchemeRegistration());
    expect(result.current.isRegistrationComplete).toBe(false);
    expect(state.asked.at(-1)).toEqual({p0: 'no-company'});
  });
});
