// Spoken forms as a recogniser writes them ("zero point one four",
// "D B one") turned into the figures and board names a typed note would hold.

const UNITS: Readonly<Record<string, number>> = {
  zero: 0,
  oh: 0,
  nought: 0,
  one: 1,
  two: 2,
  three: 3,
  four: 4,
  five: 5,
  six: 6,
  seven: 7,
  eight: 8,
  nine: 9,
};
const TEENS: Readonly<Record<string, number>> = {
  ten: 10,
  eleven: 11,
  twelve: 12,
  thirteen: 13,
  fourteen: 14,
  fifteen: 15,
  sixteen: 16,
  seventeen: 17,
  eighteen: 18,
  nineteen: 19,
};
const TENS: Readonly<Record<string, number>> = {twenty: 20, thirty: 30, forty: 40, fifty: 50, sixty: 60, seventy: 70, eighty: 80, ninety: 90};

const isNumberWord = (word: string) => word in UNITS || word in TEENS || word in TENS || word === 'hundred';

/** A run of number words as one whole number ("twenty three", "one hundred"); null when the run is not one. */
function wholeNumber(words: readonly string[]): number | null {
  let total = 0;
  let current = 0;
  let last: 'unit' | 'teen' | 'tens' | 'hundred' | null = null;
  for (const word of words) {
    if (word in UNITS) {
      if (last === 'unit' || last === 'teen') return null;
      current += UNITS[word]!;
      last = 'unit';
    } else if (word in TEENS) {
      if (last && last !== 'hundred') return null;
      current += TEENS[word]!;
      last = 'teen';
    } else if (word in TENS) {
      if (last && last !== 'hundred') return null;
      current += TENS[word]!;
      last = 'tens';
    } else if (word === 'hundred') {
      if (last !== 'unit') return null;
      total += current * 100;
      current = 0;
      last = 'hundred';
    } else return null;
  }
  return total + current;
}

/** Digits in place of spoken numbers, "point" read as a decimal point after a number. */
export function spokenNumbersToDigits(text: string): string {
  // Punctuation after a word ("one,") is its own token, so the word still reads as a number.
  const tokens = text.split(/(\s+|[,;:!?]|\.(?!\d))/).filter((t) => t !== '');
  const out: string[] = [];
  let i = 0;
  while (i < tokens.length) {
    const word = tokens[i]!.toLowerCase();
    if (!isNumberWord(word)) {
      out.push(tokens[i]!);
      i++;
      continue;
    }
    // Collect a run of number words (and "point" with digit words after it).
    const whole: string[] = [];
    let j = i;
    while (j < tokens.length) {
      const w = tokens[j]!.toLowerCase();
      if (/^\s+$/.test(tokens[j]!)) {
        j++;
        continue;
      }
      if (w === 'and' && whole.length && isNumberWord(tokens[j + 2]?.toLowerCase() ?? '')) {
        j++;
        continue;
      }
      if (!isNumberWord(w)) break;
      whole.push(w);
      j++;
    }
    let end = j;
    let fraction = '';
    if (tokens[j]?.toLowerCase() === 'point') {
      let k = j + 1;
      const digits: string[] = [];
      while (k < tokens.length) {
        const w = tokens[k]!.toLowerCase();
        if (/^\s+$/.test(tokens[k]!)) {
          k++;
          continue;
        }
        if (!(w in UNITS)) break;
        digits.push(String(UNITS[w]));
        k++;
      }
      if (digits.length) {
        fraction = `.${digits.join('')}`;
        end = k;
      }
    }
    const value = wholeNumber(whole);
    if (value === null) {
      // Digit by digit ("one four" as 14 would be a guess): keep the words.
      out.push(tokens[i]!);
      i++;
      continue;
    }
    // Trailing white space inside the run belongs to what follows.
    while (end > i && /^\s+$/.test(tokens[end - 1]!)) end--;
    out.push(`${value}${fraction}`);
    i = end;
  }
  return out.join('');
}

/** Board names spoken letter by letter ("D B 1", "d.b. 2") as one word, "DB1". */
export function joinSpokenBoardNames(text: string): string {
  return text.replace(/\bd\.?\s*b\.?\s*(\d+)\b/gi, (_m, n: string) => `DB${n}`);
}

export function normaliseSpoken(text: string): string {
  return joinSpokenBoardNames(spokenNumbersToDigits(text));
}
