/** An address as the forms hold it (the same shape as the sections' `PostalAddress`). */
export interface PostalAddress {
  addressLine1: string;
  city: string;
  postcode: string;
}

/** The form under which two spellings of one address are the same: case, commas, full stops and spacing ignored. */
export function normalizeAddressKey(text: string): string {
  return text.normalize('NFKC').toLocaleLowerCase('en-GB').replace(/[,.]/g, ' ').replace(/\s+/g, ' ').trim();
}

const MAX_RANKED = 20;

/**
 * The saved installations that match what is typed, best first: every word
 * must occur, a word of digits only as a whole word (so "1" never finds
 * "12 High Street"); the same address, then one that starts with the text,
 * then the rest, newest first within each.
 */
export function rankPreviousInstallations<T extends {address: string; lastUsed: number}>(installations: readonly T[], query: string): T[] {
  const wanted = normalizeAddressKey(query);
  if (!wanted) return installations.slice(0, MAX_RANKED);
  const words = wanted.split(' ');
  const scored: {installation: T; score: number}[] = [];
  for (const installation of installations) {
    const address = normalizeAddressKey(installation.address);
    const own = new Set(address.split(' '));
    const matches = words.every((word) => (/^\d+$/.test(word) ? own.has(word) : address.includes(word)));
    if (!matches) continue;
    scored.push({installation, score: address === wanted ? 3 : address.startsWith(wanted) ? 2 : 1});
  }
  return scored
    .sort((a, b) => b.score - a.score || b.installation.lastUsed - a.installation.lastUsed)
    .slice(0, MAX_RANKED)
    .map((entry) => entry.installation);
}

interface Part {
  text: string;
  types: readonly string[];
}

function addressFrom(parts: readonly Part[]): PostalAddress & {house: string; route: string} {
  let subpremise = '';
  let number = '';
  let route = '';
  let postcode = '';
  let town = '';
  for (const part of parts) {
    const value = part.text.trim();
    if (!value) continue;
    const has = (type: string) => part.types.includes(type);
    if (has('subpremise')) subpremise = value;
    if (has('street_number')) number = value;
    if (has('route')) route = value;
    if (has('postal_code')) postcode = value;
    if (has('postal_town')) town = value;
    else if (!town && (has('locality') || has('administrative_area_level_2'))) town = value;
  }
  const house = number ? `${number}${subpremise}` : '';
  const addressLine1 = house && route ? `${house} ${route}` : route;
  return {addressLine1, city: town, postcode, house, route};
}

/** A place's address from its details; the suggestion's main text keeps a flat name ("Flat 2, 10") the components lose. */
export function parsePlaceAddress(components: readonly {longText?: string; types?: readonly string[]}[], mainText: string): PostalAddress {
  const parsed = addressFrom(components.map((c) => ({text: c.longText ?? '', types: c.types ?? []})));
  let house = parsed.house;
  if (parsed.route) {
    const at = mainText.indexOf(parsed.route);
    if (at > 0) {
      const before = mainText.slice(0, at).trim();
      if (before.length > house.length) house = before;
    }
  }
  const addressLine1 = house && parsed.route ? `${house} ${parsed.route}` : parsed.addressLine1;
  return {addressLine1, city: parsed.city, postcode: parsed.postcode};
}

/** A reverse-geocoded address from one result's components. */
export function parseGeocodeAddress(components: readonly {long_name?: string; types?: readonly string[]}[]): PostalAddress {
  const {addressLine1, city, postcode} = addressFrom(components.map((c) => ({text: c.long_name ?? '', types: c.types ?? []})));
  return {addressLine1, city, postcode};
}
