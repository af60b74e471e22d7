import {afterEach, beforeEach, describe, expect, it, vi} from 'vitest';
import {createRageClickDetector, describeClickTarget, deviceTypeOf, RAGE_CLICK_PROGRESS_EVENT, rageClickPageUrl} from './rageClicks.ts';

const el = (html: string) => {
  const host = document.createElement('div');
  host.innerHTML = html;
  return host.firstElementChild!;
};

describe('describeClickTarget', () => {
  it.each([
    ['<button id="save" data-testid="x" aria-label="Save">Save</button>', '#save'],
    ['<button data-testid="lock-report" aria-label="Lock">Lock</button>', '[data-testid="lock-report"]'],
    [`<button aria-label="${'L'.repeat(90)}"></button>`, `[aria-label="${'L'.repeat(80)}"]`],
    ['<DIV role="button" class="a b c d">Go</DIV>', 'div[role="button"].a.b.c'],
    ['<span class="only">x</span>', 'span.only'],
    ['<a href="/x">x</a>', 'a'],
  ])('%s is %s', (html, expected) => {
    expect(describeClickTarget(el(html))).toBe(expected);
  });
});

describe('rage-click record fields', () => {
  it.each([
    ['https://app.kelvanor.example/eicr/r1/step/2?token=secret#frag', 'https://app.kelvanor.example/eicr/r1/step/2'],
    ['http://127.0.0.1:8000/?email=a@b.c', 'http://127.0.0.1:8000/'],
    ['not a url', ''],
  ])('keeps only the origin and path of %s', (address, expected) => {
    expect(rageClickPageUrl(address)).toBe(expected);
  });

  it.each([
    ['Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X)', 'mobile'],
    ['Mozilla/5.0 (Linux; ANDROID 14)', 'mobile'],
    ['Mozilla/5.0 (iPad; CPU OS 17_0)', 'mobile'],
    ['Mozilla/5.0 (X11; Linux x86_64) Chrome/131', 'desktop'],
  ])('%s is a %s device', (agent, type) => expect(deviceTypeOf(agent)).toBe(type));
});

