import '../ui/test-setup.ts';
import {fireEvent, render, screen} from '@testing-library/react';
import {afterEach, describe, expect, it, vi} from 'vitest';
import {FeedbackPage} from './FeedbackPage.tsx';

const open = (search: string) => {
  window.history.replaceState(null, '', `/feedback${search}`);
  return render(<FeedbackPage />);
};
afterEach(() => vi.unstubAllGlobals());

describe('FeedbackPage', () => {
  it.each(['?rating=2&token=t', '?reportId=r1&token=t', '?reportId=r1&rating=2'])('treats %s as an invalid link and sends nothing', (search) => {
    const fetch = vi.fn();
    vi.stubGlobal('fetch', fetch);
    open(search);
    expect(screen.getByText('Invalid feedback link.')).toBeTruthy();
    expect(screen.queryByRole('button')).toBeNull();
    expect(fetch).not.toHaveBeenCalled();
  });

  it('asks for details, sends the signed link with the comment and thanks the user', async () => {
    const fetch = vi.fn(async () => new Response(JSON.stringify({received: true}), {status: 200}));
    vi.stubGlobal('fetch', fetch);
    open('?reportId=r1&userId=u1&rating=2&token=123.sig');
    expect(screen.getByText('You rated us 2 out of 5 stars. Please let us know how we can improve.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', {name: 'Submit Feedback'}));
    expect(await screen.findByText('Please provide some details about your experience.')).toBeTruthy();
    expect(fetch).not.toHaveBeenCalled();
    fireEvent.change(screen.getByLabelText('Your Feedback'), {target: {value: 'The PDF was slow'}});
    fireEvent.click(screen.getByRole('button', {name: 'Submit Feedback'}));
    expect(await screen.findByText('Thank You!')).toBeTruthy();
    const [, init] = fetch.mock.calls[0] as unknown as [string, RequestInit];
    expect(JSON.parse(String(init.body))).toEqual({reportId: 'r1', userId: 'u1', companyId: null, rating: 2, comment: 'The PDF was slow', token: '123.sig'});
  });

  it.each([
    [
      'a refusal',
      async () => new Response('{"detail":"Invalid feedback link."}', {status: 400}),
      'Sorry, we could not submit your feedback. Please try again later.',
    ],
    ['a network failure', async () => Promise.reject(new TypeError('Failed to fetch')), 'Failed to fetch'],
  ])('shows %s under the field and keeps the comment', async (_name, answer, message) => {
    vi.stubGlobal('fetch', vi.fn(answer));
    open('?reportId=r1&rating=1&token=123.sig');
    fireEvent.change(screen.getByLabelText('Your Feedback'), {target: {value: 'Broken'}});
    fireEvent.click(screen.getByRole('button', {name: 'Submit Feedback'}));
    expect((await screen.findByRole('alert')).textContent).toBe(message);
    expect((screen.getByLabelText('Your Feedback') as HTMLTextAreaElement).value).toBe('Broken');
  });
});
