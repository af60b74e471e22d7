import {useState} from 'react';
import {Loader2, RefreshCw} from 'lucide-react';
import {
  AlertDialog,
  AlertDialogCancel,
  AlertDialogContent,
  AlertDialogDescription,
  AlertDialogFooter,
  AlertDialogHeader,
  AlertDialogTitle,
} from '../../ui/alert-dialog.tsx';
import {Button} from '../../ui/button.tsx';
import {Tooltip, TooltipContent, TooltipTrigger} from '../../ui/tooltip.tsx';
import {RUNNING_APP_VERSION} from '../../platform/config.ts';
import {isDesktopShell, isNativeMobileApp, isPlainBrowser} from '../../platform/host.ts';
import {forceUpdate} from '../versionCheck.ts';
import {FooterSupport} from './FooterSupport.tsx';

function VersionNotes() {
  return (
    <div className="max-w-xs space-y-1.5 text-xs">
      <p className="font-semibold">General Availability release</p>
      <p>
        You may encounter rapid updates as we refine features. Feedback is welcome via "Request feature" & Support is available via "Live Chat" in the menu.
      </p>
      {isDesktopShell() ? <p>Desktop updates install automatically and relaunch Kelvanor when a signed update is available.</p> : null}
      {isPlainBrowser() ? (
        <p>
          {'💡 '}
          <strong>Click to force update</strong>
          {' - Clears cache and reloads to fix stuck versions or cached bugs'}
        </p>
      ) : null}
    </div>
  );
}

export function AppFooter() {
  const [confirming, setConfirming] = useState(false);
  const [updating, setUpdating] = useState(false);
  const version = `v${RUNNING_APP_VERSION} - GA`;
  const runUpdate = () => {
    setConfirming(false);
    setUpdating(true);
    forceUpdate().catch(() => setUpdating(false));
  };
  let versionLabel;
  if (isNativeMobileApp()) {
    versionLabel = <span>{version}</span>;
  } else if (isPlainBrowser()) {
    versionLabel = (
      <Tooltip>
        <TooltipTrigger asChild>
          <button
            type="button"
            className="group inline-flex items-center gap-1 hover:text-foreground disabled:opacity-60"
            onClick={() => setConfirming(true)}
            disabled={updating}
            aria-label={`${version}: force update`}
          >
            {updating ? <Loader2 className="size-3 animate-spin" /> : <RefreshCw className="size-3 transition-transform group-hover:rotate-180" />}
            {version}
          </button>
        </TooltipTrigger>
        <TooltipContent>
          <VersionNotes />
        </TooltipContent>
      </Tooltip>
    );
  } else {
    versionLabel = (
      <Tooltip>
        <TooltipTrigger asChild>
          <span tabIndex={0}>{version}</span>
        </TooltipTrigger>
        <TooltipContent>
          <VersionNotes />
        </TooltipContent>
      </Tooltip>
    );
  }
  return (
    <footer className="border-t bg-background/80">
      <div className="container mx-auto flex flex-col gap-3 px-4 py-6 text-sm text-muted-foreground md:flex-row md:items-center md:justify-between max-md:pb-28">
        <div className="flex items-center gap-3">
          <img src="/icons/icon-48x48.png" alt="Kelvanor Logo" className="size-8 rounded-lg" />
          <div>
            <p className="font-semibold text-foreground">Kelvanor</p>
            <p className="text-xs">Inspection, testing and certification for electrical contractors.</p>
          </div>
        </div>
        <FooterSupport />
        <p className="flex items-center gap-2 text-xs">
          <span>© {new Date().getFullYear()} Kelvanor</span>
          <span aria-hidden>•</span>
          {versionLabel}
        </p>
      </div>
      <AlertDialog open={confirming} onOpenChange={setConfirming}>
        <AlertDialogContent>
          <AlertDialogHeader>
            <AlertDialogTitle>Force Update Kelvanor</AlertDialogTitle>
            <AlertDialogDescription>This will clear all cached data and reload Kelvanor to fetch the latest version.</AlertDialogDescription>
            <AlertDialogDescription>Use this to fix stuck versions or cached bugs.</AlertDialogDescription>
          </AlertDialogHeader>
          <AlertDialogFooter>
            <AlertDialogCancel>Cancel</AlertDialogCancel>
            <Button onClick={runUpdate}>Update Now</Button>
          </AlertDialogFooter>
        </AlertDialogContent>
      </AlertDialog>
    </footer>
  );
}
