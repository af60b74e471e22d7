import {Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle} from '../../ui/dialog.tsx';
import {Button} from '../../ui/button.tsx';

export interface CircuitNumbersDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  onOpenAutoFocus?: () => void;
  onRenumber: () => void;
  /** Offered only when the board holds older L<phase>-<way> numbers and the table is editable. */
  onConvert?: () => void;
  onReorganise: () => void;
  circuitCount: number;
}

/** Behind the No column header: rewrite, sort or modernise the circuit numbers of the board. */
export function CircuitNumbersDialog({open, onOpenChange, onOpenAutoFocus, onRenumber, onConvert, onReorganise, circuitCount}: CircuitNumbersDialogProps) {
  const empty = circuitCount === 0;
  const action = (run: () => void) => () => {
    run();
    onOpenChange(false);
  };
  const option = (label: string, hint: string, run: () => void, disabled: boolean) => (
    <Button type="button" variant="outline" className="h-auto flex-col items-start gap-0.5 py-2 text-left" disabled={disabled} onClick={action(run)}>
      <span className="font-medium">{label}</span>
      <span className="text-muted-foreground text-xs font-normal">{hint}</span>
    </Button>
  );
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent showCloseButton={false} className="sm:max-w-sm" onOpenAutoFocus={() => onOpenAutoFocus?.()}>
        <DialogHeader>
          <DialogTitle>Circuit numbers</DialogTitle>
          <DialogDescription>Update this board.</DialogDescription>
        </DialogHeader>
        <div className="grid gap-2">
          {option('Renumber', 'Rewrite No column.', onRenumber, empty)}
          {option('Reorganise', 'Sort by No column.', onReorganise, empty)}
          {onConvert ? option('Use 1/L1 format', 'Convert existing three-phase numbers in place.', onConvert, empty) : null}
        </div>
      </DialogContent>
    </Dialog>
  );
}
