import {useEffect, useState, type ComponentType, type ReactNode} from 'react';
import {lazyOnce} from '../certificates/steps/stepLoaders.ts';
import {lazyPage} from './lazyPages.tsx';

// The sync layer and the signed-in area behind it: fetched together, when a
// session starts or, before sign-in, once the sign-in page is idle.
const signedInProviders = rememberedLoad(() => import('./SignedInProviders.tsx'));
const signedInArea = rememberedLoad(() => import('./SignedInRoutes.tsx'));
// The layer waits for the area too: a session's first page then renders
// with its layout in the same moment its address is set.
const loadSignedInApp = () => Promise.all([signedInProviders.load(), signedInArea.load()]).then(([module]) => module);

/** A loader that keeps the module once it has loaded. */
function rememberedLoad<M>(load: () => Promise<M>): {load: () => Promise<M>; loaded: () => M | undefined} {
  let module: M | undefined;
  const once = lazyOnce(() => load().then((m) => (module = m)));
  return {load: once, loaded: () => module};
}

/**
 * A component out of a lazily loaded module that renders at once where the
 * module has already loaded, with no loading state for a frame; the choice is
 * made once per mount, so that a load finishing meanwhile never remounts it.
 */
function readyOrLazy<M, K extends keyof M>(source: {loaded: () => M | undefined}, load: () => Promise<M>, name: K): M[K] {
  const Lazy = lazyPage(load, name);
  // eslint-disable-next-line @typescript-eslint/no-explicit-any -- a component of any props
  function ReadyOrLazy(props: any) {
    // eslint-disable-next-line @typescript-eslint/no-explicit-any -- a component of any props
    const [Component] = useState<ComponentType<any>>(() => (source.loaded()?.[name] as ComponentType<any> | undefined) ?? (Lazy as ComponentType<any>));
    return <Component {...props} />;
  }
  return ReadyOrLazy as M[K];
}

/** Starts fetching the sync layer and the signed-in area; a failed fetch is tried again when they render. */
export function preloadSignedInApp(): void {
  loadSignedInApp().catch(() => undefined);
}

/**
 * The sync layer around its children once it has loaded, and `fallback` until
 * then. It does not suspend: a boundary that has shown its fallback holds its
 * content back for a moment more, and the first page would wait for that
 * twice, once here and once for its own chunk. A failed fetch is thrown, as a
 * lazy component's would be.
 */
export function SignedInProviders({children, fallback = null}: {children?: ReactNode; fallback?: ReactNode}) {
  const [module, setModule] = useState(() => (signedInArea.loaded() ? signedInProviders.loaded() : undefined));
  const [failure, setFailure] = useState<{error: unknown} | null>(null);
  useEffect(() => {
    if (module) return;
    let live = true;
    loadSignedInApp().then(
      (loaded) => live && setModule(loaded),
      (error: unknown) => live && setFailure({error}),
    );
    return () => {
      live = false;
    };
  }, [module]);
  if (failure) throw failure.error;
  if (!module) return <>{fallback}</>;
  const Providers = module.SignedInProviders;
  return <Providers>{children}</Providers>;
}
export const SignedInArea = readyOrLazy(signedInArea, signedInArea.load, 'SignedInArea');
