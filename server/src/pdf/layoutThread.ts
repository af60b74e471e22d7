import {parentPort} from 'node:worker_threads';
import type {CompanyDetails, FormContext, JsonObject} from './forms/common.ts';
import {eicForm} from './forms/eic.ts';
import {eicrForm} from './forms/eicr.ts';
import {elInstallForm} from './forms/elInstall.ts';
import {elTestForm} from './forms/elTest.ts';
import {elLogbookVisitForm} from './forms/elLogbookVisit.ts';
import {fireAlarmForm} from './forms/fireAlarm.ts';
import {genericForm} from './forms/generic.ts';
import {dangerNoticeForm} from './forms/dangerNotice.ts';
import {evChargerForm} from './forms/evCharger.ts';
import {minorWorksForm} from './forms/minorWorks.ts';
import {patTestingForm} from './forms/patTesting.ts';
import {solarArrayTestForm} from './forms/solarArrayTest.ts';
import {ventilationTestForm} from './forms/ventilationTest.ts';
import {circuitLabelForm, type LabelRequest} from './forms/labels.ts';
import {withoutImages} from './omitImages.ts';
import {inspectPayloadBytes, parsePayloadText, preparedCertificate, type CertificateFormName, type Inspection} from './printPayload.ts';

// Lays out certificates off the API's main thread: a large payload takes a
// while to lay out and to turn into the renderer's JSON, and the server must
// keep answering every other request meanwhile.

/**
 * A certificate's payload comes as the object a caller built or as the bytes
 * a request brought, which are parsed here rather than on the main thread.
 * The company is the stored profile; the form's heading is derived from it here.
 */
export type LayoutTask =
  | {
      form: 'certificate';
      payload: JsonObject | Uint8Array;
      company: CompanyDetails | null;
      context: Omit<FormContext, 'company'>;
      omit: string[];
    }
  | {form: 'labels'; request: LabelRequest; logo: Uint8Array | null; omit: string[]};

export type LayoutAnswer = {id: number; bytes: Uint8Array} | {id: number; error: string} | {id: number; inspection: Inspection};

/** Sent once, when the thread has loaded the forms and takes work. */
export type LayoutLoaded = {loaded: true};

export type LayoutMessage = {id: number; task: LayoutTask} | {id: number; inspect: Uint8Array};

/** Buffers arrive as plain byte arrays; the forms want Buffers. */
const asBuffer = (bytes: Uint8Array | null): Buffer | null => (bytes ? Buffer.from(bytes.buffer, bytes.byteOffset, bytes.byteLength) : null);

/** The layout document a task describes. */
export function buildLayout(task: LayoutTask): unknown {
  let layout: unknown;
  if (task.form === 'labels') {
    layout = circuitLabelForm(task.request, asBuffer(task.logo));
  } else {
    const source = task.payload instanceof Uint8Array ? (parsePayloadText(new TextDecoder().decode(task.payload)) as JsonObject) : task.payload;
    const {form, payload, company} = preparedCertificate(source, task.company);
    const context: FormContext = {
      ...task.context,
      company,
      logo: asBuffer(task.context.logo),
      signatures: new Map([...task.context.signatures].map(([path, bytes]) => [path, asBuffer(bytes)!])),
    };
    const forms: Record<CertificateFormName, (payload: JsonObject, context: FormContext) => unknown> = {
      eicr: eicrForm,
      eic: eicForm,
      generic: genericForm,
      fireAlarm: fireAlarmForm,
      elTest: elTestForm,
      elInstall: elInstallForm,
      ventilationTest: ventilationTestForm,
      minorWorks: minorWorksForm,
      evCharger: evChargerForm,
      solarArrayTest: solarArrayTestForm,
      dangerNotice: dangerNoticeForm,
      elLogbookVisit: elLogbookVisitForm,
      patTesting: patTestingForm,
    };
    layout = forms[form](payload, context);
  }
  return task.omit.length ? withoutImages(layout, task.omit) : layout;
}

/** The renderer's request for a task, in memory of its own so that it can be handed over whole. */
export function layOut(task: LayoutTask): Uint8Array {
  return new TextEncoder().encode(JSON.stringify(buildLayout(task)));
}

parentPort?.on('message', (message: LayoutMessage) => {
  const {id} = message;
  if ('inspect' in message) {
    parentPort!.postMessage({id, inspection: inspectPayloadBytes(message.inspect)} satisfies LayoutAnswer);
    return;
  }
  try {
    const bytes = layOut(message.task);
    parentPort!.postMessage({id, bytes} satisfies LayoutAnswer, [bytes.buffer as ArrayBuffer]);
  } catch (error) {
    parentPort!.postMessage({id, error: error instanceof Error ? (error.stack ?? error.message) : String(error)} satisfies LayoutAnswer);
  }
});
parentPort?.postMessage({loaded: true} satisfies LayoutLoaded);
