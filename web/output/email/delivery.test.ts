import {describe, expect, it} from 'vitest';
import {
  aggregateDeliveryStatus,
  attemptNeedsAttention,
  describeEmailDispatch,
  invalidRecipients,
  isValidRecipientList,
  parseRecipients,
  splitRecipientInput,
} from './delivery.ts';

const attempt = (...statuses: string[]) => ({recipients: statuses.map((status) => ({status}))});

describe('recipient rules', () => {
  it('splits at runs of commas, semicolons and spaces; the dialog keeps case and duplicates, the list does not', () => {
    const typed = 'Client@Example.com; client@example.com,, other@example.com';
    expect(splitRecipientInput(typed)).toEqual(['Client@Example.com', 'client@example.com', 'other@example.com']);
    expect(parseRecipients(typed)).toEqual(['client@example.com', 'other@example.com']);
    expect(parseRecipients(' ,; \n ')).toEqual([]);
  });

  it.each([
    ['one address', ['a@b.co'], true],
    ['50 addresses', Array.from({length: 50}, (_, i) => `r${i}@example.com`), true],
    ['51 addresses', Array.from({length: 51}, (_, i) => `r${i}@example.com`), false],
    ['none', [], false],
    ['320 characters', [`${'a'.repeat(308)}@example.com`], true],
    ['321 characters', [`${'a'.repeat(309)}@example.com`], false],
    ['no dot after the at sign', ['a@localhost'], false],
    ['two at signs', ['a@b@c.com'], false],
    ['nothing before the at sign', ['@example.com'], false],
  ])('%s', (_name, list, valid) => {
    expect(isValidRecipientList(list)).toBe(valid);
  });

  it('lists the pieces that fail the pattern', () => {
    expect(invalidRecipients(['ok@example.com', 'nope', 'x@y'])).toEqual(['nope', 'x@y']);
  });
});

describe('aggregateDeliveryStatus and attemptNeedsAttention', () => {
  it.each([
    [[], 'unknown', false],
    [['delivered', 'delivered'], 'delivered', false],
    [['delivered', 'failed'], 'partial', true],
    [['queued', 'failed', 'complained'], 'complained', true],
    [['delayed', 'failed'], 'failed', true],
    [['delayed', 'unknown'], 'unknown', true],
    [['queued', 'delayed'], 'delayed', false],
    [['queued', 'sending'], 'sending', false],
    [['queued'], 'queued', false],
    [['bogus'], 'unknown', false],
  ])('%j gives %s', (statuses, status, attention) => {
    expect(aggregateDeliveryStatus(attempt(...statuses))).toBe(status);
    expect(attemptNeedsAttention(attempt(...statuses))).toBe(attention);
  });
});

describe('describeEmailDispatch', () => {
  it.each([
    ['queued', ['a@b.co'], 'Failed', 'Couldn’t reach a@b.co.'],
    ['partial', ['a@b.co', 'c@d.co'], 'Failed', 'Couldn’t reach 2 recipients. See email history.'],
    ['failed', [], 'Failed', 'Check the recipient details in email history.'],
    ['queued', [], 'Pending', 'Awaiting delivery confirmation.'],
    ['sending', [], 'Pending', 'Awaiting delivery confirmation.'],
    ['delivered', [], 'Sent', 'The receiving mail server accepted the email.'],
    ['delayed', [], 'Pending', 'Delivery is delayed. We’ll retry automatically.'],
    ['partial', [], 'Pending', 'Delivery confirmed for some recipients. See email history.'],
    ['complained', [], 'Pending', 'Spam complaint reported. Check email history.'],
    ['unknown', [], 'Pending', 'Delivery is unconfirmed. Check email history before resending.'],
  ])('%s with %j', (status, failed, shown, detail) => {
    expect(describeEmailDispatch(status, failed)).toEqual({status: shown, detail});
  });
});
