import {describe, expect, it} from 'vitest';
import {planPopoverRoom} from './popoverRoom.ts';

/** A trigger inside one scrollable list, on a page of the given scroll room. */
function scene({triggerBottom, listRoom, pageRoom}: {triggerBottom: number; listRoom: number; pageRoom: number}) {
  const list = {scrollHeight: 1000 + listRoom, clientHeight: 1000, scrollTop: 0, parentElement: null} as unknown as Element;
  const body = {} as Element;
  (list as unknown as {parentElement: unknown}).parentElement = body;
  const trigger = {parentElement: list, getBoundingClientRect: () => ({bottom: triggerBottom, top: triggerBottom - 32})} as unknown as Element;
  const win = {
    innerHeight: 800,
    scrollY: 0,
    visualViewport: {offsetTop: 0, height: 800},
    document: {body, documentElement: {}, scrollingElement: {scrollHeight: 800 + pageRoom}},
    getComputedStyle: (node: Element) => ({overflowY: node === list ? 'auto' : 'visible'}),
  } as unknown as Window;
  return {trigger, list, win};
}

describe('planPopoverRoom', () => {
  it('is ready at once when the panel fits below', () => {
    const {trigger, win} = scene({triggerBottom: 300, listRoom: 0, pageRoom: 0});
    expect(planPopoverRoom(trigger, 430, win)).toEqual({kind: 'fits'});
  });

  it('takes the distance from the list first, then the page', () => {
    // Target bottom: 0 + (800 - 430) / 2 - 8 = 177, so 700 - 177 = 523 px are needed.
    const {trigger, list, win} = scene({triggerBottom: 700, listRoom: 400, pageRoom: 500});
    expect(planPopoverRoom(trigger, 430, win)).toEqual({
      kind: 'scroll',
      shares: [
        {element: list, distance: 400},
        {element: null, distance: 123},
      ],
    });
  });

  it('falls back to the modal when all together fall more than 1 px short', () => {
    const short = scene({triggerBottom: 700, listRoom: 400, pageRoom: 121});
    expect(planPopoverRoom(short.trigger, 430, short.win)).toEqual({kind: 'modal'});
    const close = scene({triggerBottom: 700, listRoom: 400, pageRoom: 122});
    expect(planPopoverRoom(close.trigger, 430, close.win).kind).toBe('scroll');
  });
});
