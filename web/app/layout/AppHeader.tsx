import {useRef, useState, type ReactNode} from 'react';
import {CalendarCheck, ChevronDown, Download, LogOut, MessageCircle, RotateCcw, X} from 'lucide-react';
import {useAuth} from '../../auth/AuthProvider.tsx';
import {ROLE_DISPLAY, type Role} from '../../data/roles.ts';
import {Button} from '../../ui/button.tsx';
import {DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuLabel, DropdownMenuSeparator, DropdownMenuTrigger} from '../../ui/dropdown-menu.tsx';
import {Sheet, SheetContent, SheetDescription, SheetTitle} from '../../ui/sheet.tsx';
import {cn} from '../../ui/cn.ts';
import {SyncControls} from './SyncControls.tsx';
import {useDeliveryFailures, useOwnerKey} from '../../output/email/useDeliveryFailures.tsx';
import {NotificationsDropdown} from '../../planner/notifications/NotificationsDropdown.tsx';
import {isNativeMobileApp} from '../../platform/host.ts';
import {Link, useNavigate, usePath} from '../../platform/router.tsx';
import {ACCOUNT_ENTRY, initials, isEntryActive, mainNavigation, menuSections, type NavEntry} from './menu.ts';
import {ReloadAppDialog} from './ReloadAppDialog.tsx';
import {useNavigationBottom} from './useNavigationBottom.ts';
import {usePwaInstall} from './usePwaInstall.ts';
import {openLiveChat, useLiveChat} from '../../platform/liveChat.ts';
import {BookDemoDialog, bookableSessions} from '../../onboarding/BookDemoDialog.tsx';
import {supportSettings} from '../supportSettings.ts';

const WIDE_QUERY = '(min-width: 768px)';

function roleLabel(role: string | null | undefined): string {
  return role && role in ROLE_DISPLAY ? ROLE_DISPLAY[role as Role].label : 'Member';
}

function UserCard({name, role}: {name: string; role: string | null}) {
  return (
    <div className="flex items-center gap-3 px-2 py-1.5">
      <span className="flex size-9 items-center justify-center rounded-full bg-primary/15 text-sm font-semibold text-primary">{initials(name)}</span>
      <span className="min-w-0">
        <span className="block truncate text-sm font-medium text-foreground">{name}</span>
        <span className="block text-xs text-muted-foreground">{roleLabel(role)}</span>
      </span>
    </div>
  );
}

export interface AppHeaderProps {
  mobileMenuOpen: boolean;
  onMobileMenuOpenChange: (open: boolean) => void;
  /** The offline certificate download's menu entry, built by the layout. */
  downloadEntry?: {label: string; busy: boolean; onSelect: () => void};
}

