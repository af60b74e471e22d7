import './test-setup.ts';
import {render, screen, waitFor} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {afterEach, describe, expect, it, vi} from 'vitest';
import {AlertDialog, AlertDialogAction, AlertDialogContent, AlertDialogDescription, AlertDialogTitle, AlertDialogTrigger} from './alert-dialog.tsx';
import {Button} from './button.tsx';
import {Dialog, DialogContent, DialogDescription, DialogTitle, DialogTrigger} from './dialog.tsx';
import {Sheet, SheetContent, SheetDescription, SheetTitle} from './sheet.tsx';

afterEach(() => vi.restoreAllMocks());

function EditDialog({showCloseButton}: {showCloseButton?: boolean}) {
  return (
    <Dialog>
      <DialogTrigger>Open</DialogTrigger>
      <DialogContent className="sm:max-w-3xl" showCloseButton={showCloseButton}>
        <DialogTitle>Edit observation</DialogTitle>
        <DialogDescription>Change the code</DialogDescription>
        <input aria-label="Code" />
        <Button>Save</Button>
      </DialogContent>
    </Dialog>
  );
}

describe('Dialog', () => {
  it('keeps keyboard focus inside while open and closes on Escape, returning focus', async () => {
    const user = userEvent.setup();
    render(
      <>
        <button type="button">Outside</button>
        <EditDialog />
      </>,
    );
    const trigger = screen.getByRole('button', {name: 'Open'});
    await user.click(trigger);
    const dialog = screen.getByRole('dialog');
    expect(dialog).toHaveAttribute('data-slot', 'dialog-content');
    for (let i = 0; i < 6; i++) {
      await user.tab();
      expect(dialog.contains(document.activeElement)).toBe(true);
    }
    await user.tab({shift: true});
    expect(dialog.contains(document.activeElement)).toBe(true);
    await user.keyboard('{Escape}');
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(trigger).toHaveFocus();
  });

  it('lets the caller override a default class and offers the close button unless told not to', async () => {
    const user = userEvent.setup();
    const {unmount} = render(<EditDialog />);
    await user.click(screen.getByRole('button', {name: 'Open'}));
    const content = screen.getByRole('dialog');
    expect(content.className).toContain('sm:max-w-3xl');
    expect(content.className).not.toContain('sm:max-w-lg');
    expect(screen.getByRole('button', {name: 'Close'})).toBeInTheDocument();
    unmount();
    render(<EditDialog showCloseButton={false} />);
    await user.click(screen.getByRole('button', {name: 'Open'}));
    expect(screen.queryByRole('button', {name: 'Close'})).toBeNull();
  });

  it('marks plain dialog parts to go still under reduced motion', async () => {
    const user = userEvent.setup();
    render(<EditDialog />);
    await user.click(screen.getByRole('button', {name: 'Open'}));
    for (const slot of ['dialog-overlay', 'dialog-content']) {
      expect(document.querySelector(`[data-slot="${slot}"]`)?.className).toContain('kit-reduced-still');
    }
  });
});

describe('Sheet', () => {
  it('always renders its close button', () => {
    render(
      <Sheet open>
        <SheetContent side="left">
          <SheetTitle>Menu</SheetTitle>
          <SheetDescription>Navigation</SheetDescription>
        </SheetContent>
      </Sheet>,
    );
    expect(screen.getByRole('dialog')).toHaveAttribute('data-slot', 'sheet-content');
    expect(screen.getByRole('button', {name: 'Close'})).toBeInTheDocument();
  });
});

describe('AlertDialogAction', () => {
  it.each([
    {haptic: true, expected: ['vibrate', 'click']},
    {haptic: false, expected: ['click']},
  ])('with haptic=$haptic runs $expected', async ({haptic, expected}) => {
    const calls: string[] = [];
    const vibrate = vi.fn(() => {
      calls.push('vibrate');
      return true;
    });
    Object.defineProperty(navigator, 'vibrate', {value: vibrate, configurable: true});
    const user = userEvent.setup();
    render(
      <AlertDialog>
        <AlertDialogTrigger>Delete</AlertDialogTrigger>
        <AlertDialogContent>
          <AlertDialogTitle>Delete report?</AlertDialogTitle>
          <AlertDialogDescription>This cannot be undone.</AlertDialogDescription>
          <AlertDialogAction haptic={haptic} onClick={() => calls.push('click')}>
            Delete
          </AlertDialogAction>
        </AlertDialogContent>
      </AlertDialog>,
    );
    await user.click(screen.getByRole('button', {name: 'Delete'}));
    const overlay = document.querySelector('[data-slot="alert-dialog-overlay"]');
    expect(overlay?.className).not.toContain('kit-reduced-still');
    await user.click(screen.getByRole('button', {name: 'Delete'}));
    expect(calls).toEqual(expected);
    if (haptic) expect(vibrate).toHaveBeenCalledWith([80, 80, 50]);
    Reflect.deleteProperty(navigator, 'vibrate');
  });
});

describe('Button', () => {
  it('submits its form unless the caller sets a type', async () => {
    const user = userEvent.setup();
    const onSubmit = vi.fn((event: SubmitEvent) => event.preventDefault());
    render(
      <form onSubmit={(event) => onSubmit(event.nativeEvent as SubmitEvent)}>
        <Button>Save</Button>
        <Button type="button">Cancel</Button>
      </form>,
    );
    await user.click(screen.getByRole('button', {name: 'Cancel'}));
    expect(onSubmit).not.toHaveBeenCalled();
    await user.click(screen.getByRole('button', {name: 'Save'}));
    expect(onSubmit).toHaveBeenCalledOnce();
    expect(screen.getByRole('button', {name: 'Save'})).not.toHaveAttribute('type');
  });

  it('with asChild renders the child element with the button classes', () => {
    render(
      <Button asChild variant="link" className="px-0">
        <a href="/reports">Reports</a>
      </Button>,
    );
    const link = screen.getByRole('link', {name: 'Reports'});
    expect(link).toHaveAttribute('data-slot', 'button');
    expect(link.className).toContain('text-primary');
    expect(link.className).toContain('px-0');
    expect(link.className).not.toMatch(/\bpx-4\b/);
  });
});
