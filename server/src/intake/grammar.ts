import {AM4_FIELD_CATALOGUE, type AM4CertificateType, type AM4FieldDefinition} from '../../../web/ai/intake/catalogue.ts';
import type {IntakeAction, IntakeChange, IntakeContext, IntakeValue} from '../../../web/ai/intake/schemas.ts';
import {normaliseSpoken} from './spoken.ts';

// The command grammar of typed and spoken notes, one sentence at a time:
// "On DB1, circuit 3, set Zs to 0.42 ohms." Each sentence gives a change, an
// action, an observation to draft, or an open point saying why nothing came
// of it. Nothing is guessed: an unknown field, board or an ambiguous circuit
// is reported, never written somewhere near.

export const MAX_VALUE_LENGTH = 6000;

export interface GrammarOutcome {
  changes: IntakeChange[];
  actions: IntakeAction[];
  issues: string[];
  /** Notes the user asked to run through the Observation Builder. */
  observationNotes: string[];
}

const TYPE_NAMES: Readonly<Record<AM4CertificateType, string>> = {EICR: 'EICR', EIC: 'EIC', COC: 'COC'};

export const notOnType = (type: AM4CertificateType) => `This field is not on an ${TYPE_NAMES[type]}.`.replace('an COC', 'a COC');

/** Sentences of a note: a full stop ends one only when it is not a decimal point. */
export function sentencesOf(text: string): string[] {
  return text
    .split(/(?<=[.!?;])\s+|\n+/)
    .map((s) =>
      s
        .trim()
        .replace(/[.!?;]+$/, '')
        .trim(),
    )
    .filter(Boolean);
}

