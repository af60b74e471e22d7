import {ChevronDownIcon, PlusIcon, Upload} from 'lucide-react';
import {memo, useState} from 'react';
import {
  AlertDialog,
  AlertDialogAction,
  AlertDialogCancel,
  AlertDialogContent,
  AlertDialogDescription,
  AlertDialogFooter,
  AlertDialogHeader,
  AlertDialogTitle,
} from '../../ui/alert-dialog.tsx';
import {Badge} from '../../ui/badge.tsx';
import {Button} from '../../ui/button.tsx';
import {Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle} from '../../ui/dialog.tsx';
import {DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuSeparator, DropdownMenuTrigger} from '../../ui/dropdown-menu.tsx';
import {Input} from '../../ui/input.tsx';
import {Label} from '../../ui/label.tsx';
import {Select, SelectContent, SelectItem, SelectTrigger, SelectValue} from '../../ui/select.tsx';
import {toast} from '../../ui/toast.tsx';
import {parseApplianceCount} from './patPageRules.ts';

// The building-table bar above the appliance grid, with its rename, delete and
// custom-amount dialogs. It depends on the tables' names and none of their rows,
// so the cell edits of a large schedule leave it alone.

export interface ApplianceTableToolbarProps {
  tables: readonly {id: string; name: string}[];
  selectedId: string;
  locked: boolean;
  uploadDisabled: boolean;
  uploadedCount: number;
  onSelect(id: string): void;
  onAddTable(): void;
  onRename(name: string): void;
  onDelete(): void;
  onUpload(): void;
  onAddRows(count: number): void;
}

