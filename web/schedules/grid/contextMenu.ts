import type {CellRange, MenuItem} from './types.ts';

interface MenuSource {
  getItems(): Record<string, MenuItem> | null;
  getRanges(): CellRange[];
  getRoot(): HTMLElement;
}

function read<T>(value: T | ((ranges: CellRange[]) => T) | undefined, ranges: CellRange[], fallback: T): T {
  if (value === undefined) return fallback;
  return typeof value === 'function' ? (value as (ranges: CellRange[]) => T)(ranges) : value;
}

/**
 * The grid's row menu. Items are keyed commands, so a touch toolbar can run
 * exactly what a right-click offers. Every title is set as text: menu names
 * carry board designations typed by users.
 */
export class GridContextMenu {
  private element: HTMLDivElement | null = null;
  private enabled = true;
  private readonly closeOnOutside = (event: Event) => {
    if (this.element && event.target instanceof Node && this.element.contains(event.target)) return;
    this.close();
  };
  private readonly closeOnKey = (event: KeyboardEvent) => {
    if (event.key === 'Escape') this.close();
  };
  private readonly closeNow = () => this.close();

  constructor(private readonly source: MenuSource) {}

  isEnabled(): boolean {
    return this.enabled && this.source.getItems() !== null;
  }

  enable(): void {
    this.enabled = true;
  }

  disable(): void {
    this.enabled = false;
    this.close();
  }

  isOpen(): boolean {
    return this.element !== null;
  }

  execute(key: string, ranges: CellRange[], event?: Event): void {
    const item = this.source.getItems()?.[key];
    if (!item?.callback || item.separator) return;
    if (read(item.disabled, ranges, false) || read(item.hidden, ranges, false)) return;
    item.callback(key, ranges, event);
  }

  open(event: {clientX: number; clientY: number}): void {
    this.close();
    const items = this.source.getItems();
    if (!items || !this.isEnabled()) return;
    const ranges = this.source.getRanges();
    const menu = document.createElement('div');
    menu.className = 'kv-grid-menu';
    menu.setAttribute('role', 'menu');
    menu.tabIndex = -1;
    let previousSeparator = true;
    for (const [key, item] of Object.entries(items)) {
      if (read(item.hidden, ranges, false)) continue;
      if (item.separator) {
        if (previousSeparator) continue;
        const line = document.createElement('div');
        line.className = 'kv-grid-menu-separator';
        line.setAttribute('role', 'separator');
        menu.append(line);
        previousSeparator = true;
        continue;
      }
      const button = document.createElement('button');
      button.type = 'button';
      button.className = ['kv-grid-menu-item', item.className ?? ''].filter(Boolean).join(' ');
      button.setAttribute('role', 'menuitem');
      button.dataset.key = key;
      const disabled = read(item.disabled, ranges, false);
      button.disabled = disabled;
      if (disabled) button.setAttribute('aria-disabled', 'true');
      const icon = item.icon?.();
      if (icon) {
        icon.classList.add('kv-grid-menu-icon');
        button.append(icon);
      }
      const label = document.createElement('span');
      label.className = 'kv-grid-menu-label';
      label.textContent = read(item.name, ranges, key);
      button.append(label);
      button.addEventListener('click', (clickEvent) => {
        this.close();
        this.execute(key, ranges, clickEvent);
      });
      menu.append(button);
      previousSeparator = false;
    }
    if (menu.lastElementChild?.classList.contains('kv-grid-menu-separator')) menu.lastElementChild.remove();
    if (!menu.firstElementChild) return;
    // The menu follows the grid's theme classes so its look matches the grid.
    const theme = this.source.getRoot().closest('[data-grid-theme]')?.getAttribute('data-grid-theme');
    if (theme) menu.dataset.gridTheme = theme;
    document.body.append(menu);
    const {innerWidth, innerHeight} = window;
    const box = menu.getBoundingClientRect();
    const left = Math.max(4, Math.min(event.clientX, innerWidth - box.width - 4));
    const top = Math.max(4, Math.min(event.clientY, innerHeight - box.height - 4));
    menu.style.left = `${left}px`;
    menu.style.top = `${top}px`;
    this.element = menu;
    menu.addEventListener('keydown', (keyEvent) => this.moveFocus(keyEvent));
    document.addEventListener('pointerdown', this.closeOnOutside, true);
    document.addEventListener('keydown', this.closeOnKey, true);
    window.addEventListener('blur', this.closeNow);
    window.addEventListener('resize', this.closeNow);
    menu.querySelector<HTMLButtonElement>('button:not(:disabled)')?.focus({preventScroll: true});
  }

  private moveFocus(event: KeyboardEvent): void {
    if (!this.element || (event.key !== 'ArrowDown' && event.key !== 'ArrowUp')) return;
    event.preventDefault();
    const buttons = [...this.element.querySelectorAll<HTMLButtonElement>('button:not(:disabled)')];
    const index = buttons.indexOf(document.activeElement as HTMLButtonElement);
    const next = buttons[(index + (event.key === 'ArrowDown' ? 1 : -1) + buttons.length) % buttons.length];
    next?.focus({preventScroll: true});
  }

  close(): void {
    if (!this.element) return;
    this.element.remove();
    this.element = null;
    document.removeEventListener('pointerdown', this.closeOnOutside, true);
    document.removeEventListener('keydown', this.closeOnKey, true);
    window.removeEventListener('blur', this.closeNow);
    window.removeEventListener('resize', this.closeNow);
  }
}
