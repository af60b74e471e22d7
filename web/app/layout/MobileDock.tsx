import {useEffect, useRef, useState} from 'react';
import {Menu} from 'lucide-react';
import {useAuth} from '../../auth/AuthProvider.tsx';
import {cn} from '../../ui/cn.ts';
import {Link, usePath} from '../../platform/router.tsx';
import {SyncHealthPill} from '../../sync/SyncHealthPill.tsx';
import {isEntryActive, mainNavigation} from './menu.ts';
import {PhotoSyncStatus} from '../../photos/PhotoSyncStatus.tsx';

/** Shown near the top and while scrolling up; hidden while scrolling down. */
export function dockVisibleAfterScroll(previous: number, current: number, visible: boolean): boolean {
  if (current < 50) return true;
  if (current > previous + 8) return false;
  if (current < previous - 8) return true;
  return visible;
}

export function MobileDock({isSidebarOpen, onMenuClick}: {isSidebarOpen: boolean; onMenuClick: () => void}) {
  const {user} = useAuth();
  const path = usePath();
  const [visible, setVisible] = useState(true);
  const last = useRef(0);
  useEffect(() => {
    let frame = 0;
    const onScroll = () => {
      if (frame) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        const y = window.scrollY;
        setVisible((shown) => {
          const next = dockVisibleAfterScroll(last.current, y, shown);
          if (next !== shown || Math.abs(y - last.current) > 8 || y < 50) last.current = y;
          return next;
        });
      });
    };
    window.addEventListener('scroll', onScroll, {passive: true});
    return () => {
      window.removeEventListener('scroll', onScroll);
      if (frame) cancelAnimationFrame(frame);
    };
  }, []);
  if (isSidebarOpen) return null;
  return (
    <nav
      aria-label="Mobile dock navigation"
      className={cn(
        'fixed inset-x-0 bottom-[calc(env(safe-area-inset-bottom)+16px)] z-40 mx-auto flex w-max items-center gap-1 rounded-full border bg-background/90 p-1.5 shadow-lg backdrop-blur transition-transform duration-300 md:hidden',
        visible ? 'translate-y-0' : 'translate-y-[88px]',
      )}
    >
      {mainNavigation(user?.role).map((entry) => {
        const active = isEntryActive(entry.href, path);
        return (
          <Link
            key={entry.href}
            href={entry.href}
            aria-label={entry.label}
            aria-current={active ? 'page' : undefined}
            className={cn(
              'flex h-11 min-w-11 items-center justify-center gap-1.5 rounded-full px-3 text-xs font-medium transition-all',
              active ? 'min-w-[60px] bg-primary text-primary-foreground' : 'text-muted-foreground hover:bg-accent',
            )}
          >
            <entry.icon className="size-5" />
            {active ? <span>{entry.label}</span> : null}
          </Link>
        );
      })}
      <span aria-hidden className="mx-1 h-6 w-px bg-border" />
      <PhotoSyncStatus />
      <SyncHealthPill variant="dock" />
      <button
        type="button"
        aria-label="Open menu"
        onClick={onMenuClick}
        className="flex size-11 items-center justify-center rounded-full text-muted-foreground hover:bg-accent"
      >
        <Menu className="size-5" />
      </button>
    </nav>
  );
}
