import type {ComponentType} from 'react';
import {FileText, LayoutDashboard} from 'lucide-react';
import {Button} from '../ui/button.tsx';
import {cn} from '../ui/cn.ts';
import {Link} from './router.tsx';

export interface NotFoundAction {
  href: string;
  label: string;
  icon: ComponentType<{className?: string}>;
  variant?: 'default' | 'outline';
}

export interface NotFoundPageProps {
  badge?: string;
  code?: string;
  title?: string;
  description?: string;
  actions?: NotFoundAction[];
  minHeightClassName?: string;
}

const DEFAULT_ACTIONS: NotFoundAction[] = [
  {href: '/dashboard', label: 'Dashboard', icon: LayoutDashboard},
  {href: '/certificates', label: 'Certificates', icon: FileText, variant: 'outline'},
];

/** A loose cable with a spark: the page's picture, drawn here so it works offline. */
function CableIllustration({className}: {className?: string}) {
  return (
    <svg viewBox="0 0 240 160" role="img" aria-label="Animated caveman biting an electrical cable" className={className}>
      <path
        d="M10 120 C 60 120, 70 60, 120 70 S 170 120, 200 90"
        fill="none"
        stroke="currentColor"
        strokeWidth="8"
        strokeLinecap="round"
        className="text-muted-foreground/60"
      />
      <rect x="196" y="78" width="28" height="22" rx="4" className="fill-primary" />
      <g className="not-found-spark fill-primary">
        <path d="M226 70 l10 -14 l-4 12 l10 -2 l-12 16 l4 -12 z" />
      </g>
    </svg>
  );
}

export function NotFoundPage({
  badge = 'Circuit not found',
  code = '404',
  title = 'This page has dropped off the board.',
  description = 'The route you followed does not match anything in Kelvanor. Head back to your dashboard or jump to certificates to keep working.',
  actions = DEFAULT_ACTIONS,
  minHeightClassName = 'min-h-[calc(100vh-8rem)]',
}: NotFoundPageProps) {
  return (
    <main className={cn('flex flex-col items-center justify-center gap-6 px-4 text-center', minHeightClassName)}>
      <CableIllustration className="w-full max-w-[280px] sm:max-w-[24rem]" />
      <p className="text-sm font-medium text-primary">
        {code} · {badge}
      </p>
      <h1 className="text-3xl font-semibold tracking-tight text-foreground">{title}</h1>
      <p className="max-w-xl text-muted-foreground">{description}</p>
      <div className="flex w-full flex-col gap-3 sm:w-auto sm:flex-row">
        {actions.map(({href, label, icon: Icon, variant = 'default'}) => (
          <Button key={href} asChild size="lg" variant={variant} className="w-full sm:min-w-40 sm:w-auto">
            <Link href={href}>
              <Icon className="size-4" />
              {label}
            </Link>
          </Button>
        ))}
      </div>
    </main>
  );
}
