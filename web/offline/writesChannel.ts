// The journal's change notice: an event in this window, and a message on a
// channel that every window of the app listens on. A module of its own, with
// nothing of the journal in it, so that a window opens the channel at start
// without loading the journal and the sync code it brings.

export const OFFLINE_MUTATION_QUEUE_UPDATED_EVENT = 'offline-mutation-queue-updated';
export const OFFLINE_WRITES_CHANNEL = 'kelvanor-offline-writes';

interface ChannelLike {
  postMessage(message: unknown): void;
  onmessage: ((event: unknown) => void) | null;
}

let channel: ChannelLike | null | undefined;
// Notices heard from other windows since the channel opened: a window that
// compares the count before and after knows whether anyone else wrote between.
let otherWindowNotices = 0;

function writesChannel(): ChannelLike | null {
  if (channel !== undefined) return channel;
  const Ctor = (globalThis as {BroadcastChannel?: new (name: string) => ChannelLike}).BroadcastChannel;
  const win = (globalThis as {window?: unknown}).window;
  channel = Ctor && win !== undefined ? new Ctor(OFFLINE_WRITES_CHANNEL) : null;
  if (channel)
    channel.onmessage = () => {
      otherWindowNotices++;
      dispatchQueueEvent();
    };
  return channel;
}

/**
 * How many change notices other windows have sent since this window began
 * to listen, or null while it is not listening (then nothing can be known of
 * their writes without reading the store).
 */
export function otherWindowNoticeCount(): number | null {
  return channel ? otherWindowNotices : null;
}

export function dispatchQueueEvent(): void {
  const target = globalThis as {window?: unknown; dispatchEvent?: (event: Event) => boolean};
  if (target.window !== undefined && typeof target.dispatchEvent === 'function') {
    target.dispatchEvent(new Event(OFFLINE_MUTATION_QUEUE_UPDATED_EVENT));
  }
}

export function notifyJournalChanged(): void {
  dispatchQueueEvent();
  try {
    writesChannel()?.postMessage('changed');
  } catch {
    // a closed channel only costs other tabs an early refresh
  }
}

/** Opens the cross-tab channel so that other tabs' changes reach this tab's listeners. */
export function listenForOtherTabs(): void {
  writesChannel();
}
