import {useEffect, useState} from 'react';

export interface PointerCapabilities {
  isCoarsePointer: boolean;
  isFinePointer: boolean;
  canHover: boolean;
  useTouchUI: boolean;
  useDesktopUI: boolean;
}

const QUERIES = ['(pointer: coarse)', '(pointer: fine)', '(hover: hover)'] as const;

function capabilities(coarse: boolean, fine: boolean, hover: boolean): PointerCapabilities {
  return {isCoarsePointer: coarse, isFinePointer: fine, canHover: hover, useTouchUI: coarse || !hover, useDesktopUI: fine && hover};
}

const BEFORE_EVALUATION = capabilities(false, true, true);

function evaluate(): PointerCapabilities {
  if (typeof window === 'undefined' || typeof window.matchMedia !== 'function') return BEFORE_EVALUATION;
  const [coarse, fine, hover] = QUERIES.map((q) => window.matchMedia(q).matches) as [boolean, boolean, boolean];
  return capabilities(coarse, fine, hover);
}

/** Touch or desktop presentation follows the pointer: a coarse pointer or no hover selects touch. */
export function usePointerCapabilities(): PointerCapabilities {
  const [state, setState] = useState<PointerCapabilities>(BEFORE_EVALUATION);
  useEffect(() => {
    if (typeof window.matchMedia !== 'function') return undefined;
    const lists = QUERIES.map((q) => window.matchMedia(q));
    const update = () => setState(evaluate());
    update();
    for (const list of lists) {
      if (typeof list.addEventListener === 'function') list.addEventListener('change', update);
      else list.addListener(update);
    }
    return () => {
      for (const list of lists) {
        if (typeof list.removeEventListener === 'function') list.removeEventListener('change', update);
        else list.removeListener(update);
      }
    };
  }, []);
  return state;
}

export function useTouchUI(): boolean {
  return usePointerCapabilities().useTouchUI;
}
