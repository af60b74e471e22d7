// Serialises every save, photo restore and recovery of one report. The Web
// Lock orders windows and tabs; the per-tab chain orders callers within one
// tab (and is all there is where Web Locks do not exist, as in Node).

const chains = new Map<string, Promise<unknown>>();

interface LockManagerLike {
  request<T>(name: string, options: {mode: 'exclusive'; signal?: AbortSignal}, fn: () => Promise<T>): Promise<T>;
}

function webLocks(): LockManagerLike | undefined {
  const nav = (globalThis as {navigator?: {locks?: LockManagerLike}}).navigator;
  return nav?.locks && typeof nav.locks.request === 'function' ? nav.locks : undefined;
}

function abortError(signal: AbortSignal): unknown {
  return signal.reason ?? new DOMException('The operation was aborted.', 'AbortError');
}

async function inTabChain<T>(reportId: string, fn: () => Promise<T> | T): Promise<T> {
  const previous = chains.get(reportId) ?? Promise.resolve();
  let release!: () => void;
  const mine = new Promise<void>((resolve) => (release = resolve));
  const tail = previous.then(
    () => mine,
    () => mine,
  );
  chains.set(reportId, tail);
  try {
    await previous.catch(() => undefined);
    return await fn();
  } finally {
    release();
    if (chains.get(reportId) === tail) chains.delete(reportId);
  }
}

export async function withReportLock<T>(reportId: string, fn: () => Promise<T> | T, signal?: AbortSignal): Promise<T> {
  if (signal?.aborted) throw abortError(signal);
  const locks = webLocks();
  if (!locks) return inTabChain(reportId, fn);
  return locks.request(`kelvanor-report:${reportId}`, {mode: 'exclusive', ...(signal ? {signal} : {})}, () => inTabChain(reportId, fn));
}
