/**
 * A small client-side router: first-match switches, ":param" and ":param?"
 * segments, replaceable history entries, and navigation inside a view
 * transition (see navigation.ts). The session's own navigate (plain history
 * plus "popstate") is understood as well.
 */
import {
  Children,
  createContext,
  isValidElement,
  useContext,
  useEffect,
  useSyncExternalStore,
  type AnchorHTMLAttributes,
  type MouseEvent,
  type ReactElement,
  type ReactNode,
} from 'react';

export type Params = Record<string, string | undefined>;
export interface NavigateOptions {
  replace?: boolean;
  /** History state for the page opened, e.g. the record it was created with. */
  state?: unknown;
}

const listeners = new Set<() => void>();

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  window.addEventListener('popstate', listener);
  return () => {
    listeners.delete(listener);
    window.removeEventListener('popstate', listener);
  };
}

/** Changes the address and tells every subscriber, synchronously. */
export function commitNavigation(to: string, options: NavigateOptions = {}): void {
  if (options.replace) window.history.replaceState(options.state ?? null, '', to);
  else window.history.pushState(options.state ?? null, '', to);
  for (const listener of [...listeners]) listener();
}

export function usePath(): string {
  return useSyncExternalStore(
    subscribe,
    () => window.location.pathname,
    () => '/',
  );
}

/** Parameters of `pattern` when it matches the whole of `path`, else null. */
export function matchPath(pattern: string, path: string): Params | null {
  const want = pattern.split('/').filter(Boolean);
  const have = path.split('/').filter(Boolean);
  const params: Params = {};
  let i = 0;
  for (const segment of want) {
    const optional = segment.startsWith(':') && segment.endsWith('?');
    if (segment.startsWith(':')) {
      const name = segment.slice(1, optional ? -1 : undefined);
      if (i < have.length) {
        params[name] = decodeURIComponent(have[i]!);
        i++;
      } else if (!optional) {
        return null;
      }
    } else {
      if (have[i] !== segment) return null;
      i++;
    }
  }
  return i === have.length ? params : null;
}

type Navigate = (to: string, options?: NavigateOptions) => void;
const NavigateContext = createContext<Navigate>(commitNavigation);
const ParamsContext = createContext<Params>({});

export function NavigationProvider({navigate, children}: {navigate: Navigate; children?: ReactNode}) {
  return <NavigateContext.Provider value={navigate}>{children}</NavigateContext.Provider>;
}

export function useNavigate(): Navigate {
  return useContext(NavigateContext);
}

export function useParams(): Params {
  return useContext(ParamsContext);
}

export interface RouteProps {
  /** One pattern or several; none matches everything. */
  path?: string | string[];
  children?: ReactNode;
}

/** Only meaningful inside a `Switch`, which picks the first that matches. */
export function Route({children}: RouteProps) {
  return <>{children}</>;
}

export function Switch({children}: {children?: ReactNode}) {
  const path = usePath();
  for (const child of Children.toArray(children)) {
    if (!isValidElement(child)) continue;
    const patterns = (child as ReactElement<RouteProps>).props.path;
    if (patterns === undefined) return child;
    for (const pattern of Array.isArray(patterns) ? patterns : [patterns]) {
      const params = matchPath(pattern, path);
      if (params) return <ParamsContext.Provider value={params}>{child}</ParamsContext.Provider>;
    }
  }
  return null;
}

export function Redirect({to, replace = true}: {to: string; replace?: boolean}) {
  const navigate = useNavigate();
  useEffect(() => navigate(to, {replace}), [navigate, to, replace]);
  return null;
}

export function Link({href, onClick, ...props}: AnchorHTMLAttributes<HTMLAnchorElement> & {href: string}) {
  const navigate = useNavigate();
  const follow = (event: MouseEvent<HTMLAnchorElement>) => {
    onClick?.(event);
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.ctrlKey || event.shiftKey || event.altKey) {
      return;
    }
    if (props.target && props.target !== '_self') return;
    event.preventDefault();
    navigate(href);
  };
  return <a href={href} onClick={follow} {...props} />;
}
