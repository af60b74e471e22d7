import {describe, expect, it} from 'vitest';
import {appendOlderPage, buildReinspectionEmailDraft, mergeFirstPage, RequestIdMemo, type EmailAttempt, type HistoryPage} from './emailClient.ts';

describe('RequestIdMemo', () => {
  it('keeps the id while the tuple is unchanged and makes a new one on any edit', () => {
    let n = 0;
    const memo = new RequestIdMemo(() => `id-${++n}`);
    const first = memo.idFor('r1', ['a@b.co'], 'Subject', 'Message');
    expect(memo.idFor('r1', ['a@b.co'], ' Subject ', 'Message\n')).toBe(first);
    const edited = memo.idFor('r1', ['a@b.co'], 'Subject', 'Edited message');
    expect(edited).not.toBe(first);
    expect(memo.idFor('r1', ['a@b.co', 'c@d.co'], 'Subject', 'Edited message')).not.toBe(edited);
    expect(memo.idFor('r2', ['a@b.co', 'c@d.co'], 'Subject', 'Edited message')).toBe('id-4');
  });
});

const entry = (id: string) => ({id}) as EmailAttempt;
const page = (ids: string[], nextCursor: string | null): HistoryPage => ({items: ids.map(entry), nextCursor});

describe('history merge', () => {
  it('shows a re-arrived entry once, at its new position', () => {
    const merged = mergeFirstPage(page(['b', 'a'], null), page(['c', 'a', 'b'], null));
    expect(merged.items.map((i) => i.id)).toEqual(['c', 'a', 'b']);
  });

  it('keeps the older cursor when 25 are shown and a 20-entry first page arrives', () => {
    const ids = Array.from({length: 25}, (_, i) => `e${i}`);
    const shown = appendOlderPage(page(ids.slice(0, 20), 'cursor-1'), page([...ids.slice(19, 25)], 'cursor-2'));
    expect(shown.items).toHaveLength(25);
    const refreshed = mergeFirstPage(shown, page(['new', ...ids.slice(0, 19)], 'cursor-fresh'));
    expect(refreshed.nextCursor).toBe('cursor-2');
    expect(refreshed.items).toHaveLength(26);
    expect(mergeFirstPage(page(['x'], 'old'), page(['y', 'x'], 'fresh')).nextCursor).toBe('fresh');
  });
});

describe('buildReinspectionEmailDraft', () => {
  const today = new Date(2026, 2, 1);
  const draft = (date: string) =>
    buildReinspectionEmailDraft({nextInspectionDate: date, siteAddress: '4 Due St', clientName: 'Acme', reportType: 'EICR', senderName: 'Eve'}, today);
  it.each([
    ['2026-03-01', 'is due today (1 March 2026).'],
    ['2026-03-02', 'is due tomorrow (2 March 2026).'],
    ['2026-03-11', 'is due in 10 days (11 March 2026).'],
    ['2026-02-19', 'is due on 19 February 2026.'],
  ])('%s', (date, ending) => {
    expect(draft(date).message.split('\n')[2]).toBe(`This is a reminder that the next EICR inspection for 4 Due St ${ending}`);
  });

  it('words the subject and the rest of the message', () => {
    const {subject, message} = buildReinspectionEmailDraft({nextInspectionDate: '2026-03-05', reportType: 'EICR'}, today);
    expect(subject).toBe('EICR re-inspection due 5 March 2026 — your property');
    expect(message.split('\n')).toEqual([
      'Hi there,',
      '',
      'This is a reminder that the next EICR inspection for your property is due in 4 days (5 March 2026).',
      '',
      'Please get in touch to arrange a suitable date for the inspection.',
      '',
      'Kind regards,',
      '',
    ]);
  });
});
