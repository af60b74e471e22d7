import {flushSync} from 'react-dom';
import {preloadStepsFor} from '../certificates/steps/stepLoaders.ts';
import {commitNavigation, type NavigateOptions} from '../platform/router.tsx';

const LIST_PAGES = new Set(['/', '/dashboard', '/planner', '/certificates']);

/** Whether a navigation from one path to another runs without a view transition. */
export function skipsTransition(from: string, to: string): boolean {
  if (from === to) return true;
  if (LIST_PAGES.has(from) && LIST_PAGES.has(to)) return true;
  // A new EICR that was just saved keeps its screen.
  const fresh = /^\/eicr\/new\/step\/(\d+)$/.exec(from);
  if (fresh && new RegExp(`^/eicr/[^/]+/step/${fresh[1]}$`).test(to)) return true;
  return false;
}

/** The direction classes of the sign-in and sign-up pages sliding into each other. */
export function authTransitionClasses(from: string, to: string): string[] {
  if (from === '/login' && to === '/signup') return ['vt-auth', 'vt-auth-forward'];
  if (from === '/signup' && to === '/login') return ['vt-auth', 'vt-auth-back'];
  return [];
}

type TransitionDocument = Document & {startViewTransition?: (update: () => void) => {finished: Promise<void>}};

let requests = 0;
/** The newest navigation of ours that has committed, and the path it left. */
let committed = {request: 0, path: ''};

/** The router's navigate: inside a view transition where the browser has them and the page is visible. */
export function navigateWithTransition(to: string, options?: NavigateOptions): void {
  const doc = document as TransitionDocument;
  const request = ++requests;
  const requestedAt = window.location.pathname;
  const go = () => {
    flushSync(() => commitNavigation(to, options));
    committed = {request, path: window.location.pathname};
  };
  if (typeof doc.startViewTransition !== 'function' || doc.visibilityState !== 'visible') {
    go();
    return;
  }
  // The browser runs a transition's update when it next renders, which a busy or
  // software-rendered window can put off for seconds. By then the address may have
  // moved on: the session's sign-in goes to the dashboard at once, and a sign-in
  // redirect asked for before it must not take the member back to the form (and
  // close whatever they had opened there). Only a navigation of ours asked for
  // earlier may have moved it; a later one of ours, or one from elsewhere, wins.
  const deferred = () => {
    const here = window.location.pathname;
    const superseded = committed.request > request || (here !== requestedAt && committed.path !== here);
    if (!superseded) go();
  };
  let classes: string[] = [];
  try {
    const from = window.location.pathname;
    const target = new URL(to, window.location.href).pathname;
    preloadStepsFor(target);
    if (skipsTransition(from, target)) {
      go();
      return;
    }
    classes = authTransitionClasses(from, target);
  } catch {
    classes = [];
  }
  const root = document.documentElement;
  root.classList.add(...classes);
  const done = () => root.classList.remove(...classes);
  try {
    doc.startViewTransition(deferred).finished.then(done, done);
  } catch {
    done();
    go();
  }
}
