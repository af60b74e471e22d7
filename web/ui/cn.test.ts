import {describe, expect, it} from 'vitest';
import {cn} from './cn.ts';
import {variants} from './variants.ts';

describe('cn', () => {
  it.each([
    {input: ['px-2 py-1', 'px-4'], expected: 'py-1 px-4'},
    {input: ['text-sm', false, null, {'font-medium': true, hidden: false}], expected: 'text-sm font-medium'},
    {input: ['hover:bg-accent', 'bg-primary'], expected: 'hover:bg-accent bg-primary'},
    {input: ['dark:bg-input/30', 'bg-white', 'dark:bg-card'], expected: 'bg-white dark:bg-card'},
    {input: ['h-9 w-full', ['h-12', [{'rounded-md': 1, 'rounded-lg': 0}]]], expected: 'w-full h-12 rounded-md'},
    {input: ['block', undefined, 0, '', 'flex'], expected: 'flex'},
    {input: ['sm:max-w-lg', 'sm:max-w-3xl'], expected: 'sm:max-w-3xl'},
    {input: ['mx-auto text-red-500', 'p-4'], expected: 'mx-auto text-red-500 p-4'},
  ])('$input → $expected', ({input, expected}) => {
    expect(cn(...input)).toBe(expected);
  });
});

describe('variants', () => {
  const style = variants('base', {
    variants: {
      tone: {default: 'tone-default', loud: 'tone-loud'},
      size: {sm: 'size-sm', lg: 'size-lg'},
      flag: {true: 'flag-on', false: 'flag-off'},
      count: {0: 'count-zero', 1: 'count-one'},
    },
    defaultVariants: {tone: 'default', size: 'sm', flag: false, count: 1},
    compoundVariants: [
      {tone: 'loud', size: ['sm', 'lg'], class: 'loud-any-size'},
      {tone: 'default', size: 'sm', className: 'quiet-small'},
    ],
  });

  it.each([
    {name: 'absent props take the defaults', props: {}, expected: 'base tone-default size-sm flag-off count-one quiet-small'},
    {
      name: 'null leaves the key out and defeats compounds on it',
      props: {tone: null},
      expected: 'base size-sm flag-off count-one',
    },
    {name: 'undefined counts as absent', props: {size: undefined}, expected: 'base tone-default size-sm flag-off count-one quiet-small'},
    {name: 'true selects "true"', props: {flag: true}, expected: 'base tone-default size-sm flag-on count-one quiet-small'},
    {name: 'the number 0 selects "0"', props: {count: 0}, expected: 'base tone-default size-sm flag-off count-zero quiet-small'},
    {
      name: 'a compound with a list of accepted values',
      props: {tone: 'loud', size: 'lg'},
      expected: 'base tone-loud size-lg flag-off count-one loud-any-size',
    },
    {
      name: 'class and className come last, unmerged',
      props: {class: 'extra', className: 'tone-loud'},
      expected: 'base tone-default size-sm flag-off count-one quiet-small extra tone-loud',
    },
  ] as {name: string; props: Record<string, unknown>; expected: string}[])('$name', ({props, expected}) => {
    // Both `class` and `className` at once is outside the typed API but must still work.
    expect(style(props as Parameters<typeof style>[0])).toBe(expected);
  });

  it('falls back to the default for an empty string', () => {
    // Empty values come from untyped callers (URL parameters, stored settings).
    expect(style({tone: '' as 'default'})).toContain('tone-default');
  });
});
