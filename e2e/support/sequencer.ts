// Which browser test files a shard runs, and in what order, the same on every
// machine. Vitest's own sharding splits the files by a hash of their paths,
// which left one shard with twice the work of another, and its order follows
// timings cached from earlier runs, so a clean clone (as CI has) ran the files
// in another order than a developer's machine. Here the shards are balanced by
// each file's time in a whole `make test` run (`fileTimes.json`, seconds; each
// run writes a fresh table beside its reports) and each shard runs its longest
// files first.
import {readFileSync} from 'node:fs';
import {relative} from 'node:path';
import {BaseSequencer, type TestSpecification} from 'vitest/node';

const TIMES = JSON.parse(readFileSync(new URL('./fileTimes.json', import.meta.url), 'utf8')) as Record<string, number>;
/** A file not yet timed counts as an average one until the table is refreshed. */
const UNTIMED_SECONDS = 60;

export interface TimedFile {
  path: string;
  seconds: number;
}

/** Longest first; a tie goes by path, so the order never depends on the file system. */
export function byTime(files: readonly TimedFile[]): TimedFile[] {
  return [...files].sort((a, b) => b.seconds - a.seconds || a.path.localeCompare(b.path));
}

/**
 * Deals the files to `count` shards, each next-longest file to the shard with
 * the least work so far (the lowest-numbered among equals), and answers the
 * files of shard `index` (1-based), longest first.
 */
export function shardByTime(files: readonly TimedFile[], index: number, count: number): TimedFile[] {
  const shards = Array.from({length: count}, () => ({seconds: 0, files: [] as TimedFile[]}));
  for (const file of byTime(files)) {
    const lightest = shards.reduce((best, shard) => (shard.seconds < best.seconds ? shard : best));
    lightest.files.push(file);
    lightest.seconds += file.seconds;
  }
  return shards[index - 1]?.files ?? [];
}

export class TimedSequencer extends BaseSequencer {
  private timed(spec: TestSpecification): TimedFile {
    const path = relative(this.ctx.config.root, spec.moduleId).split('\\').join('/');
    return {path, seconds: TIMES[path] ?? UNTIMED_SECONDS};
  }

  override async shard(files: TestSpecification[]): Promise<TestSpecification[]> {
    const {index, count} = this.ctx.config.shard!;
    const specs = new Map(files.map((spec) => [this.timed(spec).path, spec]));
    return shardByTime(
      files.map((spec) => this.timed(spec)),
      index,
      count,
    ).map((file) => specs.get(file.path)!);
  }

  override async sort(files: TestSpecification[]): Promise<TestSpecification[]> {
    const specs = new Map(files.map((spec) => [this.timed(spec).path, spec]));
    return byTime(files.map((spec) => this.timed(spec))).map((file) => specs.get(file.path)!);
  }
}
