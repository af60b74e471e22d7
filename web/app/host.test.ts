import {describe, expect, it} from 'vitest';
import {detectHost} from './host.ts';

describe('detectHost', () => {
  it.each([
    [{__KELVANOR_SHELL__: true}, 'desktop-shell'],
    [{__KELVANOR_SHELL__: 'true'}, 'browser'],
    [{}, 'browser'],
  ])('%o is %s', (win, expected) => {
    expect(detectHost(win as never)).toBe(expected);
  });
});
