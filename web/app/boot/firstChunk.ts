import {gzipSync} from 'node:zlib';
import type {Plugin} from 'vite';

/** What the first chunk may not hold: the page modules that the given loader module imports lazily. */
export interface FirstChunkRule {
  /** The modules that load the pages, by the end of their paths ("app/lazyPages.tsx"). */
  loader: string | readonly string[];
  /** The gzip size the first chunk should stay within; a larger one is reported, not refused. */
  budgetGzipBytes: number;
}

interface ChunkLike {
  type: 'chunk' | 'asset';
  isEntry?: boolean;
  fileName: string;
  code?: string;
  moduleIds?: readonly string[];
  modules?: Record<string, unknown>;
}

/**
 * Checks the entry chunk of a bundle: every module the loader imports lazily
 * must stay out of it (a static import somewhere would pull a page, and all it
 * brings, back into the first load). Answers the faults and the chunk's gzip size.
 */
export function checkFirstChunk(
  bundle: Record<string, ChunkLike>,
  lazyImportsOf: (loader: string) => readonly string[] | null,
  loader: string | readonly string[],
): {faults: string[]; entry: string; gzipBytes: number} {
  const entry = Object.values(bundle).find((c) => c.type === 'chunk' && c.isEntry);
  if (!entry) return {faults: ['the bundle has no entry chunk'], entry: '', gzipBytes: 0};
  const faults: string[] = [];
  const inEntry = new Set(entry.moduleIds ?? Object.keys(entry.modules ?? {}));
  for (const one of typeof loader === 'string' ? [loader] : loader) {
    const lazy = lazyImportsOf(one);
    if (!lazy || lazy.length === 0) faults.push(`${one} loads no page lazily`);
    for (const id of lazy ?? []) if (inEntry.has(id)) faults.push(`${id} is in the first chunk ${entry.fileName}`);
  }
  return {faults, entry: entry.fileName, gzipBytes: gzipSync(entry.code ?? '', {level: 9}).length};
}

/** Fails the build when a lazily loaded page ends up in the first chunk, and prints that chunk's gzip size. */
export function firstChunkCheck(rule: FirstChunkRule): Plugin {
  return {
    name: 'kelvanor-first-chunk-check',
    apply: 'build',
    generateBundle(_options, bundle) {
      const lazyImportsOf = (loader: string) => {
        const id = [...this.getModuleIds()].find((m) => m.endsWith(`/${loader}`));
        return id ? (this.getModuleInfo(id)?.dynamicallyImportedIds ?? null) : null;
      };
      const result = checkFirstChunk(bundle as unknown as Record<string, ChunkLike>, lazyImportsOf, rule.loader);
      if (result.faults.length > 0) this.error(`The first chunk must not hold lazily loaded pages:\n  ${result.faults.join('\n  ')}`);
      const within = result.gzipBytes <= rule.budgetGzipBytes;
      this.info(
        `first chunk ${result.entry}: ${(result.gzipBytes / 1000).toFixed(1)} kB gzip ` +
          `(${within ? 'within' : 'over'} its budget of ${rule.budgetGzipBytes / 1000} kB)`,
      );
    },
  };
}
