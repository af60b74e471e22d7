import {createContext, useContext, useMemo, type ReactNode} from 'react';
import {API_BASE_URL} from '../../platform/config.ts';
import {useAuthenticatedFetch} from '../../auth/useAuthenticatedFetch.ts';

export interface PlaceSuggestion {
  placeId: string;
  mainText: string;
  secondaryText: string;
}

export interface GeocodeResult {
  address_components: {long_name: string; types: string[]}[];
  formatted_address: string;
}

/** A lookup the server refused or could not make; `notSetUp` when the server has no key. */
export class PlacesError extends Error {
  constructor(
    readonly status: number,
    message: string,
  ) {
    super(message);
  }
  get notSetUp(): boolean {
    return this.status === 503;
  }
}

/** The address lookup as the address field uses it, through this app's server. */
export interface PlacesService {
  /** False once the server said lookups are not set up: no further place requests are made. */
  available(): boolean;
  autocomplete(input: string, sessionToken: string, signal: AbortSignal): Promise<PlaceSuggestion[]>;
  details(placeId: string, sessionToken: string): Promise<{longText: string; types: string[]}[]>;
  reverseGeocode(latitude: number, longitude: number): Promise<GeocodeResult[]>;
}

// For the page's lifetime: a server without a key does not get one by waiting.
let notSetUp = false;

export function createPlacesService(send: (path: string, init?: RequestInit) => Promise<Response>): PlacesService {
  const call = async <T,>(path: string, init?: RequestInit): Promise<T> => {
    const response = await send(path, init);
    if (!response.ok) {
      if (response.status === 503) notSetUp = true;
      const body = (await response.json().catch(() => null)) as {detail?: unknown} | null;
      throw new PlacesError(response.status, typeof body?.detail === 'string' ? body.detail : `Address lookup answered ${response.status}`);
    }
    return (await response.json()) as T;
  };
  return {
    available: () => !notSetUp,
    autocomplete: async (input, sessionToken, signal) =>
      (
        await call<{suggestions: PlaceSuggestion[]}>('/api/places/autocomplete', {
          method: 'POST',
          headers: {'Content-Type': 'application/json'},
          body: JSON.stringify({input, sessionToken}),
          signal,
        })
      ).suggestions,
    details: async (placeId, sessionToken) =>
      (
        await call<{addressComponents: {longText: string; types: string[]}[]}>(
          `/api/places/details/${encodeURIComponent(placeId)}?sessionToken=${encodeURIComponent(sessionToken)}`,
        )
      ).addressComponents,
    reverseGeocode: async (latitude, longitude) =>
      (await call<{results: GeocodeResult[]}>(`/api/places/reverse-geocode?lat=${latitude}&lng=${longitude}`)).results,
  };
}

/** Tests only: a fresh page. */
export function resetPlacesAvailability(): void {
  notSetUp = false;
}

const PlacesContext = createContext<PlacesService | null>(null);

/** Gives the signed-in app its address lookup, through this app's server. */
export function PlacesProvider({children}: {children: ReactNode}) {
  const authenticatedFetch = useAuthenticatedFetch();
  const service = useMemo(() => createPlacesService((path, init) => authenticatedFetch(`${API_BASE_URL}${path}`, init)), [authenticatedFetch]);
  return <PlacesContext.Provider value={service}>{children}</PlacesContext.Provider>;
}

/** The address lookup of the app; none outside it (previous installations still work). */
export function usePlacesService(): PlacesService | null {
  return useContext(PlacesContext);
}
