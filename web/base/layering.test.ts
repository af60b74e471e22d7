// Imports run one way, from the screens down to the shared base. The base
// imports nothing of ours; the shared data layer (schema, rules, mutators), which
// the API server runs inside its transactions, reaches neither the offline
// planner and journal nor a component, through any chain of imports.
import {readdirSync, readFileSync, statSync} from 'node:fs';
import {dirname, join, relative, resolve} from 'node:path';
import {describe, expect, it} from 'vitest';

const WEB = resolve(import.meta.dirname, '..');

function sourcesUnder(folder: string): string[] {
  return readdirSync(folder).flatMap((name) => {
    const path = join(folder, name);
    if (statSync(path).isDirectory()) return name === 'node_modules' ? [] : sourcesUnder(path);
    return /\.tsx?$/.test(name) && !/\.(test|bench)\.tsx?$/.test(name) ? [path] : [];
  });
}

/** The files of ours a source imports (type-only imports included: they tie the layers as much). */
function importsOf(file: string): string[] {
  const text = readFileSync(file, 'utf8');
  const specifiers = [...text.matchAll(/(?:^|\n)\s*(?:import|export)\b[^'"]*?\bfrom\s+'(\.[^']+)'|\bimport\(\s*'(\.[^']+)'\s*\)/g)].map((m) => m[1] ?? m[2]!);
  return specifiers.map((specifier) => resolve(dirname(file), specifier));
}

function reachableFrom(roots: string[]): Set<string> {
  const seen = new Set<string>();
  const pending = [...roots];
  while (pending.length > 0) {
    const file = pending.pop()!;
    if (seen.has(file)) continue;
    seen.add(file);
    pending.push(...importsOf(file));
  }
  return seen;
}

const rel = (file: string) => relative(WEB, file);

describe('layering of the shared folders', () => {
  it('the base imports nothing of ours outside itself', () => {
    const outside = sourcesUnder(join(WEB, 'base')).flatMap((file) =>
      importsOf(file)
        .filter((target) => !target.startsWith(join(WEB, 'base') + '/'))
        .map((target) => `${rel(file)} -> ${rel(target)}`),
    );
    expect(outside).toEqual([]);
  });

  it('the data layer reaches no offline module and no component', () => {
    const reached = [...reachableFrom(sourcesUnder(join(WEB, 'data')))].map(rel);
    expect(reached.filter((file) => file.startsWith('offline/') || file.endsWith('.tsx'))).toEqual([]);
    // The walk did run: the mutators and the base are among what it reached.
    expect(reached).toEqual(expect.arrayContaining(['data/mutators.ts', 'base/merge.ts']));
  });
});
