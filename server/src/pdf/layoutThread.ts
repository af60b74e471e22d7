import {parentPort} from 'node:worker_threads';
import type {FormContext, JsonObject} from './forms/common.ts';
import {eicForm} from './forms/eic.ts';
import {eicrForm} from './forms/eicr.ts';
import {elLogbookVisitForm} from './forms/elLogbookVisit.ts';
import {genericForm} from './forms/generic.ts';
import {circuitLabelForm, type LabelRequest} from './forms/labels.ts';
import {withoutImages} from './omitImages.ts';

// Lays out certificates off the API's main thread: a large payload takes a
// while to lay out and to turn into the renderer's JSON, and the server must
// keep answering every other request meanwhile.

export type LayoutTask =
  | {form: 'eicr' | 'eic' | 'generic' | 'elLogbookVisit'; payload: JsonObject; context: FormContext; omit: string[]}
  | {form: 'labels'; request: LabelRequest; logo: Uint8Array | null; omit: string[]};

export type LayoutAnswer = {id: number; bytes: Uint8Array} | {id: number; error: string};

/** Buffers arrive as plain byte arrays; the forms want Buffers. */
const asBuffer = (bytes: Uint8Array | null): Buffer | null => (bytes ? Buffer.from(bytes.buffer, bytes.byteOffset, bytes.byteLength) : null);

/** The layout document a task describes. */
export function buildLayout(task: LayoutTask): unknown {
  let layout: unknown;
  if (task.form === 'labels') {
    layout = circuitLabelForm(task.request, asBuffer(task.logo));
  } else {
    const context: FormContext = {
      ...task.context,
      logo: asBuffer(task.context.logo),
      signatures: new Map([...task.context.signatures].map(([path, bytes]) => [path, asBuffer(bytes)!])),
    };
    const forms = {eicr: eicrForm, eic: eicForm, generic: genericForm, elLogbookVisit: elLogbookVisitForm};
    layout = forms[task.form](task.payload, context);
  }
  return task.omit.length ? withoutImages(layout, task.omit) : layout;
}

/** The renderer's request for a task, in memory of its own so that it can be handed over whole. */
export function layOut(task: LayoutTask): Uint8Array {
  return new TextEncoder().encode(JSON.stringify(buildLayout(task)));
}

parentPort?.on('message', ({id, task}: {id: number; task: LayoutTask}) => {
  try {
    const bytes = layOut(task);
    parentPort!.postMessage({id, bytes} satisfies LayoutAnswer, [bytes.buffer as ArrayBuffer]);
  } catch (error) {
    parentPort!.postMessage({id, error: error instanceof Error ? (error.stack ?? error.message) : String(error)} satisfies LayoutAnswer);
  }
});
