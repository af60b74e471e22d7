import '../../ui/test-setup.ts';
import {render, screen} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {act, useState} from 'react';
import {afterEach, describe, expect, it, vi} from 'vitest';
import {recoverStorage, reportStorageFailure, resetStorageHealth} from '../../platform/storageHealth.ts';
import {isEditingKey, StorageHeldInput, StorageReadOnlyGuard} from './StorageReadOnlyGuard.tsx';

function Form({extra}: {extra: boolean}) {
  const [text, setText] = useState('');
  return (
    <>
      <input aria-label="Occupier" value={text} onChange={(e) => setText(e.target.value)} />
      <input aria-label="Already read-only" readOnly defaultValue="fixed" />
      <input aria-label="Tick" type="checkbox" />
      <select aria-label="Earthing" defaultValue="TN-S">
        <option>TN-S</option>
        <option>TT</option>
      </select>
      <div contentEditable suppressContentEditableWarning aria-label="Notes" />
      <div className="kv-schedule-grid" tabIndex={0} aria-label="Grid" />
      {extra ? <textarea aria-label="Added later" /> : null}
    </>
  );
}

async function failStorage() {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  await act(async () => reportStorageFailure(new DOMException('full', 'QuotaExceededError'), 'draft', 'save draft'));
}

afterEach(() => {
  resetStorageHealth();
  vi.restoreAllMocks();
});

describe('StorageReadOnlyGuard', () => {
  it('stops typing while storage is unhealthy, also in fields added later, and gives every field its own state back', async () => {
    const user = userEvent.setup();
    const {rerender} = render(
      <StorageReadOnlyGuard>
        <Form extra={false} />
      </StorageReadOnlyGuard>,
    );
    const occupier = screen.getByLabelText<HTMLInputElement>('Occupier');
    await user.type(occupier, 'Ann');
    expect(occupier.value).toBe('Ann');

    await failStorage();
    expect(document.querySelector('[data-storage-readonly]')!.getAttribute('data-storage-readonly')).toBe('true');
    await user.type(occupier, ' Smith');
    expect(occupier.value).toBe('Ann');
    expect(occupier.readOnly).toBe(true);
    expect(screen.getByLabelText<HTMLInputElement>('Tick').disabled).toBe(true);
    expect(screen.getByLabelText<HTMLSelectElement>('Earthing').disabled).toBe(true);

    rerender(
      <StorageReadOnlyGuard>
        <Form extra />
      </StorageReadOnlyGuard>,
    );
    const later = await screen.findByLabelText<HTMLTextAreaElement>('Added later');
    await vi.waitFor(() => expect(later.readOnly).toBe(true));

    // Keys aimed at the grid or an editable element never reach their handlers.
    const gridKeys = vi.fn();
    screen.getByLabelText('Grid').addEventListener('keydown', gridKeys);
    screen.getByLabelText('Grid').focus();
    await user.keyboard('5{Delete}');
    expect(gridKeys).not.toHaveBeenCalled();

    await act(async () => {
      await recoverStorage();
    });
    expect(occupier.readOnly).toBe(false);
    expect(screen.getByLabelText<HTMLInputElement>('Already read-only').readOnly).toBe(true);
    expect(screen.getByLabelText<HTMLInputElement>('Tick').disabled).toBe(false);
    expect(later.readOnly).toBe(false);
    await user.type(occupier, ' Smith');
    expect(occupier.value).toBe('Ann Smith');
    await user.keyboard('7');
    expect(gridKeys).not.toHaveBeenCalled();
    screen.getByLabelText('Grid').focus();
    await user.keyboard('7');
    expect(gridKeys).toHaveBeenCalled();
  });

  it('lets a word typed when storage fails be finished in an editor that holds its input, and nowhere else', async () => {
    const user = userEvent.setup();
    function Typed({label}: {label: string}) {
      const [text, setText] = useState('');
      return <textarea aria-label={label} value={text} onChange={(e) => setText(e.target.value)} />;
    }
    render(
      <StorageReadOnlyGuard>
        <Typed label="Elsewhere" />
        <StorageHeldInput>
          <Typed label="Remarks" />
          <input aria-label="Held tick" type="checkbox" />
        </StorageHeldInput>
      </StorageReadOnlyGuard>,
    );
    const remarks = screen.getByLabelText<HTMLTextAreaElement>('Remarks');
    await user.type(remarks, 'Cons');
    await failStorage();
    await user.type(remarks, 'umer unit');
    expect(remarks.value).toBe('Consumer unit');
    expect(remarks.readOnly).toBe(false);
    expect(screen.getByLabelText<HTMLInputElement>('Held tick').disabled).toBe(true);
    const elsewhere = screen.getByLabelText<HTMLTextAreaElement>('Elsewhere');
    await user.type(elsewhere, 'x');
    expect(elsewhere.value).toBe('');
  });

  it.each([
    [{key: 'a', ctrlKey: false, metaKey: false}, true],
    [{key: 'Backspace', ctrlKey: false, metaKey: false}, true],
    [{key: 'Enter', ctrlKey: false, metaKey: false}, true],
    [{key: 'c', ctrlKey: true, metaKey: false}, false],
    [{key: 'v', ctrlKey: false, metaKey: true}, false],
    [{key: 'ArrowDown', ctrlKey: false, metaKey: false}, false],
    [{key: 'Tab', ctrlKey: false, metaKey: false}, false],
  ])('treats %o as an editing key: %s', (event, editing) => {
    expect(isEditingKey(event)).toBe(editing);
  });
});
