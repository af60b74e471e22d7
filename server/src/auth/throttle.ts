import type {Sql} from '../db/pool.ts';

/** Failures allowed inside the window before the address is locked. */
export const LOGIN_FAILURES_BEFORE_LOCK = 5;
const WINDOW_S = 15 * 60;
const FIRST_LOCK_S = 30;
const LONGEST_LOCK_S = 15 * 60;

/**
 * Locks the key's row for the rest of the transaction and answers the seconds
 * until it may try again, or 0. Attempts that check and count under this lock
 * line up, so a burst of simultaneous attempts cannot all pass the check
 * before the first of them is counted.
 */
export async function lockLoginThrottle(tx: Sql, key: string): Promise<number> {
  await tx`INSERT INTO kelvanor_private.login_throttle (key, failures) VALUES (${key}, 0) ON CONFLICT (key) DO NOTHING`;
  const [row] = await tx<{remaining: number}[]>`
    SELECT CASE WHEN locked_until > now() THEN ceil(extract(epoch FROM locked_until - now()))::int ELSE 0 END AS remaining
    FROM kelvanor_private.login_throttle WHERE key = ${key} FOR UPDATE`;
  return row?.remaining ?? 0;
}

/**
 * Takes one attempt for the key: while it is locked, answers the seconds left
 * and counts nothing; otherwise counts the attempt as a failure up front
 * (a slow password check runs after it) and answers 0. A success then clears
 * the count.
 */
export async function beginLoginAttempt(sql: Sql, key: string): Promise<number> {
  return sql.begin(async (transaction) => {
    const tx = transaction as unknown as Sql;
    const remaining = await lockLoginThrottle(tx, key);
    if (remaining > 0) return remaining;
    await recordLoginFailure(tx, key);
    return 0;
  });
}

/**
 * Counts a failure. From the fifth inside 15 minutes on, each failure locks
 * the key for twice as long as the last (30 s up to 15 minutes).
 */
export async function recordLoginFailure(sql: Sql, key: string): Promise<void> {
  await sql`
    INSERT INTO kelvanor_private.login_throttle AS t (key, failures, first_failure_at)
    VALUES (${key}, 1, now())
    ON CONFLICT (key) DO UPDATE SET
      failures = CASE WHEN t.first_failure_at < now() - make_interval(secs => ${WINDOW_S})
                      AND (t.locked_until IS NULL OR t.locked_until < now() - make_interval(secs => ${WINDOW_S}))
                      THEN 1 ELSE t.failures + 1 END,
      first_failure_at = CASE WHEN t.first_failure_at < now() - make_interval(secs => ${WINDOW_S})
                              AND (t.locked_until IS NULL OR t.locked_until < now() - make_interval(secs => ${WINDOW_S}))
                              THEN now() ELSE t.first_failure_at END`;
  await sql`
    UPDATE kelvanor_private.login_throttle
    SET locked_until = now() + make_interval(secs => least(${LONGEST_LOCK_S},
          ${FIRST_LOCK_S} * power(2, failures - ${LOGIN_FAILURES_BEFORE_LOCK})))
    WHERE key = ${key} AND failures >= ${LOGIN_FAILURES_BEFORE_LOCK}`;
}

export async function clearLoginFailures(sql: Sql, key: string): Promise<void> {
  await sql`DELETE FROM kelvanor_private.login_throttle WHERE key = ${key}`;
}