const phraseKey = (text: string) =>
  text
    .toLowerCase()
    .replace(/[‘’“”"]/g, '')
    .replace(/^(the|a|an)\s+/, '')
    .replace(/\s+/g, ' ')
    .trim();

type PhraseIndex = Map<string, AM4FieldDefinition[]>;
const indexes = new Map<AM4CertificateType, PhraseIndex>();

function phraseIndex(type: AM4CertificateType): PhraseIndex {
  let index = indexes.get(type);
  if (index) return index;
  index = new Map();
  const add = (phrase: string, field: AM4FieldDefinition) => {
    const key = phraseKey(phrase);
    if (!key) return;
    const list = index!.get(key) ?? [];
    if (!list.includes(field)) list.push(field);
    index!.set(key, list);
  };
  for (const field of AM4_FIELD_CATALOGUE[type].fields) {
    add(field.label, field);
    // A label's words before its explanation ("Vulnerable equipment assessment: circuits ...").
    const head = field.label.split(/[:;]/)[0]!;
    if (head !== field.label) add(head, field);
    for (const alias of field.aliases) add(alias, field);
  }
  indexes.set(type, index);
  return index;
}

const TARGET_RANK: Readonly<Record<string, number>> = {test: 0, circuit: 1, board: 2, report: 3, checklist: 3};

/** The field a phrase names on this type: one field, none, or several (ambiguous). */
export function fieldsForPhrase(type: AM4CertificateType, phrase: string, hasCircuit: boolean): AM4FieldDefinition[] {
  const found = phraseIndex(type).get(phraseKey(phrase)) ?? [];
  if (found.length < 2) return found;
  // With a circuit named, a circuit or test field wins over a report field of the same name, and the other way round.
  const ranked = [...found].sort((a, b) => (hasCircuit ? TARGET_RANK[a.target]! - TARGET_RANK[b.target]! : TARGET_RANK[b.target]! - TARGET_RANK[a.target]!));
  const best = ranked.filter((f) => f.target === ranked[0]!.target);
  return best;
}

const UNIT_SUFFIX =
  /\s*(megohms?|megaohms?|mega ohms?|mΩ|MΩ|ohms?|Ω|milliamps?|mA|milliseconds?|ms|kiloamps?|kA|amps?|A|volts?|V|hertz|Hz|mm2|mm²|square millimet(?:re|er)s?|seconds?|s)$/i;

const TRUE_WORDS = new Set(['true', 'yes', 'ticked', 'tick', 'selected', 'on', 'confirmed', 'present', 'checked']);
const FALSE_WORDS = new Set(['false', 'no', 'cleared', 'unticked', 'off', 'not confirmed', 'absent']);

/** The value text as the field stores it, or the reason it cannot be. */
export function valueFor(field: AM4FieldDefinition, raw: string, type: AM4CertificateType): {value: IntakeValue} | {issue: string} {
  const text = raw.trim().replace(/^(?:the value\s+)?/i, '');
  if (text.length > MAX_VALUE_LENGTH) return {issue: `The value for ${field.label} is longer than ${MAX_VALUE_LENGTH} characters.`};
  const lower = text.toLowerCase();
  if (field.type === 'boolean' || field.type === 'selection') {
    if (TRUE_WORDS.has(lower)) return {value: true};
    if (FALSE_WORDS.has(lower)) return {value: false};
    return {issue: `${field.label} takes true or false, not "${text}".`};
  }
  if (field.type === 'status') {
    const na = /^(n\/?a|not applicable)$/i.test(text);
    const ok = /^(ok|✓|tick(ed)?|satisfactory|pass(ed)?|yes)$/i.test(text);
    if (type === 'EICR') {
      if (ok) return {value: 'OK'};
      if (na) return {value: 'NA'};
      if (/^(lim|limitation|limited)$/i.test(text)) return {value: 'LIM'};
    } else {
      if (ok) return {value: '✓'};
      if (na) return {value: 'N/A'};
    }
    return {issue: `${field.label} takes ${(field.values ?? []).join(', ')}, not "${text}".`};
  }
  if (/^(n\/?a|not applicable)$/i.test(text)) return {value: 'N/A'};
  if (/^lim$/i.test(text)) return {value: 'LIM'};
  let value = text;
  // A reading with its unit ("0.42 ohms", ">200 megohms") keeps the figure.
  if (/^[<>≥≤]?\s*\d/.test(value)) value = value.replace(UNIT_SUFFIX, '').replace(/\s+/g, '');
  if (field.type === 'number') {
    const n = Number(value);
    if (!Number.isFinite(n)) return {issue: `${field.label} takes a number, not "${text}".`};
    return {value: n};
  }
  if (field.values) {
    const match = field.values.find((v) => v.toLowerCase() === value.toLowerCase());
    if (!match) return {issue: `${field.label} takes ${field.values.join(', ')}, not "${text}".`};
    return {value: match};
  }
  return {value};
}

interface Where {
  board: string | null;
  circuit: string | null;
}

// Spoken notes carry no commas: the next place word or command verb ends a place too.
const NEXT = String.raw`(?:,\s*|\s+(?=(?:circuit|way|set|change|record|enter|put|make|mark|fill|add|create|use|run)\b))`;
const BOARD_PREFIX = new RegExp(String.raw`^(?:on|for|in)\s+(?:board\s+|the\s+board\s+)?([^,]+?)\s*${NEXT}`, 'i');
const CIRCUIT_PREFIX = new RegExp(String.raw`^(?:on\s+|for\s+)?(?:circuit|way)\s+(?:number\s+)?([A-Za-z0-9/.-]+)\s*${NEXT}`, 'i');

function whereOf(sentence: string): {where: Where; rest: string} {
  let rest = sentence;
  let board: string | null = null;
  let circuit: string | null = null;
  for (let pass = 0; pass < 2; pass++) {
    const c = CIRCUIT_PREFIX.exec(rest);
    if (c && circuit === null) {
      circuit = c[1]!;
      rest = rest.slice(c[0].length);
      continue;
    }
    const b = BOARD_PREFIX.exec(rest);
    if (b && board === null) {
      const named = b[1]!.trim();
      const inner = /^(.+?)\s+(?:circuit|way)\s+([A-Za-z0-9/.-]+)$/i.exec(named);
      if (inner) {
        board = inner[1]!;
        circuit = inner[2]!;
      } else board = named;
      rest = rest.slice(b[0].length);
    }
  }
  return {where: {board, circuit}, rest};
}

/** The board a sentence means: the named one (any case), else the active board; null when it cannot be told. */
export function boardFor(context: IntakeContext, named: string | null): {id: string; designation: string} | {issue: string} {
  if (named) {
    const key = named.replace(/\s+/g, '').toLowerCase();
    const matches = context.boards.filter((b) => b.designation.replace(/\s+/g, '').toLowerCase() === key);
    if (matches.length === 1) return {id: matches[0]!.id, designation: matches[0]!.designation};
    if (matches.length > 1) return {issue: `More than one board is called ${named}.`};
    return {issue: `No board called ${named} on this report.`};
  }
  const active = context.boards.find((b) => b.id === context.activeBoardId) ?? (context.boards.length === 1 ? context.boards[0] : undefined);
  if (!active) return {issue: 'Say which board this is for, for example "On DB1, …".'};
  return {id: active.id, designation: active.designation};
}

const circuitKey = (ref: string) =>
  ref
    .trim()
    .toLowerCase()
    .replace(/^0+(?=\d)/, '');

function checkCircuit(context: IntakeContext, boardId: string, circuit: string, creating: boolean): string | null {
  const board = context.boards.find((b) => b.id === boardId);
  const count = (board?.circuits ?? []).filter((c) => circuitKey(c) === circuitKey(circuit)).length;
  if (count > 1) return `More than one circuit ${circuit} is on this board.`;
  if (count === 0 && !creating) return `No circuit ${circuit} on this board.`;
  if (count === 1 && creating) return `Circuit ${circuit} is already on this board.`;
  return null;
}

interface Command {
  kind: 'set' | 'fill_column' | 'field_snippet' | 'add_snippets' | 'add_circuit' | 'observation';
  phrase?: string;
  value?: string;
  snippet?: string | null;
  quantity?: number;
}

const COUNT_WORDS: Readonly<Record<string, number>> = {a: 1, an: 1, one: 1, two: 2, three: 3, four: 4, five: 5, six: 6};

function commandOf(rest: string): Command[] | null {
  let m = /^run (?:this|it) through the observation builder\s*[:,-]?\s*(.+)$/i.exec(rest);
  if (m) return [{kind: 'observation', value: m[1]!}];
  m = /^fill\s+(?:in\s+)?(?:the\s+)?(?:full\s+|whole\s+|entire\s+)?(.+?)\s+column\s+with\s+(.+)$/i.exec(rest);
  if (m) return [{kind: 'fill_column', phrase: m[1]!, value: m[2]!}];
  m = /^(?:fill|complete)\s+(?:in\s+)?(?:the\s+)?(.+?)\s+(?:with|from|using)\s+the\s+(?:available|saved)\s+snippet$/i.exec(rest);
  if (m) return [{kind: 'field_snippet', phrase: m[1]!, snippet: null}];
  m = /^(?:fill|complete)\s+(?:in\s+)?(?:the\s+)?(.+?)\s+(?:with|from|using)\s+the\s+(.+?)\s+snippet$/i.exec(rest);
  if (m) return [{kind: 'field_snippet', phrase: m[1]!, snippet: m[2]!}];
  m = /^use\s+the\s+(?:available|saved)\s+snippet\s+(?:for|on|in)\s+(?:the\s+)?(.+)$/i.exec(rest);
  if (m) return [{kind: 'field_snippet', phrase: m[1]!, snippet: null}];
  m = /^use\s+the\s+(.+?)\s+snippet\s+(?:for|on|in)\s+(?:the\s+)?(.+)$/i.exec(rest);
  if (m) return [{kind: 'field_snippet', phrase: m[2]!, snippet: m[1]!}];
  m = /^add\s+(?:(a|an|the|one|two|three|four|five|six|\d+)\s+)?(.+?)\s+snippets?$/i.exec(rest);
  if (m) {
    const count = m[1] ? (COUNT_WORDS[m[1].toLowerCase()] ?? (Number(m[1]) || 1)) : 1;
    return [{kind: 'add_snippets', snippet: m[2]!, quantity: count}];
  }
  m = /^(?:add|create)\s+(?:a\s+)?(?:new\s+)?(?:circuit|way)(?:\s+(?:number\s+)?([A-Za-z0-9/.-]+))?$/i.exec(rest);
  if (m) return [{kind: 'add_circuit', value: m[1] ?? ''}];
  // "Set X to V", "Mark X as V", "Fill X with V", "Record X as V": every split point is tried, so a field
  // whose name holds the joining word ("line to earth voltage") still reads.
  m = /^(set|change|record|enter|put|make|mark|fill(?:\s+in)?)\s+(.+)$/i.exec(rest);
  if (m) {
    const verb = m[1]!.toLowerCase();
    const body = m[2]!;
    const joins = verb === 'mark' ? [' as '] : verb.startsWith('fill') ? [' with '] : [' to ', ' as ', ' at '];
    const out: Command[] = [];
    for (const join of joins) {
      let at = body.toLowerCase().indexOf(join);
      while (at > 0) {
        out.push({kind: 'set', phrase: body.slice(0, at), value: body.slice(at + join.length)});
        at = body.toLowerCase().indexOf(join, at + 1);
      }
    }
    return out.length ? out : null;
  }
  return null;
}

interface ParseInput {
  text: string;
  type: AM4CertificateType;
  context: IntakeContext;
  /** Where each change says it came from. */
  source?: string;
  /** Text that is not all commands (a printed page): sentences that are no command are passed over silently. */
  commandsOnly?: boolean;
}

/** Reads a note sentence by sentence. */
export function parseCommands({text, type, context, source, commandsOnly = false}: ParseInput): GrammarOutcome {
  const out: GrammarOutcome = {changes: [], actions: [], issues: [], observationNotes: []};
  const others = (['EICR', 'EIC', 'COC'] as const).filter((t) => t !== type);
  for (const original of sentencesOf(text)) {
    const sentence = normaliseSpoken(original);
    const cite = (source ?? original).slice(0, 1000);
    const {where, rest} = whereOf(sentence);
    const candidates = commandOf(rest);
    if (!candidates) {
      if (commandsOnly) continue;
      out.issues.push(`Pilotra did not understand "${original.slice(0, 200)}".`);
      continue;
    }
    const first = candidates[0]!;
    if (first.kind === 'observation') {
      out.observationNotes.push(first.value!);
      continue;
    }
    if (first.kind === 'add_snippets') {
      const board = boardFor(context, where.board);
      if ('issue' in board) {
        out.issues.push(board.issue);
        continue;
      }
      out.actions.push({
        action: 'add_snippets',
        board: board.designation,
        circuit: null,
        row: null,
        newCircuit: null,
        snippets: [{snippet: first.snippet!.slice(0, 200), quantity: Math.min(72, Math.max(1, first.quantity ?? 1))}],
        field: null,
        value: null,
        source: cite,
      });
      continue;
    }
    if (first.kind === 'add_circuit') {
      const circuit = first.value || where.circuit;
      const board = boardFor(context, where.board);
      if ('issue' in board) {
        out.issues.push(board.issue);
        continue;
      }
      if (!circuit) {
        out.issues.push('Say the number of the circuit to add, for example "Add circuit 7".');
        continue;
      }
      const problem = checkCircuit(context, board.id, circuit, true);
      if (problem) {
        out.issues.push(problem);
        continue;
      }
      out.changes.push({field: 'circuit.create', value: true, board: board.designation, circuit, source: cite});
      continue;
    }
    // Field commands: the first reading whose field phrase names a field wins.
    let resolved: {field: AM4FieldDefinition; command: Command} | null = null;
    let ambiguous: AM4FieldDefinition[] | null = null;
    for (const command of candidates) {
      const found = fieldsForPhrase(type, command.phrase!, where.circuit !== null);
      if (found.length === 1) {
        resolved = {field: found[0]!, command};
        break;
      }
      if (found.length > 1 && !ambiguous) ambiguous = found;
    }
    if (!resolved) {
      const phrase = first.phrase!.trim();
      if (ambiguous) out.issues.push(`"${phrase}" could mean ${ambiguous.map((f) => f.label).join(' or ')}; say which.`);
      else if (others.some((t) => candidates.some((c) => fieldsForPhrase(t, c.phrase!, where.circuit !== null).length > 0))) out.issues.push(notOnType(type));
      else out.issues.push(`Pilotra found no field called "${phrase.slice(0, 200)}".`);
      continue;
    }
    const {field, command} = resolved;
    const onRow = field.target === 'circuit' || field.target === 'test';
    let boardName: string | null = null;
    let circuitName: string | null = null;
    if (onRow || field.target === 'board' || where.board) {
      const board = boardFor(context, where.board);
      if ('issue' in board) {
        out.issues.push(board.issue);
        continue;
      }
      boardName = board.designation;
      if (onRow && command.kind === 'set') {
        if (!where.circuit) {
          out.issues.push(`Say which circuit ${field.label} is for, for example "circuit 3".`);
          continue;
        }
        const problem = checkCircuit(context, board.id, where.circuit, false);
        if (problem) {
          out.issues.push(problem);
          continue;
        }
        circuitName = where.circuit;
      }
    }
    if (command.kind === 'field_snippet') {
      out.actions.push({
        action: 'apply_field_snippet',
        board: boardName,
        circuit: circuitName,
        row: null,
        newCircuit: null,
        field: field.key,
        value: command.snippet ? command.snippet.slice(0, 200) : null,
        source: cite,
      });
      continue;
    }
    const parsed = valueFor(field, command.value!, type);
    if ('issue' in parsed) {
      out.issues.push(parsed.issue);
      continue;
    }
    if (command.kind === 'fill_column') {
      if (!onRow) {
        out.issues.push(`${field.label} is not a column of the circuit schedule.`);
        continue;
      }
      out.actions.push({
        action: 'fill_column',
        board: boardName,
        circuit: null,
        row: null,
        newCircuit: null,
        field: field.key,
        value: parsed.value,
        source: cite,
      });
      continue;
    }
    out.changes.push({field: field.key, value: parsed.value, board: boardName, circuit: circuitName, source: cite});
  }
  return out;
}
