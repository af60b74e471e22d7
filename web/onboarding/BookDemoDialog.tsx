import {useState, type MouseEvent} from 'react';
import {ArrowUpRight, ChevronDown} from 'lucide-react';
import {Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle} from '../ui/dialog.tsx';
import {cn} from '../ui/cn.ts';
import {isDesktopShell} from '../platform/host.ts';
import {openExternalUrl} from '../platform/openExternalUrl.ts';

/** In the desktop shell a booking page opens in the system browser through the opener command. */
function openBooking(event: MouseEvent<HTMLAnchorElement>) {
  if (!isDesktopShell()) return;
  event.preventDefault();
  openExternalUrl(event.currentTarget.href).catch((error: unknown) => console.error('[Desktop] Failed to open external link:', error));
}

export interface DemoSession {
  id: 'discovery' | 'onboarding';
  title: string;
  audience: string;
  duration: string;
  linkLabel: string;
  description: string;
  preparation: string;
}

export const DEMO_SESSIONS: readonly DemoSession[] = [
  {
    id: 'discovery',
    title: 'Discovery & demo',
    audience: 'For anyone exploring Kelvanor',
    duration: '1 hour',
    linkLabel: 'Book a discovery demo',
    description: 'See a walkthrough tailored to your setup, explore how Kelvanor fits alongside your existing tools and processes, and ask your questions.',
    preparation: 'Bring a rough idea of how you handle compliance today.',
  },
  {
    id: 'onboarding',
    title: 'Guided onboarding',
    audience: 'For new users getting started',
    duration: '30 minutes',
    linkLabel: 'Book an onboarding call',
    description: 'Get up and running with Kelvanor and learn the features that speed up report filling. Work through your questions with a guided session.',
    preparation: 'Bring questions or a real example from your workflow.',
  },
];

export type DemoBookingLinks = Partial<Record<DemoSession['id'], string | null>>;

/** The sessions that have a booking page; a session without one is left out. */
export function bookableSessions(links: DemoBookingLinks): (DemoSession & {url: string})[] {
  return DEMO_SESSIONS.flatMap((session) => {
    const url = links[session.id];
    return url ? [{...session, url}] : [];
  });
}

export interface BookDemoDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  onCloseAutoFocus?: (event: Event) => void;
  links: DemoBookingLinks;
}

export function BookDemoDialog({open, onOpenChange, onCloseAutoFocus, links}: BookDemoDialogProps) {
  const [expanded, setExpanded] = useState<string | null>(null);
  const sessions = bookableSessions(links);
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent onCloseAutoFocus={onCloseAutoFocus}>
        <DialogHeader>
          <DialogTitle>Book a demo</DialogTitle>
          <DialogDescription>Choose a session to see what we’ll cover.</DialogDescription>
        </DialogHeader>
        <div className="grid gap-2">
          {sessions.map((session) => {
            const isOpen = expanded === session.id;
            const panelId = `demo-session-${session.id}`;
            return (
              <section key={session.id} className="rounded-lg border">
                <button
                  type="button"
                  aria-expanded={isOpen}
                  aria-controls={panelId}
                  onClick={() => setExpanded(isOpen ? null : session.id)}
                  className="flex w-full items-center justify-between gap-3 px-4 py-3 text-left"
                >
                  <span>
                    <span className="block font-medium">{session.title}</span>
                    <span className="block text-xs text-muted-foreground">{session.audience}</span>
                  </span>
                  <ChevronDown className={cn('size-4 transition-transform', isOpen && 'rotate-180')} aria-hidden />
                </button>
                {isOpen ? (
                  <div id={panelId} className="grid gap-2 border-t px-4 py-3 text-sm">
                    <p className="text-xs text-muted-foreground">{`${session.duration} · Video call`}</p>
                    <p>{session.description}</p>
                    <p className="text-muted-foreground">{session.preparation}</p>
                    <a
                      href={session.url}
                      target="_blank"
                      rel="noopener noreferrer"
                      onClick={openBooking}
                      className="inline-flex items-center gap-1 font-medium text-primary"
                    >
                      {session.linkLabel}
                      <ArrowUpRight className="size-4" aria-hidden />
                      <span className="sr-only"> (opens in a new window)</span>
                    </a>
                  </div>
                ) : null}
              </section>
            );
          })}
        </div>
      </DialogContent>
    </Dialog>
  );
}
