import {createId} from '../../base/createId.ts';
import {EICR_INSPECTION_SCHEDULE, isScheduleSubheading} from '../../domain/inspectionSchedule.ts';
import type {ScheduleEntry} from '../../data/eicrRecord.ts';

type ScheduleObject = {[key: string]: ScheduleObject | ScheduleEntry[]};

let shared: {scheduleOfItemsInspected: ScheduleObject} | undefined;

function isDevelopment(): boolean {
  const env = (import.meta as {env?: {DEV?: boolean; MODE?: string}}).env;
  return env?.DEV === true || env?.MODE === 'test';
}

function deepFreeze<T>(value: T): T {
  if (value && typeof value === 'object') {
    for (const child of Object.values(value)) deepFreeze(child);
    Object.freeze(value);
  }
  return value;
}

function setAt(root: ScheduleObject, path: string, entries: ScheduleEntry[]): void {
  const keys = path.split('.');
  let node = root;
  for (const key of keys.slice(0, -1)) node = (node[key] ??= {}) as ScheduleObject;
  node[keys.at(-1)!] = entries;
}

/**
 * The schedule of a new EICR: one "OK" entry per answerable item. Built once
 * and shared, entry ids included, by every new report, so nothing may write
 * into it: writers copy it first and coded entries always get fresh ids. In
 * development and tests it is frozen so that a write in place fails loudly.
 */
export function createDefaultInspectionSchedule(): {scheduleOfItemsInspected: ScheduleObject} {
  if (shared) return shared;
  const root: ScheduleObject = {};
  for (const section of EICR_INSPECTION_SCHEDULE) {
    for (const entry of section.items) {
      if (isScheduleSubheading(entry)) {
        for (const sub of entry.subItems) setAt(root, `${entry.path}.${sub.path}`, [{id: createId(), outcome: 'OK'}]);
      } else {
        setAt(root, entry.path, [{id: createId(), outcome: 'OK'}]);
      }
    }
  }
  shared = {scheduleOfItemsInspected: root};
  if (isDevelopment()) deepFreeze(shared);
  return shared;
}
