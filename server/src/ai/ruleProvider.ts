import {setImmediate as yieldToLoop} from 'node:timers/promises';
import {z} from 'zod';
import rawTable from './observationRules.json' with {type: 'json'};
import {answerableItems, BUILDER_CODES, finishLine, manualLine, type BuilderLine, type ObservationProvider} from './builderLines.ts';

// The built-in observation coder: a rule table, shipped as data, matched by
// whole words. It never guesses: a note no row matches comes back as N/A for
// the inspector to code. The same notes always give the same answer.

const ruleSchema = z.object({
  match: z.array(z.array(z.string().min(1)).min(1)).min(1),
  unless: z.array(z.string().min(1)).optional(),
  code: z.enum(BUILDER_CODES),
  itemId: z.string().min(1),
  regulation: z.string().min(1).optional(),
});
const tableSchema = z.object({
  synonyms: z.record(z.string(), z.array(z.string().min(1))),
  rules: z.array(ruleSchema),
  rooms: z.array(z.object({words: z.array(z.string().min(1)).min(1), name: z.string().min(1), numbered: z.boolean().optional()})),
});

export type ObservationRule = z.infer<typeof ruleSchema>;
export type RuleTable = z.infer<typeof tableSchema>;

/** Lower case, hyphens and punctuation as spaces, padded so every whole word is " word ". */
function wordsOf(text: string): string {
  return ` ${text
    .toLowerCase()
    .replace(/[^\p{L}\p{N}]+/gu, ' ')
    .trim()} `;
}

interface CompiledRule {
  rule: ObservationRule;
  /** Alternatives; each a list of groups; each group a list of padded phrases, one of which must occur. */
  alternatives: string[][][];
  unless: string[];
}

export interface CompiledTable {
  rules: CompiledRule[];
  rooms: {phrases: string[]; name: string; numbered: boolean}[];
}

export function compileRuleTable(raw: unknown): CompiledTable {
  const table = tableSchema.parse(raw);
  const items = answerableItems();
  const expand = (term: string): string[] => {
    const synonyms = table.synonyms[term.toLowerCase()];
    return (synonyms ?? [term]).map(wordsOf);
  };
  const rules = table.rules.map((rule, index) => {
    if (rule.itemId !== 'manual' && !items.has(rule.itemId)) {
      throw new Error(`Observation rule ${index + 1} names "${rule.itemId}", which is not an answerable schedule item.`);
    }
    return {
      rule,
      alternatives: rule.match.map((groups) => groups.map((group) => group.split('|').flatMap(expand))),
      unless: (rule.unless ?? []).flatMap(expand),
    };
  });
  const rooms = table.rooms.map((room) => ({phrases: room.words.flatMap(expand), name: room.name, numbered: room.numbered === true}));
  return {rules, rooms};
}

export function matchRule(table: CompiledTable, note: string): ObservationRule | undefined {
  const words = wordsOf(note);
  const has = (phrase: string) => words.includes(phrase);
  return table.rules.find(({alternatives, unless}) => !unless.some(has) && alternatives.some((groups) => groups.every((group) => group.some(has))))?.rule;
}

/** The first room named in the note, in the note's order ("bedroom 2" keeps its number). */
export function locationOf(table: CompiledTable, note: string): string | undefined {
  const words = wordsOf(note);
  let best: {at: number; name: string} | undefined;
  for (const room of table.rooms) {
    for (const phrase of room.phrases) {
      const at = words.indexOf(phrase);
      if (at < 0 || (best && best.at <= at)) continue;
      const number = room.numbered ? /^(\d{1,3}) /.exec(words.slice(at + phrase.length))?.[1] : undefined;
      best = {at, name: number ? `${room.name} ${number}` : room.name};
    }
  }
  return best?.name;
}

/** The note as a comment: single spaces, a capital first letter, no trailing full stop. */
export function tidyNote(note: string): string {
  const text = note
    .replace(/\s+/g, ' ')
    .trim()
    .replace(/[.\s]+$/, '');
  return text.charAt(0).toUpperCase() + text.slice(1);
}

export function codeNote(table: CompiledTable, note: string): BuilderLine {
  const rule = matchRule(table, note);
  if (!rule) return manualLine(note);
  const regulation = rule.regulation ?? answerableItems().get(rule.itemId)?.regulation;
  const comment = regulation ? `${tidyNote(note)} (Regulation ${regulation})` : tidyNote(note);
  return finishLine({comment, code: rule.code, linkedItemRef: rule.itemId, location: locationOf(table, note)}, note);
}

/** How many lines are made between yields, so a long request streams instead of arriving whole. */
const LINES_PER_TURN = 8;

export function createRuleProvider(table: CompiledTable = compileRuleTable(rawTable)): ObservationProvider {
  return {
    name: 'rules',
    async *observe(lines, signal) {
      for (let i = 0; i < lines.length; i++) {
        if (signal.aborted) return;
        if (i > 0 && i % LINES_PER_TURN === 0) await yieldToLoop();
        yield codeNote(table, lines[i]!);
      }
    },
  };
}
