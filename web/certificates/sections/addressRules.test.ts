import {describe, expect, it} from 'vitest';
import {normalizeAddressKey, parseGeocodeAddress, parsePlaceAddress, rankPreviousInstallations} from './addressRules.ts';

const saved = (address: string, lastUsed: number) => ({key: normalizeAddressKey(address), address, sources: [], lastUsed});

describe('address rules', () => {
  it.each([
    ['  12, High St.  Leeds ', '12 high st leeds'],
    ['ＦＬＡＴ　２', 'flat 2'],
  ])('normalizeAddressKey(%j) is %j', (text, key) => expect(normalizeAddressKey(text)).toBe(key));

  const installations = [saved('112 High Road', 3), saved('12 High Street, Leeds', 1), saved('12 high street leeds', 2), saved('3 Mill Lane', 4)];
  it.each([
    // A number matches a whole word only.
    ['12 high', ['12 high street leeds', '12 High Street, Leeds']],
    ['1', []],
    // Equal beats starts-with, which beats a match elsewhere; then newest first.
    ['12 High Street, Leeds', ['12 high street leeds', '12 High Street, Leeds']],
    ['high', ['112 High Road', '12 high street leeds', '12 High Street, Leeds']],
    ['', ['112 High Road', '12 High Street, Leeds', '12 high street leeds', '3 Mill Lane']],
  ])('rankPreviousInstallations(%j)', (query, want) => {
    expect(rankPreviousInstallations(installations, query).map((i) => i.address)).toEqual(want);
  });

  it('ranks at most twenty', () => {
    const many = Array.from({length: 25}, (_, i) => saved(`${i} Mill Lane`, i));
    expect(rankPreviousInstallations(many, 'mill')).toHaveLength(20);
  });

  const place = (types: string[], longText: string) => ({types, longText});
  it.each([
    [
      'a flat name kept from the main text',
      [place(['street_number'], '10'), place(['route'], 'Mill Lane'), place(['postal_town'], 'Leeds'), place(['postal_code'], 'LS1 1AA')],
      'Flat 2, 10 Mill Lane',
      {addressLine1: 'Flat 2, 10 Mill Lane', city: 'Leeds', postcode: 'LS1 1AA'},
    ],
    [
      'number and subpremise joined',
      [place(['subpremise'], 'A'), place(['street_number'], '12'), place(['route'], 'High St'), place(['locality'], 'Otley'), place(['postal_town'], 'Leeds')],
      '12A High St',
      {addressLine1: '12A High St', city: 'Leeds', postcode: ''},
    ],
    [
      'the route alone; locality before the county',
      [place(['route'], 'Mill Lane'), place(['locality'], 'Otley'), place(['administrative_area_level_2'], 'West Yorkshire')],
      'Mill Lane',
      {addressLine1: 'Mill Lane', city: 'Otley', postcode: ''},
    ],
  ])('parsePlaceAddress: %s', (_name, components, mainText, want) => expect(parsePlaceAddress(components, mainText)).toEqual(want));

  it('parseGeocodeAddress reads the geocoding names', () => {
    expect(
      parseGeocodeAddress([
        {long_name: '7', types: ['street_number']},
        {long_name: 'Park Row', types: ['route']},
        {long_name: 'West Yorkshire', types: ['administrative_area_level_2']},
      ]),
    ).toEqual({addressLine1: '7 Park Row', city: 'West Yorkshire', postcode: ''});
  });
});
