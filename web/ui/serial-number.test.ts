import {afterEach, describe, expect, it, vi} from 'vitest';
import {generateSerialNumber} from './serial-number.ts';

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('generateSerialNumber', () => {
  it.each([
    {date: new Date(2025, 4, 3, 9, 30), prefix: '25123-'},
    {date: new Date(2025, 0, 1, 0, 0, 1), prefix: '25001-'},
    {date: new Date(2024, 11, 31, 23, 59, 59), prefix: '24366-'},
    {date: new Date(2025, 11, 31, 12), prefix: '25365-'},
    {date: new Date(2009, 2, 1, 12), prefix: '09060-'},
  ])('dates $date as $prefix', ({date, prefix}) => {
    vi.useFakeTimers({toFake: ['Date']});
    vi.setSystemTime(date);
    const serial = generateSerialNumber();
    expect(serial).toMatch(/^\d{5}-[0-9A-Z]{2}$/);
    expect(serial.startsWith(prefix)).toBe(true);
  });

  it('discards bytes of 248 and above', () => {
    // 248..255 would map to 0..7 again; 61 maps to "z" and must come out upper-case.
    const batches = [
      [255, 248, 250, 252],
      [61, 249, 10, 0],
    ];
    vi.spyOn(crypto, 'getRandomValues').mockImplementation(<T extends ArrayBufferView | null>(array: T): T => {
      const next = batches.shift() ?? [0, 0, 0, 0];
      (array as unknown as Uint8Array).set(next);
      return array;
    });
    expect(generateSerialNumber().slice(-2)).toBe('ZA');
  });

  it('never yields lower case and favours letters two to one', () => {
    const counts = new Map<string, number>();
    const draws = 40_000;
    for (let i = 0; i < draws / 2; i++) {
      const suffix = generateSerialNumber().slice(-2);
      expect(suffix).toMatch(/^[0-9A-Z]{2}$/);
      for (const char of suffix) counts.set(char, (counts.get(char) ?? 0) + 1);
    }
    const digitShare = [...'0123456789'].reduce((sum, d) => sum + (counts.get(d) ?? 0), 0) / draws;
    // 10 digits × 1/62 against 26 letters × 2/62.
    expect(digitShare).toBeGreaterThan(10 / 62 - 0.015);
    expect(digitShare).toBeLessThan(10 / 62 + 0.015);
    const perDigit = digitShare / 10;
    const perLetter = (1 - digitShare) / 26;
    expect(perLetter / perDigit).toBeGreaterThan(1.8);
    expect(perLetter / perDigit).toBeLessThan(2.2);
  });
});
