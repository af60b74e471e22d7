import {useSyncExternalStore} from 'react';

/**
 * The hosted live chat: the vendor's own chat page shown in a sandboxed frame
 * on another origin. Its address is a build setting that the composition root
 * hands over once (`configureLiveChat`); screens in any layer open it with
 * `openLiveChat` and hide their chat entries while `isLiveChatConfigured` is false.
 * The frame is created on the first open and kept, so a conversation survives
 * closing and reopening the sheet.
 */
export interface LiveChatState {
  url: string | null;
  open: boolean;
  /** Whether the frame has been created (first open onwards). */
  started: boolean;
  /** Whether the frame's page has loaded. */
  loaded: boolean;
}

let state: LiveChatState = {url: null, open: false, started: false, loaded: false};
const listeners = new Set<() => void>();

function update(patch: Partial<LiveChatState>): void {
  state = {...state, ...patch};
  for (const listener of listeners) listener();
}

export function configureLiveChat(url: string | null): void {
  update({url, open: false, started: false, loaded: false});
}

export function isLiveChatConfigured(): boolean {
  return state.url !== null;
}

/** Opens the chat; false (and nothing shown) when no chat is configured. */
export function openLiveChat(): boolean {
  if (!state.url) return false;
  update({open: true, started: true});
  return true;
}

export function closeLiveChat(): void {
  if (state.open) update({open: false});
}

export function markLiveChatLoaded(): void {
  if (!state.loaded) update({loaded: true});
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function useLiveChat(): LiveChatState {
  return useSyncExternalStore(
    subscribe,
    () => state,
    () => state,
  );
}
