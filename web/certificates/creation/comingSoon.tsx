import {
  AlertDialog,
  AlertDialogAction,
  AlertDialogContent,
  AlertDialogDescription,
  AlertDialogFooter,
  AlertDialogHeader,
  AlertDialogTitle,
} from '../../ui/alert-dialog.tsx';

// Report types the new-report menus show dimmed: choosing one explains why it cannot be started there.

export interface ComingSoonText {
  title: string;
  text: string;
}

export const SOLAR_ARRAY_TEST_COMING_SOON: ComingSoonText = {
  title: 'Solar Array Test - Coming Soon',
  text: 'The Solar PV Array Test Report is currently disabled. Build the app with VITE_SOLAR_ARRAY_TEST_ENABLED=true to make it available.',
};

/** An alert with the one button "OK" that closes it. */
export function ComingSoonDialog({notice, onClose}: {notice: ComingSoonText | null; onClose(): void}) {
  return (
    <AlertDialog open={notice !== null} onOpenChange={(open) => !open && onClose()}>
      <AlertDialogContent>
        <AlertDialogHeader>
          <AlertDialogTitle>{notice?.title}</AlertDialogTitle>
          <AlertDialogDescription>{notice?.text}</AlertDialogDescription>
        </AlertDialogHeader>
        <AlertDialogFooter>
          <AlertDialogAction onClick={onClose}>OK</AlertDialogAction>
        </AlertDialogFooter>
      </AlertDialogContent>
    </AlertDialog>
  );
}
