import {act, renderHook} from '@testing-library/react';
import {afterEach, describe, expect, it, vi} from 'vitest';
import {CERTIFICATES_RETURN_PATH_KEY, certificateFiltersKey} from './certificateList.ts';
import {useCertificateFilters} from './useCertificateFilters.tsx';

const scope = {companyId: 'co1', userId: 'u1'};
const key = certificateFiltersKey('co1', 'u1');

function at(url: string) {
  window.history.replaceState(null, '', url);
}

afterEach(() => {
  localStorage.clear();
  sessionStorage.clear();
  vi.restoreAllMocks();
  at('/');
});

describe('useCertificateFilters', () => {
  it('lets an address with a filter win over the stored filters and stores it', () => {
    localStorage.setItem(key, 'type=EICR');
    at('/certificates?lock=locked');
    const {result} = renderHook(() => useCertificateFilters(scope));
    expect(result.current.filters).toMatchObject({lockState: 'locked', certType: undefined});
    expect(localStorage.getItem(key)).toBe('lock=locked');
    expect(sessionStorage.getItem(CERTIFICATES_RETURN_PATH_KEY)).toBe('/certificates?lock=locked');
  });

  it('restores the stored filters into a bare address without a new history entry', () => {
    localStorage.setItem(key, 'type=EICR&from=2024-02-30');
    at('/certificates');
    const length = window.history.length;
    const {result} = renderHook(() => useCertificateFilters(scope));
    expect(result.current.filters.certType).toBe('EICR');
    expect(window.location.search).toBe('?type=EICR');
    expect(window.history.length).toBe(length);
  });

  it('writes a change to storage and the address at once, keeping other parameters', () => {
    at('/certificates?tab=2');
    const {result} = renderHook(() => useCertificateFilters(scope));
    act(() => result.current.setFilters({searchTerm: 'Leeds'}));
    act(() => result.current.setFilters((f) => ({...f, statusId: 'uncategorized'})));
    expect(window.location.search).toBe('?tab=2&q=Leeds&status=uncategorized');
    expect(localStorage.getItem(key)).toBe('q=Leeds&status=uncategorized');
    expect(sessionStorage.getItem(CERTIFICATES_RETURN_PATH_KEY)).toBe('/certificates?q=Leeds&status=uncategorized');
    act(() => result.current.setFilters({searchTerm: '', statusId: undefined}));
    expect(window.location.search).toBe('?tab=2');
    expect(sessionStorage.getItem(CERTIFICATES_RETURN_PATH_KEY)).toBe('/certificates');
  });

  it('keeps filtering when storage refuses writes', () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    at('/certificates');
    const {result} = renderHook(() => useCertificateFilters(scope));
    act(() => result.current.setFilters({lockState: 'unlocked'}));
    expect(result.current.filters.lockState).toBe('unlocked');
    expect(window.location.search).toBe('?lock=unlocked');
  });

  it("keeps each user's filters apart", () => {
    localStorage.setItem(certificateFiltersKey('co1', 'other'), 'type=PAT+Testing');
    at('/certificates');
    const {result} = renderHook(() => useCertificateFilters(scope));
    expect(result.current.filters.certType).toBeUndefined();
  });
});
