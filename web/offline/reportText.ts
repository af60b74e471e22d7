// The JSON text of a report, made again only along what an edit changed.
//
// Reports are replaced, never edited in place, and an edit replaces only the
// objects on its own path: the report after a keystroke shares its boards,
// circuits and untouched sections with the report before it. The texts of
// those parts are kept by identity, so turning the new report into text costs
// the changed path and the joins, not the whole document again.

const texts = new WeakMap<object, string>();

// How far down parts are joined from kept texts: the report, its sections and
// lists, and the rows of those lists. Below that a part is one native call.
const JOINED_LEVELS = 2;

function isJoinable(value: object): boolean {
  if (typeof (value as {toJSON?: unknown}).toJSON === 'function') return false;
  if (Array.isArray(value)) return true;
  const prototype = Object.getPrototypeOf(value) as unknown;
  return prototype === Object.prototype || prototype === null;
}

function partText(value: unknown, levels: number): string | undefined {
  if (value === null || typeof value !== 'object') return JSON.stringify(value) as string | undefined;
  const kept = texts.get(value);
  if (kept !== undefined) return kept;
  let text: string;
  if (levels === 0 || !isJoinable(value)) {
    text = JSON.stringify(value);
  } else if (Array.isArray(value)) {
    const items: string[] = [];
    for (let i = 0; i < value.length; i++) items.push(partText(value[i], levels - 1) ?? 'null');
    text = `[${items.join(',')}]`;
  } else {
    const members: string[] = [];
    for (const key of Object.keys(value)) {
      const member = partText((value as Record<string, unknown>)[key], levels - 1);
      if (member !== undefined) members.push(`${JSON.stringify(key)}:${member}`);
    }
    text = `{${members.join(',')}}`;
  }
  texts.set(value, text);
  return text;
}

/** `JSON.stringify(report)`, reusing the texts of the parts it shares with reports turned into text before. */
export function reportText(report: object): string {
  return partText(report, JOINED_LEVELS) ?? 'null';
}

type IdleScheduler = (callback: () => void, options: {timeout: number}) => number;

/**
 * Makes a report's text while the page is idle: a report taken from the
 * server shares nothing with the texts made so far, and the first key typed
 * on it would otherwise make all of it in the key's own task.
 */
export function prepareReportText(report: object): void {
  const run = () => void reportText(report);
  const idle = (globalThis as {requestIdleCallback?: IdleScheduler}).requestIdleCallback;
  if (idle) idle(run, {timeout: 2_000});
  else setTimeout(run, 0);
}
