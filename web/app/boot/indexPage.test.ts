import 'fake-indexeddb/auto';
import {afterEach, describe, expect, it} from 'vitest';
import {closeKeyval, KEYVAL_DATABASE, KEYVAL_STORE, keyvalTransaction, requestValue} from '../../offline/keyval.ts';
import {hoistEntryHints} from './indexPage.ts';
import {openSessionStoreEarly} from './pageScripts.ts';

// The head of a built page in miniature: the mark near the top, the reload
// script, then the tags the build writes at the end of the head.
const BUILT = `<head>
    <!--kelvanor:early-hints-->
    <script src="/app-reload.js"></script>
    <script type="module" crossorigin src="/assets/index-A1.js"></script>
    <link rel="modulepreload" crossorigin href="/assets/runtime-B2.js">
    <link rel="stylesheet" crossorigin href="/assets/index-C3.css">
  </head>`;

describe('the entry hints at the top of the page', () => {
  it('hints the entry, its preloaded chunks and its style sheet ahead of the reload script, once each', () => {
    const page = hoistEntryHints(BUILT);
    const hints = page.slice(0, page.indexOf('<script src="/app-reload.js">'));
    expect(hints.match(/<link [^>]*>/g)).toEqual([
      '<link rel="modulepreload" crossorigin href="/assets/index-A1.js" />',
      '<link rel="modulepreload" crossorigin href="/assets/runtime-B2.js" />',
      '<link rel="preload" as="style" crossorigin href="/assets/index-C3.css" />',
    ]);
    expect(page).not.toContain('kelvanor:early-hints');
    // The entry script and the style sheet stay where the build put them; its
    // preload tag is replaced by the hint, so that each file is named once.
    expect(page.slice(page.indexOf('<script src="/app-reload.js">'))).toBe(`<script src="/app-reload.js"></script>
    <script type="module" crossorigin src="/assets/index-A1.js"></script>
    <link rel="stylesheet" crossorigin href="/assets/index-C3.css">
  </head>`);
  });

  it('leaves a page without the mark as it is', () => {
    const page = BUILT.replace('<!--kelvanor:early-hints-->', '');
    expect(hoistEntryHints(page)).toBe(page);
  });
});

describe('the early session store script', () => {
  afterEach(() => closeKeyval());

  const settle = () => new Promise((resolve) => setTimeout(resolve, 20));
  const put = (value: string) =>
    keyvalTransaction({mode: 'readwrite', timeoutMs: 1000, timeoutMessage: 't', abortMessage: 'a'}, (store) => requestValue(store.put(value, 'k')));
  const get = () => keyvalTransaction({mode: 'readonly', timeoutMs: 1000, timeoutMessage: 't', abortMessage: 'a'}, (store) => requestValue(store.get('k')));

  it('creates the store the app opens, and closes its own connection', async () => {
    openSessionStoreEarly(window, KEYVAL_DATABASE, KEYVAL_STORE);
    await settle();
    const db = await requestValue(indexedDB.open(KEYVAL_DATABASE));
    expect([...db.objectStoreNames]).toEqual([KEYVAL_STORE]);
    db.close();
    // An open connection left behind would block the deletion.
    const deletion = indexedDB.deleteDatabase(KEYVAL_DATABASE);
    const outcome = await new Promise((resolve) => {
      deletion.onsuccess = () => resolve('deleted');
      deletion.onblocked = () => resolve('blocked');
    });
    expect(outcome).toBe('deleted');
  });

  it('keeps what an existing store holds', async () => {
    await put('kept');
    closeKeyval();
    openSessionStoreEarly(window, KEYVAL_DATABASE, KEYVAL_STORE);
    await settle();
    expect(await get()).toBe('kept');
  });

  it('leaves the store alone in the desktop shell', async () => {
    const shell = {__KELVANOR_SHELL__: true, indexedDB} as unknown as Window;
    openSessionStoreEarly(shell, 'shell-store', KEYVAL_STORE);
    await settle();
    expect((await indexedDB.databases()).map((db) => db.name)).not.toContain('shell-store');
  });

  it('never throws where IndexedDB is missing or blocked', () => {
    const blocked = Object.defineProperty({}, 'indexedDB', {
      get() {
        throw new DOMException('denied', 'SecurityError');
      },
    });
    expect(() => openSessionStoreEarly(blocked as Window, KEYVAL_DATABASE, KEYVAL_STORE)).not.toThrow();
    expect(() => openSessionStoreEarly({} as Window, KEYVAL_DATABASE, KEYVAL_STORE)).not.toThrow();
  });
});
