import {describe, expect, it} from 'vitest';
import {CLIENT_LOGO_MAX_BYTES, clientAddress, clientFields, clientFormOf, isClientFormDirty, logoFileError} from './clientEditorRules.ts';

describe('client editor rules', () => {
  it('opens a stored address whole in line 1 and saves it back unchanged', () => {
    const form = clientFormOf({id: 'c1', ownerId: 'u', name: 'Acme', address: '1 High St, Leeds'});
    expect(form).toMatchObject({addressLine1: '1 High St, Leeds', city: '', showLogoOnCircuitLabels: true, whiteLabel: false});
    expect(clientFields(form, '').address).toBe('1 High St, Leeds');
    expect(isClientFormDirty(form, clientFormOf({id: 'c1', ownerId: 'u', name: 'Acme', address: '1 High St, Leeds'}))).toBe(false);
    expect(isClientFormDirty({...form, whiteLabel: true}, form)).toBe(true);
  });

  it.each([
    ['1 High St', 'Leeds', '1 High St, Leeds'],
    ['1 High St', '  ', '1 High St'],
    ['', 'Leeds', 'Leeds'],
  ])('joins %j and %j as %j', (addressLine1, city, joined) => expect(clientAddress({addressLine1, city})).toBe(joined));

  it('keeps the name as typed', () => {
    expect(clientFields({...clientFormOf(null), name: ' Acme '}, '').name).toBe(' Acme ');
  });

  it.each([
    ['a PNG of exactly 5 MiB', 'image/png', CLIENT_LOGO_MAX_BYTES, null],
    ['a WebP one byte over', 'image/webp', CLIENT_LOGO_MAX_BYTES + 1, 'Logo image must be less than 5MB.'],
    ['a GIF', 'image/gif', 10, 'Logo must be a PNG, JPEG, or WebP image.'],
    ['a JPEG', 'image/jpeg', 10, null],
  ])('%s', (_name, type, size, error) => expect(logoFileError({type, size})).toBe(error));
});
