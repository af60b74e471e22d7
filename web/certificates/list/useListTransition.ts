import {useEffect, useRef, useState} from 'react';

export const LEAVE_MS = 90;
export const IDLE_AFTER_MS = 280;
export const REVEAL_MS = 750;
/** A row that changes place (a row above it arrived or left) slides to it over this long. */
export const POSITION_MS = 240;

export type ListMotion = 'reveal' | 'leaving' | 'entering' | 'idle';

/**
 * The list's motion when what it shows changes: the old rows leave, 90 ms later the new
 * ones enter, and the list is idle again after 280 ms. The first rows after loading are
 * revealed one after another. With reduced motion the list changes at once.
 */
export function useListTransition(key: string, ready: boolean, reducedMotion: boolean): {motion: ListMotion; generation: number} {
  const [state, setState] = useState<{motion: ListMotion; generation: number}>({motion: 'reveal', generation: 0});
  const shownKey = useRef(key);
  const revealed = useRef(false);

  useEffect(() => {
    if (!ready || revealed.current) return;
    revealed.current = true;
    if (reducedMotion) {
      setState((s) => ({...s, motion: 'idle'}));
      return;
    }
    const timer = setTimeout(() => setState((s) => (s.motion === 'reveal' ? {...s, motion: 'idle'} : s)), REVEAL_MS);
    return () => clearTimeout(timer);
  }, [ready, reducedMotion]);

  useEffect(() => {
    if (key === shownKey.current) return;
    shownKey.current = key;
    if (reducedMotion) {
      setState((s) => ({motion: 'idle', generation: s.generation + 1}));
      return;
    }
    setState((s) => ({...s, motion: 'leaving'}));
    const enter = setTimeout(() => setState((s) => ({motion: 'entering', generation: s.generation + 1})), LEAVE_MS);
    const idle = setTimeout(() => setState((s) => ({...s, motion: 'idle'})), LEAVE_MS + IDLE_AFTER_MS);
    return () => {
      clearTimeout(enter);
      clearTimeout(idle);
    };
  }, [key, reducedMotion]);

  return state;
}

/**
 * The layout animation of a row: it slides to a new place unless motion is reduced. Rows
 * are keyed afresh whenever a new set enters, so only rows that stay in the list slide.
 */
export function rowLayout(reducedMotion: boolean): {layout: 'position' | false; transition: {duration: number}} {
  return reducedMotion ? {layout: false, transition: {duration: 0}} : {layout: 'position', transition: {duration: POSITION_MS / 1000}};
}

/** How one row moves in: the reveal of the first ten, or the stagger after a change. */
export function rowMotion(motion: ListMotion, index: number) {
  if (motion === 'reveal' && index < 10) {
    return {initial: {opacity: 0, y: 6}, animate: {opacity: 1, y: 0}, transition: {duration: 0.25, delay: index * 0.05}};
  }
  if (motion === 'entering') {
    return {
      initial: {opacity: 0, y: 8, filter: 'blur(2px)'},
      animate: {opacity: 1, y: 0, filter: 'blur(0px)'},
      transition: {duration: 0.18, delay: Math.min(index, 8) * 0.012},
    };
  }
  if (motion === 'leaving') {
    return {initial: false as const, animate: {opacity: 0, y: -4, filter: 'blur(2px)'}, transition: {duration: 0.09}};
  }
  return {initial: false as const, animate: {opacity: 1, y: 0, filter: 'blur(0px)'}, transition: {duration: 0}};
}
