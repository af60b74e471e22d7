/** Colour keys of a column's dot, in the order the colour menu lists them. */
export const KANBAN_COLUMN_COLOR_KEYS = ['primary', 'gray', 'red', 'yellow', 'green', 'cyan', 'blue', 'indigo', 'violet', 'purple', 'pink'] as const;
export type KanbanColumnColor = (typeof KANBAN_COLUMN_COLOR_KEYS)[number];

/** Colour key → the dot's class; the class reads the "--kanban-board-circle-<key>" property. */
export const KANBAN_COLUMN_COLORS: Readonly<Record<KanbanColumnColor, string>> = Object.fromEntries(
  KANBAN_COLUMN_COLOR_KEYS.map((key) => [key, `bg-kanban-board-circle-${key}`]),
) as Record<KanbanColumnColor, string>;

export function isKanbanColumnColor(value: unknown): value is KanbanColumnColor {
  return typeof value === 'string' && (KANBAN_COLUMN_COLOR_KEYS as readonly string[]).includes(value);
}

/** Initials of a name: first and last word when there are several, else its first two characters. */
export function getNameInitials(name: string): string {
  const parts = name.split(' ');
  const last = parts[parts.length - 1] ?? '';
  return (parts.length > 1 && last ? `${parts[0]!.charAt(0)}${last.charAt(0)}` : name.slice(0, 2)).toUpperCase();
}