describe('createRageClickDetector', () => {
  let onRageClick: ReturnType<typeof vi.fn<(target: Element, clickCount: number) => void>>;
  let stop: () => void;
  let key = 0;

  beforeEach(() => {
    vi.useFakeTimers();
    // jsdom lays nothing out; a browser would give every shown element a box.
    vi.spyOn(Element.prototype, 'getClientRects').mockReturnValue([{}] as unknown as DOMRectList);
    onRageClick = vi.fn();
    stop = createRageClickDetector({sessionKey: `test-offer-${++key}`, onRageClick});
  });
  afterEach(() => {
    stop();
    document.body.innerHTML = '';
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  const mount = (html: string) => {
    document.body.innerHTML = `<main>${html}</main>`;
    return document.body.querySelector('main')!;
  };
  const clicks = async (target: Element, count: number, gapMs = 100, init: MouseEventInit = {}) => {
    for (let i = 0; i < count; i++) {
      target.dispatchEvent(new MouseEvent('click', {bubbles: true, cancelable: true, button: 0, clientX: 10, clientY: 10, ...init}));
      await Promise.resolve();
      await vi.advanceTimersByTimeAsync(gapMs);
    }
  };

  it('offers help 1 s after the fifth click on a dead button, and once per tab', async () => {
    const root = mount('<div><button id="dead">Save</button></div>');
    const button = root.querySelector('#dead')!;
    await clicks(button, 5, 50);
    await vi.advanceTimersByTimeAsync(700);
    expect(onRageClick).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(400);
    expect(onRageClick).toHaveBeenCalledTimes(1);
    expect(onRageClick).toHaveBeenCalledWith(button, 5);

    await clicks(button, 6, 50);
    await vi.advanceTimersByTimeAsync(2000);
    expect(onRageClick).toHaveBeenCalledTimes(1);
    // A second detector in the same tab (a remount) remembers the offer too.
    const again = vi.fn();
    const second = createRageClickDetector({sessionKey: `test-offer-${key}`, onRageClick: again});
    await clicks(button, 5, 50);
    await vi.advanceTimersByTimeAsync(2000);
    second();
    expect(again).not.toHaveBeenCalled();
  });

  it('counts a click on an icon inside a button as a click on the button', async () => {
    const root = mount('<div><button data-testid="go"><svg><path></path></svg></button></div>');
    await clicks(root.querySelector('path')!, 5, 50);
    await vi.advanceTimersByTimeAsync(1100);
    expect(onRageClick).toHaveBeenCalledWith(root.querySelector('button'), 5);
  });

  it('treats a menu that opens as progress', async () => {
    const root = mount('<div><button id="more" aria-expanded="false">More</button></div>');
    const button = root.querySelector('#more')!;
    button.addEventListener('click', () => {
      const open = button.getAttribute('aria-expanded') === 'true';
      button.setAttribute('aria-expanded', String(!open));
      if (open) document.querySelector('[role="menu"]')?.remove();
      else document.body.insertAdjacentHTML('beforeend', '<div role="menu"><div role="menuitem">Copy</div></div>');
    });
    await clicks(button, 5, 50);
    await vi.advanceTimersByTimeAsync(2000);
    expect(onRageClick).not.toHaveBeenCalled();
  });

  it.each([
    ['new text in its area', (b: Element) => b.addEventListener('click', () => b.parentElement!.insertAdjacentHTML('beforeend', '<p>Saved</p>'))],
    [
      'its own progress event',
      (b: Element) => b.addEventListener('click', () => window.dispatchEvent(new CustomEvent(RAGE_CLICK_PROGRESS_EVENT, {detail: b}))),
    ],
    ['a hash change', (b: Element) => b.addEventListener('click', () => window.dispatchEvent(new HashChangeEvent('hashchange')))],
    ['becoming busy', (b: Element) => b.addEventListener('click', () => b.setAttribute('aria-busy', 'true'))],
  ])('treats %s as progress', async (_name, wire) => {
    const root = mount('<div><button id="b">Go</button></div>');
    const button = root.querySelector('#b')!;
    wire(button);
    await clicks(button, 5, 50);
    await vi.advanceTimersByTimeAsync(2000);
    expect(onRageClick).not.toHaveBeenCalled();
  });

  it.each([
    ['a text field', '<input id="t" />'],
    ['a text area', '<textarea id="t"></textarea>'],
    ['a checkbox', '<div id="t" role="checkbox" tabindex="0"></div>'],
    ['a disabled button', '<button id="t" disabled>Go</button>'],
    ['a busy button', '<button id="t" data-loading="true">Go</button>'],
    ['an element marked not to count', '<button id="t" class="ph-no-rageclick">Go</button>'],
    ['plain text', '<span id="t">Hello</span>'],
  ])('never counts clicks on %s', async (_name, html) => {
    const root = mount(`<div>${html}</div>`);
    await clicks(root.querySelector('#t')!, 8, 50);
    await vi.advanceTimersByTimeAsync(2000);
    expect(onRageClick).not.toHaveBeenCalled();
  });

  it('needs five clicks within 2 s, and a modified click starts over', async () => {
    const root = mount('<div><button id="b">Go</button></div>');
    const button = root.querySelector('#b')!;
    await clicks(button, 5, 600);
    await vi.advanceTimersByTimeAsync(2000);
    expect(onRageClick).not.toHaveBeenCalled();
    await clicks(button, 3, 50);
    await clicks(button, 1, 50, {ctrlKey: true});
    await clicks(button, 3, 50);
    await vi.advanceTimersByTimeAsync(2000);
    expect(onRageClick).not.toHaveBeenCalled();
  });
});
