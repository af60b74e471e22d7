import '../../ui/test-setup.ts';
import {fireEvent, render, screen, waitFor, within} from '@testing-library/react';
import {describe, expect, it, vi} from 'vitest';
import type {ObservationTemplate} from '../../domain/snippetCatalogue.ts';

vi.mock('../../auth/AuthProvider.tsx', () => ({useAuth: () => ({user: {id: 'u1', companyId: 'co1'}})}));
const sync = vi.hoisted(() => ({answer: 'complete', online: true}));
vi.mock('../../sync/useSyncQuery.ts', () => ({useSyncQuery: () => [[], {type: sync.answer}], LIST_QUERY_OPTIONS: {}}));
vi.mock('../../platform/networkState.ts', () => ({useIsOnline: () => sync.online}));
const {ObservationLibraryDialog, ObservationLibraryList} = await import('./ObservationLibraryDialog.tsx');

const templates: ObservationTemplate[] = Array.from({length: 200}, (_, i) => ({
  snippetId: `s${i}`,
  title: `Template ${i}`,
  sourceKey: `k${i}`,
  sourceOrder: i + 1,
  sectionCode: '4',
  sectionTitle: 'Distribution equipment',
  observationText: i % 2 === 0 ? `Socket outlet ${i} damaged` : `Lighting point ${i} loose`,
  regulationReferences: i === 0 ? ['411.3.3', '643.3'] : [],
  code: (['C1', 'C2', 'C3', 'FI', 'N/A'] as const)[i % 5]!,
  keywords: [],
}));

const count = () => screen.getByTestId('library-count').textContent;
// Role queries walk the accessibility tree of every element; 200 results make them slow.
const results = () => [...document.querySelectorAll<HTMLElement>('[data-template]')];
const showMore = () => screen.queryByText('Show more observations');

describe('observation library paging', () => {
  it('shows 80 at a time, all 200 after two "Show more", and the first 80 again for a new query or filter', async () => {
    const onSelect = vi.fn();
    render(<ObservationLibraryList templates={templates} onSelect={onSelect} />);
    expect(count()).toBe('Showing 80 of 200 observations');
    expect(results()).toHaveLength(80);
    fireEvent.click(showMore()!);
    expect(count()).toBe('Showing 160 of 200 observations');
    fireEvent.click(showMore()!);
    expect(count()).toBe('200 observations');
    expect(showMore()).toBeNull();

    fireEvent.change(screen.getByPlaceholderText('Search observations, sections or regulations...'), {target: {value: 's'}});
    await waitFor(() => expect(results()).toHaveLength(80));
    fireEvent.change(screen.getByPlaceholderText('Search observations, sections or regulations...'), {target: {value: 'lighting'}});
    await waitFor(() => expect(count()).toBe('Showing 80 of 100 observations'));

    const c2 = within(screen.getByRole('group', {name: 'Filter by classification'})).getByText('C2');
    fireEvent.click(c2);
    await waitFor(() => expect(count()).toBe('20 observations'));
    expect(c2).toHaveAttribute('aria-pressed', 'true');
    fireEvent.click(results()[0]!);
    expect(onSelect).toHaveBeenCalledWith(expect.objectContaining({code: 'C2', observationText: 'Lighting point 1 loose'}));
  });

  it('says whether nothing matched or the library was never downloaded', () => {
    const {unmount} = render(<ObservationLibraryList templates={[]} onSelect={vi.fn()} />);
    expect(screen.getByText('Observation library unavailable')).toBeInTheDocument();
    unmount();
    render(<ObservationLibraryList templates={templates.slice(0, 1)} onSelect={vi.fn()} />);
    expect(count()).toBe('1 observation');
    expect(screen.getByText('Regulations: 411.3.3, 643.3')).toBeInTheDocument();
    fireEvent.change(screen.getByPlaceholderText('Search observations, sections or regulations...'), {target: {value: 'zzzz'}});
    expect(screen.getByText('No matching observations')).toBeInTheDocument();
  });

  it.each([
    ['the server answered with no templates', 'complete', true, 'No observation templates'],
    ['an earlier connection confirmed none, now offline', 'cached', false, 'No observation templates'],
    ['the answer is still on its way', 'unknown', true, 'Loading observation library…'],
    ['offline and never downloaded', 'unknown', false, 'Observation library unavailable'],
    ['the server refused the query', 'error', true, 'Observation library unavailable'],
  ])('with no templates, when %s, it says so', (_, answer, online, text) => {
    sync.answer = answer;
    sync.online = online;
    render(<ObservationLibraryDialog open onOpenChange={vi.fn()} onSelect={vi.fn()} />);
    expect(screen.getByText(text)).toBeInTheDocument();
    expect(screen.queryByText(/Connect once/) !== null).toBe(text === 'Observation library unavailable');
  });
});
