import {useLayoutEffect, useRef} from 'react';

const PROPERTY = '--app-navigation-bottom';

/** Keeps "--app-navigation-bottom" at the header's bottom edge (0 when the header is not shown). */
export function useNavigationBottom<T extends HTMLElement>() {
  const ref = useRef<T>(null);
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element) return;
    const root = document.documentElement;
    let last = -1;
    const measure = () => {
      const box = element.getBoundingClientRect();
      const value = box.height === 0 ? 0 : Math.max(0, box.bottom);
      if (value !== last) {
        last = value;
        root.style.setProperty(PROPERTY, `${value}px`);
      }
    };
    measure();
    const resize = typeof ResizeObserver === 'function' ? new ResizeObserver(measure) : null;
    resize?.observe(element);
    if (element.parentElement) resize?.observe(element.parentElement);
    const children = typeof MutationObserver === 'function' ? new MutationObserver(measure) : null;
    if (element.parentElement) children?.observe(element.parentElement, {childList: true});
    window.addEventListener('resize', measure);
    window.addEventListener('scroll', measure, {passive: true});
    return () => {
      resize?.disconnect();
      children?.disconnect();
      window.removeEventListener('resize', measure);
      window.removeEventListener('scroll', measure);
      root.style.removeProperty(PROPERTY);
    };
  }, []);
  return ref;
}