export function AppHeader({mobileMenuOpen, onMobileMenuOpenChange, downloadEntry}: AppHeaderProps) {
  const {user, logout} = useAuth();
  const path = usePath();
  const navigate = useNavigate();
  const headerRef = useNavigationBottom<HTMLElement>();
  const userButton = useRef<HTMLButtonElement>(null);
  const emailFailures = useDeliveryFailures(useOwnerKey());
  const [reloadOpen, setReloadOpen] = useState(false);
  const [demoOpen, setDemoOpen] = useState(false);
  const chatConfigured = useLiveChat().url !== null;
  const canBookDemo = bookableSessions(supportSettings.booking).length > 0;
  const {isInstallable, install} = usePwaInstall();
  const role = user?.role ?? null;
  const nav = mainNavigation(role);
  const {admin, settings} = menuSections(role);
  const mobileShell = isNativeMobileApp();

  // Focus returns to the control that opened the menu: the user button on wide screens, the dock's menu button below.
  const returnFocus = (event: Event) => {
    event.preventDefault();
    const wide = typeof matchMedia === 'function' && matchMedia(WIDE_QUERY).matches;
    const target = wide ? userButton.current : document.querySelector<HTMLElement>('button[aria-label="Open menu"]');
    target?.focus();
  };
  const closeDrawer = () => onMobileMenuOpenChange(false);
  const go = (href: string) => {
    closeDrawer();
    navigate(href);
  };

  const menuLink = (entry: NavEntry) => (
    <DropdownMenuItem key={entry.href} onSelect={() => navigate(entry.href)}>
      <entry.icon className="size-4" />
      {entry.label}
    </DropdownMenuItem>
  );
  const drawerLink = (entry: NavEntry) => (
    <DrawerItem key={entry.href} onClick={() => go(entry.href)} active={isEntryActive(entry.href, path)}>
      <entry.icon className="size-4" />
      {entry.label}
    </DrawerItem>
  );

  return (
    <>
      <header ref={headerRef} className="sticky top-0 z-50 hidden h-16 border-b bg-background/80 backdrop-blur md:block">
        <div className="container mx-auto flex h-full items-center gap-6 px-4">
          <Link href="/dashboard" aria-label="Kelvanor Home" className="shrink-0">
            <img src="/icons/icon-128x128.png" alt="Kelvanor logo" className="size-10 rounded-xl" />
          </Link>
          <nav aria-label="Main navigation" className="flex items-center gap-1">
            {nav.map((entry) => {
              const active = isEntryActive(entry.href, path);
              return (
                <Link
                  key={entry.href}
                  href={entry.href}
                  aria-label={`Go to ${entry.label}`}
                  aria-current={active ? 'page' : undefined}
                  className={cn(
                    'flex items-center gap-2 rounded-full px-4 py-2 text-sm font-medium transition-colors',
                    active ? 'bg-primary text-primary-foreground' : 'text-muted-foreground hover:bg-primary/10 hover:text-foreground',
                  )}
                >
                  <entry.icon className="size-4" />
                  {entry.label}
                </Link>
              );
            })}
          </nav>
          <div className="ml-auto flex items-center gap-3">
            <NotificationsDropdown emailFailures={emailFailures} />
            <SyncControls />
            {user ? (
              <DropdownMenu modal={false}>
                <DropdownMenuTrigger asChild>
                  <button
                    ref={userButton}
                    id="user-menu-trigger"
                    type="button"
                    aria-label={`User menu for ${user.name}`}
                    className="flex items-center gap-2 rounded-full border bg-card py-1 pr-3 pl-1 text-sm hover:bg-accent"
                  >
                    <span className="flex size-8 items-center justify-center rounded-full bg-primary/15 text-xs font-semibold text-primary">
                      {initials(user.name)}
                    </span>
                    <span className="hidden lg:inline">{user.name.split(/\s+/)[0]}</span>
                    <ChevronDown className="size-4 text-muted-foreground" />
                  </button>
                </DropdownMenuTrigger>
                <DropdownMenuContent align="end" className="w-64" onCloseAutoFocus={reloadOpen || demoOpen ? (e) => e.preventDefault() : undefined}>
                  <UserCard name={user.name} role={role} />
                  <DropdownMenuSeparator />
                  {admin.length > 0 ? (
                    <>
                      <DropdownMenuLabel>Admin</DropdownMenuLabel>
                      {admin.map(menuLink)}
                      <DropdownMenuSeparator />
                    </>
                  ) : null}
                  <DropdownMenuLabel>Settings</DropdownMenuLabel>
                  {settings.map(menuLink)}
                  {downloadEntry ? (
                    <DropdownMenuItem onSelect={downloadEntry.onSelect}>
                      <Download className={cn('size-4', downloadEntry.busy && 'animate-pulse')} />
                      {downloadEntry.label}
                    </DropdownMenuItem>
                  ) : null}
                  {menuLink(ACCOUNT_ENTRY)}
                  <DropdownMenuSeparator />
                  {isInstallable ? (
                    <>
                      <DropdownMenuItem onSelect={() => void install()}>Install App</DropdownMenuItem>
                      <DropdownMenuSeparator />
                    </>
                  ) : null}
                  {chatConfigured ? (
                    <DropdownMenuItem onSelect={() => openLiveChat()}>
                      <MessageCircle className="size-4" />
                      Live Chat
                    </DropdownMenuItem>
                  ) : null}
                  {canBookDemo ? (
                    <DropdownMenuItem onSelect={() => setDemoOpen(true)}>
                      <CalendarCheck className="size-4" />
                      Book a Demo
                    </DropdownMenuItem>
                  ) : null}
                  {chatConfigured || canBookDemo ? <DropdownMenuSeparator /> : null}
                  {mobileShell ? (
                    <DropdownMenuItem onSelect={() => setReloadOpen(true)}>
                      <RotateCcw className="size-4" />
                      Reload app
                    </DropdownMenuItem>
                  ) : null}
                  <DropdownMenuItem variant="destructive" onSelect={() => void logout()}>
                    <LogOut className="size-4" />
                    Log out
                  </DropdownMenuItem>
                </DropdownMenuContent>
              </DropdownMenu>
            ) : (
              <Button asChild variant="outline">
                <Link href="/login" aria-label="Sign in to your account">
                  Log In
                </Link>
              </Button>
            )}
          </div>
        </div>
      </header>

      <Sheet open={mobileMenuOpen} onOpenChange={onMobileMenuOpenChange}>
        <SheetContent side="left" className="mobile-navigation-drawer w-80 max-w-full gap-0 overflow-y-auto p-0 [&>button.absolute]:hidden">
          <SheetTitle className="sr-only">Navigation menu</SheetTitle>
          <SheetDescription className="sr-only">Navigate Kelvanor and access your account, settings and support.</SheetDescription>
          <div className="flex items-center gap-3 border-b px-4 py-3">
            <Link href="/dashboard" aria-label="Kelvanor Home" onClick={closeDrawer}>
              <img src="/icons/icon-128x128.png" alt="Kelvanor logo" className="size-9 rounded-lg" />
            </Link>
            <div className="ml-auto">
              <SyncControls beforeThemeTransition={closeDrawer} />
            </div>
            <button type="button" aria-label="Close menu" onClick={closeDrawer} className="rounded-full p-2 hover:bg-accent">
              <X className="size-4" />
            </button>
          </div>
          <div className="flex flex-col gap-4 p-3">
            {user ? <UserCard name={user.name} role={role} /> : null}
            <DrawerSection title="Navigation">{nav.filter((e) => e.href === '/certificates').map(drawerLink)}</DrawerSection>
            {admin.length > 0 ? <DrawerSection title="Admin">{admin.map(drawerLink)}</DrawerSection> : null}
            {user ? (
              <DrawerSection title="Settings">
                {settings.map(drawerLink)}
                {downloadEntry ? (
                  <DrawerItem
                    onClick={() => {
                      closeDrawer();
                      downloadEntry.onSelect();
                    }}
                  >
                    <Download className={cn('size-4', downloadEntry.busy && 'animate-pulse')} />
                    {downloadEntry.label}
                  </DrawerItem>
                ) : null}
                {drawerLink(ACCOUNT_ENTRY)}
              </DrawerSection>
            ) : null}
            {isInstallable ? (
              <DrawerItem
                onClick={() => {
                  closeDrawer();
                  void install();
                }}
              >
                Install App
              </DrawerItem>
            ) : null}
            {user ? (
              <div className="border-t pt-3">
                {chatConfigured ? (
                  <DrawerItem
                    onClick={() => {
                      closeDrawer();
                      openLiveChat();
                    }}
                  >
                    <MessageCircle className="size-4" />
                    Live Chat
                  </DrawerItem>
                ) : null}
                {canBookDemo ? (
                  <DrawerItem
                    onClick={() => {
                      closeDrawer();
                      setDemoOpen(true);
                    }}
                  >
                    <CalendarCheck className="size-4" />
                    Book a Demo
                  </DrawerItem>
                ) : null}
                {mobileShell ? (
                  <DrawerItem
                    onClick={() => {
                      closeDrawer();
                      setReloadOpen(true);
                    }}
                  >
                    <RotateCcw className="size-4" />
                    Reload app
                  </DrawerItem>
                ) : null}
                <DrawerItem
                  destructive
                  onClick={() => {
                    closeDrawer();
                    void logout();
                  }}
                >
                  <LogOut className="size-4" />
                  Log out
                </DrawerItem>
              </div>
            ) : null}
          </div>
        </SheetContent>
      </Sheet>
      <ReloadAppDialog open={reloadOpen} onOpenChange={setReloadOpen} onCloseAutoFocus={returnFocus} />
      {canBookDemo ? <BookDemoDialog open={demoOpen} onOpenChange={setDemoOpen} onCloseAutoFocus={returnFocus} links={supportSettings.booking} /> : null}
    </>
  );
}

function DrawerSection({title, children}: {title: string; children?: ReactNode}) {
  return (
    <section aria-label={title}>
      <h2 className="px-2 pb-1 text-xs font-semibold tracking-wide text-muted-foreground uppercase">{title}</h2>
      <div className="flex flex-col">{children}</div>
    </section>
  );
}

function DrawerItem({children, onClick, active, destructive}: {children?: ReactNode; onClick: () => void; active?: boolean; destructive?: boolean}) {
  return (
    <button
      type="button"
      onClick={onClick}
      className={cn(
        'flex items-center gap-3 rounded-lg px-2 py-2.5 text-left text-sm hover:bg-accent',
        active && 'bg-primary/10 font-medium text-primary',
        destructive && 'text-destructive',
      )}
    >
      {children}
    </button>
  );
}
