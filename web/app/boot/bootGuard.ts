import type {BootGuard} from './watchdog.ts';

/** The page's boot watchdog, when the page was started from index.html. */
export function bootGuard(): BootGuard | undefined {
  return (globalThis as {__KELVANOR_BOOT__?: BootGuard}).__KELVANOR_BOOT__;
}
