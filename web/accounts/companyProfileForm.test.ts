import {describe, expect, it} from 'vitest';
import {chooseScheme, formFromRow, formsDiffer, mergeServerChange, rowFromForm, setRequireMfa, withoutCacheBust} from './companyProfileForm.ts';

describe('company profile form', () => {
  it('reads unknown themes as slate and a blank scheme as None, and saves them so', () => {
    const form = formFromRow({id: 'co', reportTheme: 'purple', schemeName: '   ', niceicDomesticInstaller: true});
    expect(form).toMatchObject({reportTheme: 'slate', schemeName: 'None', niceicDomesticInstaller: false});
    expect(rowFromForm('co', form)).toMatchObject({id: 'co', reportTheme: 'slate', schemeName: '', niceicDomesticInstaller: false});
  });

  it.each([
    ['/api/assets/c/logo.png?t=123', '/api/assets/c/logo.png'],
    ['/api/assets/c/logo.png?t=123&v=2', '/api/assets/c/logo.png?v=2'],
    ['/api/assets/c/logo.png?v=2&t=123', '/api/assets/c/logo.png?v=2'],
    ['/api/assets/c/logo.png?tx=1', '/api/assets/c/logo.png?tx=1'],
  ])('drops the cache-busting parameter of %s', (url, expected) => {
    expect(withoutCacheBust(url)).toBe(expected);
  });

  it('does not count a cache-busting parameter as an edit', () => {
    const base = formFromRow({id: 'co', logoUrl: '/api/assets/co/logo.png'});
    expect(formsDiffer({...base, logoUrl: '/api/assets/co/logo.png?t=99'}, base)).toBe(false);
    expect(formsDiffer({...base, companyName: 'x'}, base)).toBe(true);
  });

  it('leaves Domestic Installer off after NICEIC -> NAPIT -> NICEIC, and None clears the numbers', () => {
    let form = chooseScheme(formFromRow({id: 'co'}), 'NICEIC');
    form = {...form, niceicDomesticInstaller: true, registrationNumber: '1', branchNo: '2'};
    form = chooseScheme(chooseScheme(form, 'NAPIT'), 'NICEIC');
    expect(form).toMatchObject({niceicDomesticInstaller: false, registrationNumber: '1'});
    expect(chooseScheme(form, 'None')).toMatchObject({registrationNumber: '', branchNo: ''});
  });

  it('takes a new switch-on time after off and on again', () => {
    const on = setRequireMfa({...formFromRow({id: 'co'}), mfaRequiredAt: 5, requireMfa: true}, true, 100);
    expect(on.mfaRequiredAt).toBe(5);
    expect(setRequireMfa(setRequireMfa(on, false, 200), true, 300).mfaRequiredAt).toBe(300);
  });

  it('merges a server change into unsaved edits: touched fields keep what was typed', () => {
    const baseline = formFromRow({id: 'co', companyName: 'Old', postcode: 'AB1', address: '1 Road'});
    const typed = {...baseline, companyName: 'Typed'};
    const incoming = formFromRow({id: 'co', companyName: 'Theirs', postcode: 'ZZ9', address: '1 Road', logoUrl: '/api/assets/co/new.png'});
    expect(mergeServerChange(typed, baseline, incoming)).toMatchObject({companyName: 'Typed', postcode: 'ZZ9', logoUrl: '/api/assets/co/new.png'});
  });
});
