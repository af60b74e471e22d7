import {describe, expect, it} from 'vitest';
import {BatchArgs, plainBatchArgs} from './batchMutator.ts';
import {guardedValidator, TOO_DEEP_MESSAGE} from './jsonLimits.ts';

const op = {table: 'report_circuits', operation: 'upsert', data: {id: 'c', boardId: 'b', order: 1, opdDetails: {ratingA: '32'}}};

describe('plainBatchArgs', () => {
  it.each([
    ['a journal batch', {operations: [op, {...op, operation: 'update', base: {id: 'c'}, fieldPath: ['opdDetails', 'ratingA']}], operationId: 'o1', ownerId: 'u', companyId: 'co'}],
    ['keys in another order, with keys the schema drops', {ownerId: 'u', extra: 1, operations: [{data: op.data, base: null, operation: 'delete', table: 't', note: 'x'}]}],
    ['no operations', {operations: []}],
  ])('gives the schema\'s own result for %s', (_name, args) => {
    const plain = plainBatchArgs(args);
    expect(plain).toBeDefined();
    expect(JSON.stringify(plain)).toBe(JSON.stringify(BatchArgs.parse(args)));
  });

  // Whatever the schema refuses, or might word differently, is left to it.
  it.each([
    ['an unknown operation', {operations: [{...op, operation: 'merge'}]}],
    ['an infinite number in the data', {operations: [{...op, data: {id: 'c', order: Infinity}}]}],
    ['an undefined member', {operations: [{...op, data: {id: 'c', order: undefined}}]}],
    ['a date in the base', {operations: [{...op, base: {at: new Date(0)}}]}],
    ['an empty field path', {operations: [{...op, fieldPath: []}]}],
    ['an empty key in a field path', {operations: [{...op, fieldPath: ['a', '']}]}],
    ['an operation ID over 200 characters', {operations: [], operationId: 'x'.repeat(201)}],
    ['too many operations', {operations: Array.from({length: 10_001}, () => op)}],
  ])('leaves %s to the schema', (_name, args) => {
    expect(plainBatchArgs(args)).toBeUndefined();
  });
});

describe('the batch arguments validator', () => {
  const nest = (levels: number) => {
    let v: unknown = 'leaf';
    for (let i = 0; i < levels; i++) v = {a: v};
    return v;
  };
  const withQuickPath = guardedValidator(BatchArgs, undefined, plainBatchArgs)['~standard'];
  const walkAndSchema = guardedValidator(BatchArgs)['~standard'];
  // The quick path skips the depth walk, so it must refuse exactly where the walk would.
  it.each([66, 67, 68, 69, 70])('answers data nested %i levels deep as the depth walk and the schema do', (levels) => {
    for (const field of ['data', 'base'] as const) {
      const args = {operations: [{...op, [field]: {id: 'c', opdDetails: nest(levels)}}]};
      expect(withQuickPath.validate(args)).toEqual(walkAndSchema.validate(args));
    }
  });

  it('refuses arguments nested too deeply with its own message', () => {
    expect(withQuickPath.validate({operations: [{...op, data: {id: 'c', opdDetails: nest(70)}}]})).toEqual({issues: [{message: TOO_DEEP_MESSAGE}]});
  });
});