export const ApplianceTableToolbar = memo(function ApplianceTableToolbar({
  tables,
  selectedId,
  locked,
  uploadDisabled,
  uploadedCount,
  onSelect,
  onAddTable,
  onRename,
  onDelete,
  onUpload,
  onAddRows,
}: ApplianceTableToolbarProps) {
  const [renameOpen, setRenameOpen] = useState(false);
  const [renameText, setRenameText] = useState('');
  const [deleteOpen, setDeleteOpen] = useState(false);
  const [customOpen, setCustomOpen] = useState(false);
  const [customText, setCustomText] = useState('15');
  const [customError, setCustomError] = useState<string | null>(null);
  const selectedName = tables.find((t) => t.id === selectedId)?.name ?? '';

  const saveName = () => {
    const name = renameText.trim();
    if (!name) {
      toast.error('Enter a building name for this appliance schedule.');
      return;
    }
    onRename(name);
    setRenameOpen(false);
  };
  const askDelete = () => {
    if (tables.length <= 1) {
      toast.error('Cannot delete the last appliance schedule table.');
      return;
    }
    setDeleteOpen(true);
  };
  const submitCustom = () => {
    const parsed = parseApplianceCount(customText);
    if ('error' in parsed) {
      setCustomError(parsed.error);
      return;
    }
    onAddRows(parsed.count);
    setCustomOpen(false);
  };

  return (
    <div className="flex flex-wrap items-center gap-2">
      <Select value={selectedId} onValueChange={onSelect} disabled={tables.length < 2}>
        <SelectTrigger className="w-56" aria-label="Building table">
          <SelectValue placeholder="Select building..." />
        </SelectTrigger>
        <SelectContent>
          {tables.map((table, i) => (
            <SelectItem key={table.id} value={table.id}>
              {table.name || `Building ${i + 1}`}
            </SelectItem>
          ))}
        </SelectContent>
      </Select>
      <DropdownMenu>
        <DropdownMenuTrigger asChild>
          <Button type="button" variant="outline" disabled={locked}>
            Schedule table actions
          </Button>
        </DropdownMenuTrigger>
        <DropdownMenuContent align="start">
          <DropdownMenuItem onSelect={onAddTable}>Add building table</DropdownMenuItem>
          <DropdownMenuItem
            onSelect={() => {
              setRenameText(selectedName);
              setRenameOpen(true);
            }}
          >
            Rename selected table
          </DropdownMenuItem>
          <DropdownMenuItem disabled={tables.length <= 1} onSelect={askDelete}>
            Delete selected table
          </DropdownMenuItem>
        </DropdownMenuContent>
      </DropdownMenu>
      {uploadedCount ? <Badge variant="secondary">{`${uploadedCount} ${uploadedCount === 1 ? 'file' : 'files'} uploaded`}</Badge> : null}
      <Button type="button" variant="outline" disabled={uploadDisabled} onClick={onUpload}>
        <Upload aria-hidden /> Upload
      </Button>
      <div className="ml-auto flex items-center">
        <Button type="button" disabled={locked} onClick={() => onAddRows(1)} className="rounded-r-none">
          <PlusIcon aria-hidden /> Add appliance
        </Button>
        <DropdownMenu>
          <DropdownMenuTrigger asChild>
            <Button type="button" disabled={locked} className="rounded-l-none border-l px-2" aria-label="Add multiple appliances">
              <ChevronDownIcon aria-hidden />
            </Button>
          </DropdownMenuTrigger>
          <DropdownMenuContent align="end">
            {[5, 10, 25].map((n) => (
              <DropdownMenuItem key={n} onSelect={() => onAddRows(n)}>{`Add ${n} appliances`}</DropdownMenuItem>
            ))}
            <DropdownMenuSeparator />
            <DropdownMenuItem
              onSelect={() => {
                setCustomText('15');
                setCustomError(null);
                setCustomOpen(true);
              }}
            >
              Custom amount
            </DropdownMenuItem>
          </DropdownMenuContent>
        </DropdownMenu>
      </div>
      <Dialog open={renameOpen} onOpenChange={setRenameOpen}>
        <DialogContent>
          <DialogHeader>
            <DialogTitle>Rename appliance schedule</DialogTitle>
            <DialogDescription>This name prints as the building or location for this PAT schedule table.</DialogDescription>
          </DialogHeader>
          <Input
            value={renameText}
            placeholder="e.g., Main Building, Workshop, Block A"
            aria-label="Building name"
            onChange={(e) => setRenameText(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter') saveName();
            }}
          />
          <DialogFooter>
            <Button type="button" variant="outline" onClick={() => setRenameOpen(false)}>
              Cancel
            </Button>
            <Button type="button" onClick={saveName}>
              Save name
            </Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>
      <Dialog open={customOpen} onOpenChange={setCustomOpen}>
        <DialogContent>
          <DialogHeader>
            <DialogTitle>Add appliances</DialogTitle>
            <DialogDescription>Choose how many appliance rows to add to this schedule.</DialogDescription>
          </DialogHeader>
          <div className="grid gap-1.5">
            <Label htmlFor="pat-custom-count">Number of appliances</Label>
            <Input
              id="pat-custom-count"
              inputMode="numeric"
              value={customText}
              aria-invalid={customError ? true : undefined}
              onChange={(e) => {
                setCustomText(e.target.value);
                setCustomError(null);
              }}
              onKeyDown={(e) => {
                if (e.key === 'Enter') submitCustom();
              }}
            />
            {customError ? <p className="text-sm text-destructive">{customError}</p> : null}
          </div>
          <DialogFooter>
            <Button type="button" variant="outline" onClick={() => setCustomOpen(false)}>
              Cancel
            </Button>
            <Button type="button" onClick={submitCustom}>
              Add appliances
            </Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>
      <AlertDialog open={deleteOpen} onOpenChange={setDeleteOpen}>
        <AlertDialogContent>
          <AlertDialogHeader>
            <AlertDialogTitle>Delete appliance schedule?</AlertDialogTitle>
            <AlertDialogDescription>
              This will permanently delete {selectedName ? <strong>{selectedName}</strong> : 'this building table'} and all appliance rows in it. This action
              cannot be undone.
            </AlertDialogDescription>
          </AlertDialogHeader>
          <AlertDialogFooter>
            <AlertDialogCancel>Cancel</AlertDialogCancel>
            <AlertDialogAction
              onClick={() => {
                onDelete();
                setDeleteOpen(false);
              }}
            >
              Delete table
            </AlertDialogAction>
          </AlertDialogFooter>
        </AlertDialogContent>
      </AlertDialog>
    </div>
  );
});
