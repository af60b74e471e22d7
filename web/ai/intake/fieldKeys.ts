import {AM4_FIELD_CATALOGUE, AM4_CERTIFICATE_TYPES} from './catalogue.ts';

// Which field keys a change may name: a key of any of the three catalogues.
// Whether the key belongs to the report's own type is the server's later check.

export const UNKNOWN_AM4_FIELD = 'Unknown AM4 field';

export function isAm4FieldKey(key: string): boolean {
  return AM4_CERTIFICATE_TYPES.some((type) => AM4_FIELD_CATALOGUE[type].map.has(key));
}
