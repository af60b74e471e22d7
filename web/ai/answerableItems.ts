import {EICR_INSPECTION_SCHEDULE, isScheduleSubheading} from '../domain/inspectionSchedule.ts';

// The schedule items an AI-made observation may be linked to: every item and
// sub-item of the EICR schedule of inspections, never a subheading. DOM-free:
// the API server checks its answers against the same list.

export interface AnswerableItem {
  id: string;
  text: string;
  regulation?: string;
  /** The item's path under scheduleOfItemsInspected. */
  path: string;
}

let items: ReadonlyMap<string, AnswerableItem> | undefined;

export function answerableScheduleItems(): ReadonlyMap<string, AnswerableItem> {
  if (items) return items;
  const found = new Map<string, AnswerableItem>();
  for (const section of EICR_INSPECTION_SCHEDULE) {
    for (const entry of section.items) {
      const list = isScheduleSubheading(entry) ? entry.subItems.map((sub) => ({...sub, path: `${entry.path}.${sub.path}`})) : [entry];
      for (const item of list) {
        found.set(item.id, {id: item.id, text: item.text, path: item.path, ...(item.regulation ? {regulation: item.regulation} : {})});
      }
    }
  }
  items = found;
  return items;
}

export function isAnswerableItemId(id: unknown): id is string {
  return typeof id === 'string' && answerableScheduleItems().has(id);
}
