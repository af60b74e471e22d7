import {describe, expect, it} from 'vitest';
import {z} from 'zod';
import {guardedValidator, jsonProblem} from './jsonLimits.ts';

const nest = (levels: number, leaf: unknown = 1) => {
  let v: unknown = leaf;
  for (let i = 0; i < levels; i++) v = i % 2 ? [v] : {a: v};
  return v;
};

describe('jsonProblem', () => {
  it.each([
    ['a plain document', {a: [1, 'x', {b: null}]}, 4, null],
    ['nesting at the limit', nest(4), 4, null],
    ['nesting past the limit', nest(5), 4, 'depth'],
    ['a million levels, without overflowing the stack', nest(1_000_000), 64, 'depth'],
    ['a NUL in a nested string', {a: ['x\u0000']}, 4, 'nul'],
    ['a lone surrogate in a key', {['\udc00']: 1}, 4, 'text'],
  ])('%s', (_name, value, depth, problem) => {
    expect(jsonProblem(value, depth)).toBe(problem);
  });
});

describe('guardedValidator', () => {
  const schema = guardedValidator(z.object({data: z.json()}));

  it('answers a value nested past the stack limit at once, as an issue', () => {
    const result = schema['~standard'].validate({data: nest(3000)});
    expect(result).not.toBeInstanceOf(Promise);
    expect(result.issues?.[0]?.message).toBe('This change is nested too deeply to save (more than 64 levels).');
  });

  it('turns a throwing schema into an issue instead of an asynchronous retry', () => {
    const throwing = guardedValidator(z.string().transform(() => {
      throw new RangeError('boom');
    }));
    const result = throwing['~standard'].validate('x');
    expect(result).not.toBeInstanceOf(Promise);
    expect(result.issues?.[0]?.message).toBe('These arguments could not be read.');
  });

  it('passes a valid value through and reports schema issues', () => {
    expect(schema['~standard'].validate({data: {x: [1]}})).toEqual({value: {data: {x: [1]}}});
    expect(schema['~standard'].validate({})).toHaveProperty('issues');
  });
});
