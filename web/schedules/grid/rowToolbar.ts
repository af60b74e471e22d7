import {parsePhaseCircuitRef, parseTpCircuitWay} from '../circuitRefs.ts';
import {APPLIANCE_ROW_COMMANDS, CIRCUIT_ROW_COMMANDS} from './rowActions.ts';

// The touch row toolbar runs the grid's own context-menu commands by key, so
// a button and its menu item can never behave differently.

export type RowCommandKeys = {readonly up: string; readonly down: string; readonly duplicate: string; readonly remove: string};
export type RowToolbarAction = 'up' | 'down' | 'duplicate' | 'remove' | 'extra' | 'threePole';

export interface RowExtraAction {
  key: string;
  label: string;
}

export interface RowToolbarItem {
  key: string;
  label: string;
  caption?: string;
  separatorBefore: boolean;
  singleOnly: boolean;
  action: RowToolbarAction;
}

export const THREE_POLE_COMMAND = 'convert_three_pole';
export const FEED_BOARD_COMMAND = 'feed_board';
export const PRESETTA_CIRCUIT_COMMAND = 'presetta_circuit';
export const SAVE_CIRCUIT_TEMPLATE_COMMAND = 'save_circuit_template';

export const CIRCUIT_ROW_EXTRA_ACTIONS: readonly RowExtraAction[] = [
  {key: 'row_above', label: 'Insert row above'},
  {key: 'row_below', label: 'Insert row below'},
  {key: PRESETTA_CIRCUIT_COMMAND, label: 'Fill from snippet…'},
  {key: SAVE_CIRCUIT_TEMPLATE_COMMAND, label: 'Save row as snippet…'},
  {key: FEED_BOARD_COMMAND, label: 'Feed distribution board…'},
];

export const APPLIANCE_ROW_EXTRA_ACTIONS: readonly RowExtraAction[] = [
  {key: 'insert_above', label: 'Insert row above'},
  {key: 'insert_below', label: 'Insert row below'},
  {key: 'presetta_appliance', label: 'Fill from snippet…'},
  {key: 'save_appliance_template', label: 'Save row as snippet…'},
];

export function isApplianceCommands(keys: RowCommandKeys): boolean {
  return keys.up === APPLIANCE_ROW_COMMANDS.up;
}

export function buildRowToolbar(
  keys: RowCommandKeys = CIRCUIT_ROW_COMMANDS,
  extras: readonly RowExtraAction[] = CIRCUIT_ROW_EXTRA_ACTIONS,
  threePoleConversion = false,
  isTpRow = false,
): RowToolbarItem[] {
  const appliance = isApplianceCommands(keys);
  const items: RowToolbarItem[] = [];
  const extra = (key: string, caption: string | undefined, separatorBefore = false) => {
    const found = extras.find((e) => e.key === key);
    if (found) items.push({key, label: found.label, ...(caption ? {caption} : {}), separatorBefore, singleOnly: true, action: 'extra'});
  };
  if (appliance) {
    extra('insert_above', 'Above');
    extra('insert_below', 'Below');
  }
  items.push({key: keys.up, label: 'Move selection up', separatorBefore: appliance && extras.length > 0, singleOnly: false, action: 'up'});
  items.push({key: keys.down, label: 'Move selection down', separatorBefore: false, singleOnly: false, action: 'down'});
  items.push({key: keys.duplicate, label: 'Duplicate selection', caption: 'Duplicate', separatorBefore: appliance, singleOnly: false, action: 'duplicate'});
  if (!appliance) extra('row_below', 'Insert');
  extra(appliance ? 'presetta_appliance' : PRESETTA_CIRCUIT_COMMAND, 'Snippet', true);
  extra(appliance ? 'save_appliance_template' : SAVE_CIRCUIT_TEMPLATE_COMMAND, undefined);
  if (threePoleConversion) {
    items.push({
      key: THREE_POLE_COMMAND,
      label: isTpRow ? 'Split TP' : 'Convert to TP',
      caption: isTpRow ? 'Split' : 'TP',
      separatorBefore: true,
      singleOnly: false,
      action: 'threePole',
    });
  }
  if (!appliance) extra(FEED_BOARD_COMMAND, 'Feed board', !threePoleConversion);
  items.push({key: keys.remove, label: 'Delete selection', separatorBefore: threePoleConversion, singleOnly: false, action: 'remove'});
  return items;
}

/** "Line 3", "L2/P1" for 2/L1, "L4/TP" for 4/TP; the text itself otherwise. */
export function touchRowLabel(circuitNumber: unknown, tpWay: number | null = parseTpCircuitWay(circuitNumber)): string {
  if (tpWay !== null) return `L${tpWay}/TP`;
  const ref = parsePhaseCircuitRef(circuitNumber);
  if (ref) return `L${ref.way}/P${ref.phase}`;
  const text = typeof circuitNumber === 'string' ? circuitNumber.trim() : typeof circuitNumber === 'number' ? String(circuitNumber) : '';
  if (/^\d+$/.test(text) && Number(text) > 0) return `Line ${Number(text)}`;
  return text === '' ? 'Unnumbered circuit' : text;
}

/** Whether a toolbar button can run for the chosen rows. */
export function isToolbarItemDisabled(item: RowToolbarItem, rows: readonly number[], rowCount: number): boolean {
  if (rows.length === 0) return true;
  if (item.singleOnly && rows.length !== 1) return true;
  if (item.action === 'up') return rows[0] === 0;
  if (item.action === 'down') return rows.at(-1) === rowCount - 1;
  return false;
}
