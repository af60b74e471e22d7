// How the launcher tells the user that the desktop shell has gone: a window
// the user closed is ordinary, a crash is not, and a crash must say which
// signal and what the shell printed last, or it reads like a close.

/** Signals that ask a program to end: the shell was stopped, it did not fail. */
const STOP_SIGNALS: ReadonlySet<string> = new Set(['SIGTERM', 'SIGINT', 'SIGHUP']);
/**
 * What AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer print when they end a program: the
 * first line or, when a long stack has pushed it out of the kept output, the last.
 */
const SANITIZER_REPORT = /(ERROR|SUMMARY): (AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer)|runtime error: /;

export interface ShellEnd {
  code: number | null;
  signal: NodeJS.Signals | null;
  /** The end of the shell's output, one line per entry. */
  lastLines: string[];
  logFile: string;
}

export type ShellEndKind = 'closed' | 'crashed' | 'stopped' | 'failed';

export function classifyShellEnd(end: Pick<ShellEnd, 'code' | 'signal' | 'lastLines'>): ShellEndKind {
  if (end.signal) return STOP_SIGNALS.has(end.signal) ? 'stopped' : 'crashed';
  if (end.lastLines.some((line) => SANITIZER_REPORT.test(line))) return 'crashed';
  return end.code === 0 ? 'closed' : 'failed';
}

/** The launcher's message for the shell's end; unless the window was closed, with the last `shown` lines of its log. */
export function describeShellEnd(end: ShellEnd, shown = 20): string {
  const kind = classifyShellEnd(end);
  const keep = 'the services keep running. Press Ctrl-C to stop them.';
  if (kind === 'closed') return `the desktop window was closed; ${keep}`;
  const what = {
    crashed: `the desktop shell crashed (${end.signal ?? `a sanitizer's error, exit status ${end.code}`})`,
    stopped: `the desktop shell was stopped by ${end.signal}`,
    failed: `the desktop shell ended with status ${end.code}`,
  }[kind];
  const tail = end.lastLines.filter((line) => line.trim() !== '').slice(-shown);
  if (!tail.length) return `${what}; its log is ${end.logFile}. ${keep}`;
  return `${what}; the last lines of ${end.logFile}:\n${tail.map((line) => `    ${line}`).join('\n')}\n${keep}`;
}
