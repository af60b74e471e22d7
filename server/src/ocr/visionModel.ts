import {CIRCUIT_FIELDS, CIRCUIT_TEST_FIELDS} from '../../../web/data/boardRecords.ts';
import {normalizeDeviceStandards} from '../../../web/schedules/deviceStandards.ts';

// Board photos and handwritten sheets are read by the office's vision model,
// an OpenAI-compatible chat-completions endpoint. The model only reads: its
// answer is data, checked member by member like a sheet row, and anything it
// adds beyond the grid fields is dropped.

export interface VisionSettings {
  endpoint: string;
  model: string;
  /** Never logged or echoed. */
  apiKey: string | null;
}

export class VisionUnavailable extends Error {}

export const VISION_TIMEOUT_MS = 120_000;

const BOOLEAN_MEMBERS = new Set(['polarityOk', 'rcdTest_testButtonOk', 'afddTest_testButtonOk']);
const ROW_MEMBERS = new Set<string>([...CIRCUIT_FIELDS, ...CIRCUIT_TEST_FIELDS]);

/** A model row as the grid takes it, or null when a member has the wrong kind of value. */
export function checkedRow(value: unknown): Record<string, string | boolean> | null {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return null;
  const row: Record<string, string | boolean> = {};
  for (const [key, member] of Object.entries(value as Record<string, unknown>)) {
    if (!ROW_MEMBERS.has(key) || member === null || member === undefined) continue;
    if (BOOLEAN_MEMBERS.has(key)) {
      if (typeof member !== 'boolean') return null;
      row[key] = member;
    } else if (typeof member === 'string') {
      if (member.trim()) row[key] = member.trim();
    } else if (typeof member === 'number' && Number.isFinite(member)) {
      row[key] = String(member);
    } else {
      return null;
    }
  }
  return normalizeDeviceStandards(row);
}

export type VisionTask = 'consumer_unit' | 'three_phase' | 'test_sheet';

const FIELD_LIST = [...CIRCUIT_FIELDS, ...CIRCUIT_TEST_FIELDS].join(', ');

function prompt(task: VisionTask): string {
  const what =
    task === 'test_sheet'
      ? 'a photo of an electrical installation test sheet (schedule of circuits and test results)'
      : task === 'three_phase'
        ? 'a photo of a three-phase distribution board; number phase ways as "<way>/L1", "<way>/L2", "<way>/L3" and three-pole devices as "<way>/TP"'
        : 'a photo of a consumer unit (distribution board)';
  return [
    `You read ${what} for a UK electrical certificate (BS 7671).`,
    'Answer with one JSON object and nothing else: {"rows": [one object per circuit, in board order]}.',
    `Each row may use only these members, as text exactly as read: ${FIELD_LIST}.`,
    'polarityOk, rcdTest_testButtonOk and afddTest_testButtonOk are booleans. Leave out anything you cannot read. Never guess a value that is not shown.',
    task === 'three_phase' ? 'Never give cable details (wiringType, referenceMethod, conductorLiveCsa, conductorCpcCsa).' : '',
    task === 'test_sheet'
      ? ''
      : 'Also give "cover_state": "fitted" when the board is shown with its cover and labels on, "removed" when only the bare breakers show.',
  ]
    .filter(Boolean)
    .join('\n');
}

export type CoverState = 'fitted' | 'removed';

export interface VisionRead {
  rows: Record<string, string | boolean>[];
  /** Whether the board photographed had its cover on; null when the model did not say. */
  coverState: CoverState | null;
}

/** What the model read from one image; throws `VisionUnavailable` when the model cannot be reached or answers nonsense. */
export async function visionRows(
  settings: VisionSettings,
  task: VisionTask,
  jpeg: Buffer,
  mime: string,
  signal: AbortSignal,
  timeoutMs = VISION_TIMEOUT_MS,
): Promise<VisionRead> {
  const answer = await visionAnswer(settings, prompt(task), jpeg, mime, signal, timeoutMs);
  const cover = answer.cover_state;
  return {
    rows: answer.rows.map(checkedRow).filter((row): row is Record<string, string | boolean> => row !== null && Object.keys(row).length > 0),
    coverState: task !== 'test_sheet' && (cover === 'fitted' || cover === 'removed') ? cover : null,
  };
}

/**
 * The unchecked `rows` of the model's answer to `system` about one image; the caller checks
 * each member. Throws `VisionUnavailable` when the model cannot be reached or answers nonsense.
 */
export async function visionAnswerRows(
  settings: VisionSettings,
  system: string,
  jpeg: Buffer,
  mime: string,
  signal: AbortSignal,
  timeoutMs = VISION_TIMEOUT_MS,
): Promise<unknown[]> {
  return (await visionAnswer(settings, system, jpeg, mime, signal, timeoutMs)).rows;
}

async function visionAnswer(
  settings: VisionSettings,
  system: string,
  jpeg: Buffer,
  mime: string,
  signal: AbortSignal,
  timeoutMs: number,
): Promise<{rows: unknown[]; cover_state?: unknown}> {
  const timeout = AbortSignal.timeout(timeoutMs);
  const both = AbortSignal.any([signal, timeout]);
  let response: Response;
  try {
    response = await fetch(new URL('chat/completions', settings.endpoint.endsWith('/') ? settings.endpoint : `${settings.endpoint}/`), {
      method: 'POST',
      headers: {'content-type': 'application/json', ...(settings.apiKey ? {authorization: `Bearer ${settings.apiKey}`} : {})},
      body: JSON.stringify({
        model: settings.model,
        temperature: 0,
        response_format: {type: 'json_object'},
        messages: [
          {role: 'system', content: system},
          {role: 'user', content: [{type: 'image_url', image_url: {url: `data:${mime};base64,${jpeg.toString('base64')}`}}]},
        ],
      }),
      signal: both,
    });
  } catch {
    throw new VisionUnavailable('model unreachable');
  }
  if (!response.ok) {
    await response.body?.cancel().catch(() => undefined);
    throw new VisionUnavailable(`model answered ${response.status}`);
  }
  let content: unknown;
  try {
    const body = (await response.json()) as {choices?: {message?: {content?: unknown}}[]};
    content = body.choices?.[0]?.message?.content;
  } catch {
    throw new VisionUnavailable('model answer unreadable');
  }
  if (typeof content !== 'string') throw new VisionUnavailable('model answer unreadable');
  let parsed: unknown;
  try {
    // A model may wrap its JSON in a code fence despite being asked not to.
    parsed = JSON.parse(content.replace(/^\s*```(?:json)?\s*|\s*```\s*$/g, ''));
  } catch {
    throw new VisionUnavailable('model answer not JSON');
  }
  const answer = parsed as {rows?: unknown; cover_state?: unknown} | null;
  if (!Array.isArray(answer?.rows)) throw new VisionUnavailable('model answer without rows');
  return {rows: answer.rows, cover_state: answer.cover_state};
}
