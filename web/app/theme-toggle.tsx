import {useState} from 'react';
import {motion} from 'motion/react';
import {cn} from '../ui/cn.ts';
import {useTheme} from '../platform/theme.tsx';

const DRAWER_CLOSE_WAIT_MS = 260;
const TRANSITION_WAIT_MS = 150;
const ICON_TRANSITION = {duration: 0.12};

function prefersReducedMotion(): boolean {
  return typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches;
}

/** Sun and moon that draw into each other. */
function ThemeIcon({dark}: {dark: boolean}) {
  const sun = {pathLength: dark ? 0 : 1, opacity: dark ? 0 : 1};
  const moon = {pathLength: dark ? 1 : 0, opacity: dark ? 1 : 0};
  return (
    <motion.svg
      viewBox="0 0 24 24"
      className="size-5"
      fill="none"
      stroke="currentColor"
      strokeWidth={2}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      initial={false}
      animate={{scale: dark ? 0.9 : 1, rotate: dark ? -20 : 0}}
      transition={ICON_TRANSITION}
    >
      <motion.circle cx={12} cy={12} r={4} initial={false} animate={sun} transition={ICON_TRANSITION} />
      <motion.path
        d="M12 2v2M12 20v2M4.93 4.93l1.41 1.41M17.66 17.66l1.41 1.41M2 12h2M20 12h2M6.34 17.66l-1.41 1.41M19.07 4.93l-1.41 1.41"
        initial={false}
        animate={sun}
        transition={ICON_TRANSITION}
      />
      <motion.path d="M12 3a6 6 0 0 0 9 9 9 9 0 1 1-9-9Z" initial={false} animate={moon} transition={ICON_TRANSITION} />
    </motion.svg>
  );
}

export function ThemeToggle({beforeTransition, className}: {beforeTransition?: () => void; className?: string}) {
  const {setTheme} = useTheme();
  const [dark, setDark] = useState(() => document.documentElement.classList.contains('dark'));

  const onClick = () => {
    const next = dark ? 'light' : 'dark';
    beforeTransition?.();
    setDark(!dark);
    const apply = () => {
      const root = document.documentElement;
      root.classList.remove('light', 'dark');
      root.classList.add(next);
      // Always an explicit scheme, also when the theme was "system".
      setTheme(next);
    };
    if (typeof document.startViewTransition !== 'function' || prefersReducedMotion()) {
      apply();
      return;
    }
    // Let a closing drawer get out of the way before the wipe starts.
    setTimeout(
      () => {
        const root = document.documentElement;
        root.classList.add('vt-theme');
        const transition = document.startViewTransition(apply);
        void transition.finished.finally(() => root.classList.remove('vt-theme'));
      },
      beforeTransition ? DRAWER_CLOSE_WAIT_MS : TRANSITION_WAIT_MS,
    );
  };

  return (
    <button
      type="button"
      aria-label="Toggle theme"
      onClick={onClick}
      className={cn(
        'inline-flex size-9 touch-manipulation items-center justify-center rounded-full transition-colors hover:bg-primary/10 focus-visible:ring-[3px] focus-visible:ring-ring/50 focus-visible:outline-none',
        className,
      )}
    >
      <ThemeIcon dark={dark} />
    </button>
  );
}
