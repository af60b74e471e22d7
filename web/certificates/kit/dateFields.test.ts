// Every date a user types is read and shown as dd/MM/yyyy through the kit's
// date picker. A browser date input or an ISO placeholder shows the stored form
// instead, and in the desktop shell's web view a native date input is a bare
// text box that expects yyyy-MM-dd, so neither may come back into a screen.
import {readdirSync, readFileSync, statSync} from 'node:fs';
import {join, relative, resolve} from 'node:path';
import {describe, expect, it} from 'vitest';

const WEB = resolve(import.meta.dirname, '../..');
// The field kit's own opt-in to a native input, which no screen uses.
const NATIVE_OPT_IN = 'certificates/kit/fields.tsx';

function sourcesUnder(folder: string): string[] {
  return readdirSync(folder).flatMap((name) => {
    const path = join(folder, name);
    if (statSync(path).isDirectory()) return name === 'node_modules' || name === 'dist' ? [] : sourcesUnder(path);
    return /\.tsx?$/.test(name) && !/\.(test|bench)\.tsx?$/.test(name) ? [path] : [];
  });
}

const RULES: {what: string; pattern: RegExp; allowedIn?: string}[] = [
  {what: 'a native date input', pattern: /type=\{?\s*["']date["']/, allowedIn: NATIVE_OPT_IN},
  {what: 'the native date opt-in', pattern: /\buseNativeDate\b/, allowedIn: NATIVE_OPT_IN},
  {what: 'an ISO placeholder', pattern: /YYYY-MM-DD/},
];

describe('date fields of the screens', () => {
  const sources = sourcesUnder(WEB).map((file) => ({file: relative(WEB, file), text: readFileSync(file, 'utf8')}));

  it('finds the screens it checks', () => {
    expect(sources.some((s) => s.file === 'certificates/eic/details/EICWorkDetailsCard.tsx')).toBe(true);
  });

  it.each(RULES)('no screen uses $what', ({pattern, allowedIn}) => {
    const offenders = sources.filter((s) => s.file !== allowedIn && pattern.test(s.text)).map((s) => s.file);
    expect(offenders).toEqual([]);
  });
});
