import {describe, expect, it} from 'vitest';
import {foreignSignerPaths} from './signerIds.ts';

describe('foreignSignerPaths', () => {
  it.each([
    ['a nested block naming a colleague', {signatory1: {name: 'A', signerUserId: 'colleague'}}, {}, ['.signatory1.signerUserId']],
    ['a flat signatory naming a colleague', {signatory1Name: 'A', signatory1SignerUserId: 'colleague'}, {}, ['.signatory1SignerUserId']],
    ['a flat reviewer naming a colleague', {reviewedByName: 'Q', reviewedBySignerUserId: 'colleague'}, {}, ['.reviewedBySignerUserId']],
    ['the writer recording themselves', {inspectedBySignerUserId: 'me', signatory2SignerUserId: 'me'}, {}, []],
    ['a colleague the stored row already records there', {signatory1SignerUserId: 'colleague'}, {signatory1SignerUserId: 'colleague'}, []],
    ['a colleague the stored row records elsewhere', {signatory2SignerUserId: 'colleague'}, {signatory1SignerUserId: 'colleague'}, ['.signatory2SignerUserId']],
  ])('%s', (_case, next, previous, expected) => {
    expect(foreignSignerPaths(next, previous, 'me')).toEqual(expected);
  });
});
