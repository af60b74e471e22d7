import {afterEach, beforeEach, describe, expect, it} from 'vitest';
import {navigateWithTransition} from './navigation.ts';

// A browser that puts every transition's update off until the test lets it render.
let updates: (() => void)[] = [];
const render = () => {
  for (const update of updates.splice(0)) update();
};

beforeEach(() => {
  updates = [];
  Object.defineProperty(document, 'visibilityState', {configurable: true, get: () => 'visible'});
  Object.defineProperty(document, 'startViewTransition', {
    configurable: true,
    value: (update: () => void) => {
      updates.push(update);
      return {finished: Promise.resolve()};
    },
  });
  window.history.replaceState(null, '', '/');
});

afterEach(() => {
  Reflect.deleteProperty(document, 'startViewTransition');
  Reflect.deleteProperty(document, 'visibilityState');
});

describe('navigateWithTransition when the browser runs the update late', () => {
  it.each([
    {
      name: 'a redirect asked for before the sign-in does not take the member back from the dashboard',
      steps: () => {
        navigateWithTransition('/login', {replace: true});
        window.history.pushState(null, '', '/dashboard');
      },
      at: '/dashboard',
    },
    {
      name: 'a redirect asked for twice lands once, and the later copy does not undo a sign-in after the first',
      steps: () => {
        navigateWithTransition('/login', {replace: true});
        navigateWithTransition('/login', {replace: true});
        updates.shift()!();
        window.history.pushState(null, '', '/dashboard');
      },
      at: '/dashboard',
    },
    {
      name: 'the later of two navigations asked for together stands',
      steps: () => {
        navigateWithTransition('/certificates/new');
        navigateWithTransition('/planner/clients');
      },
      at: '/planner/clients',
    },
    {
      name: 'a later navigation that committed at once is not undone by an earlier one',
      steps: () => {
        window.history.replaceState(null, '', '/dashboard');
        navigateWithTransition('/eicr/r1/step/1');
        navigateWithTransition('/certificates');
      },
      at: '/certificates',
    },
    {
      name: 'a query the page rewrites meanwhile does not stop the navigation',
      steps: () => {
        window.history.replaceState(null, '', '/certificates');
        navigateWithTransition('/eicr/r1/step/1');
        window.history.replaceState(null, '', '/certificates?status=draft');
      },
      at: '/eicr/r1/step/1',
    },
  ])('$name', ({steps, at}) => {
    steps();
    render();
    expect(window.location.pathname).toBe(at);
  });

  it('a navigation nothing overtook still lands, with its history entry', () => {
    const before = window.history.length;
    navigateWithTransition('/certificates/new');
    expect(window.location.pathname).toBe('/');
    render();
    expect(window.location.pathname).toBe('/certificates/new');
    expect(window.history.length).toBe(before + 1);
  });
});
