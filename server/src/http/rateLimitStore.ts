import rateLimit from '@fastify/rate-limit';
import type {FastifyInstance, FastifyRequest} from 'fastify';
import type {Sql} from '../db/pool.ts';

/** Hits of one key inside its current window, and the milliseconds until the window ends. */
export interface WindowCount {
  current: number;
  ttl: number;
}

/** Expired rows are swept after this many counts, so the table stays the size of the live windows. */
const SWEEP_EVERY = 500;

/**
 * Fixed-window counters in PostgreSQL, so every API server of a cluster counts
 * against the same numbers. Each count is one upsert: concurrent hits on a key
 * line up on its row, and the first hit after the window has ended starts the
 * next one.
 */
export class PgRateLimitCounters {
  #counted = 0;

  constructor(private readonly sql: Sql) {}

  /** Counts one hit (the rate-limit plugin's increment). */
  async hit(key: string, windowMs: number): Promise<WindowCount> {
    const [row] = await this.sql<{hits: number; ttl: number}[]>`
      INSERT INTO kelvanor_private.rate_limits AS r (key, hits, resets_at)
      VALUES (${key}, 1, clock_timestamp() + make_interval(secs => ${windowMs / 1000}))
      ON CONFLICT (key) DO UPDATE SET
        hits = CASE WHEN r.resets_at <= clock_timestamp() THEN 1 ELSE r.hits + 1 END,
        resets_at = CASE WHEN r.resets_at <= clock_timestamp() THEN excluded.resets_at ELSE r.resets_at END
      RETURNING hits, greatest(0, ceil(extract(epoch FROM resets_at - clock_timestamp()) * 1000))::int AS ttl`;
    this.#sweepNow();
    return {current: row!.hits, ttl: row!.ttl};
  }

  /**
   * Takes `amount` from the key's allowance of `max` per window, all or
   * nothing: answers null, counting nothing, when they do not fit. Passing a
   * transaction makes the take undo itself with it.
   */
  async take(key: string, amount: number, max: number, windowMs: number, db: Sql = this.sql): Promise<WindowCount | null> {
    if (amount > max) return null;
    const [row] = await db<{hits: number; ttl: number}[]>`
      INSERT INTO kelvanor_private.rate_limits AS r (key, hits, resets_at)
      VALUES (${key}, ${amount}, clock_timestamp() + make_interval(secs => ${windowMs / 1000}))
      ON CONFLICT (key) DO UPDATE SET
        hits = CASE WHEN r.resets_at <= clock_timestamp() THEN excluded.hits ELSE r.hits + excluded.hits END,
        resets_at = CASE WHEN r.resets_at <= clock_timestamp() THEN excluded.resets_at ELSE r.resets_at END
      WHERE r.resets_at <= clock_timestamp() OR r.hits + excluded.hits <= ${max}
      RETURNING hits, greatest(0, ceil(extract(epoch FROM resets_at - clock_timestamp()) * 1000))::int AS ttl`;
    this.#sweepNow();
    return row ? {current: row.hits, ttl: row.ttl} : null;
  }

  /**
   * Paces a key to `perMinute` units, allowing a burst of `burstMs` worth:
   * each unit pushes the key's next free time (kept in resets_at) on by its
   * share of a minute, and an amount is admitted while that time is no more
   * than `burstMs` ahead. A large amount is admitted whole when the key is
   * idle and then paid off before the next, so nothing is refused for ever
   * and the rate over time never passes the allowance. When the amount must
   * wait nothing is counted, and `waitMs` says for how long.
   */
  async pace(key: string, amount: number, perMinute: number, burstMs: number): Promise<{admitted: boolean; waitMs: number}> {
    const costSecs = (amount * 60) / perMinute;
    const [row] = await this.sql<{hits: number | null; ttl: number}[]>`
      WITH admitted AS (
        INSERT INTO kelvanor_private.rate_limits AS r (key, hits, resets_at)
        VALUES (${key}, ${amount}, clock_timestamp() + make_interval(secs => ${costSecs}))
        ON CONFLICT (key) DO UPDATE SET
          hits = excluded.hits,
          resets_at = greatest(r.resets_at, clock_timestamp()) + make_interval(secs => ${costSecs})
        WHERE r.resets_at <= clock_timestamp() + make_interval(secs => ${burstMs / 1000})
        RETURNING hits, 0 AS ttl
      )
      SELECT hits, ttl FROM admitted
      UNION ALL
      SELECT NULL, greatest(0, ceil(extract(epoch FROM resets_at - clock_timestamp()) * 1000 - ${burstMs}))::int
      FROM kelvanor_private.rate_limits WHERE key = ${key} AND NOT EXISTS (SELECT 1 FROM admitted)`;
    this.#sweepNow();
    return {admitted: row?.hits != null, waitMs: row?.ttl ?? 0};
  }

  #sweepNow(): void {
    if (++this.#counted % SWEEP_EVERY !== 0) return;
    this.sql`DELETE FROM kelvanor_private.rate_limits WHERE resets_at < clock_timestamp()`.catch(() => {
      // The next sweep tries again; a stale row only waits for its key's next hit.
    });
  }
}

type IncrCallback = (error: Error | null, result?: WindowCount) => void;

/** A store class for `@fastify/rate-limit` over the shared counters. */
export function pgRateLimitStore(counters: PgRateLimitCounters) {
  return class PgRateLimitStore {
    // The plugin passes the route's window (its typings leave the argument out).
    incr(key: string, callback: IncrCallback, timeWindow = 60_000): void {
      counters.hit(key, timeWindow).then(
        (count) => callback(null, count),
        (error: Error) => callback(error),
      );
    }

    child(): PgRateLimitStore {
      return new PgRateLimitStore();
    }
  };
}

export interface LimitSpec {
  /** Names the limit; keys of different limits never meet. */
  name: string;
  max: number;
  windowMs: number;
}

/** Counts the request against `subject` (an address, a source, a member) and answers whether it is over the limit. */
export type LimitCheck = (request: FastifyRequest, subject: string) => Promise<boolean>;

/**
 * Registers the rate-limit plugin on the shared counters. Nothing is limited
 * by default; routes ask for their limits with `limitCheck`.
 */
export async function registerRateLimits(app: FastifyInstance, counters: PgRateLimitCounters): Promise<void> {
  await app.register(rateLimit, {global: false, store: pgRateLimitStore(counters)});
}

/**
 * A limit a handler checks once it knows whom to count (the address in a
 * body, the source), so that it answers in the route's own words.
 */
export function limitCheck(app: FastifyInstance, spec: LimitSpec): LimitCheck {
  const subjects = new WeakMap<FastifyRequest, string>();
  const limiter = app.createRateLimit({
    max: spec.max,
    timeWindow: spec.windowMs,
    keyGenerator: (request: FastifyRequest) => `${spec.name}:${subjects.get(request) ?? ''}`,
  });
  return async (request, subject) => {
    subjects.set(request, subject);
    const result = await limiter(request);
    return !result.isAllowed && result.isExceeded;
  };
}
