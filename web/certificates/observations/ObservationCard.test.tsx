import '../../ui/test-setup.ts';
import {fireEvent, render, screen, waitFor} from '@testing-library/react';
import {describe, expect, it, vi} from 'vitest';
import {ObservationCard, type ObservationCardProps} from './ObservationCard.tsx';
import {ObservationGroupedList, ObservationMotion, RemedialActionsSummary, useSingleOpenMenu} from './ObservationList.tsx';
import type {ListedObservation, ObservationView} from './observationListRules.ts';

function Cards({observations, extra = {}}: {observations: ObservationCardProps['observation'][]; extra?: Partial<ObservationCardProps>}) {
  const menu = useSingleOpenMenu();
  return (
    <>
      {observations.map((o) => (
        <ObservationCard
          key={o.id}
          observation={o}
          isTemporarilyHighlighted={false}
          isSelected={false}
          isLocked={false}
          actionMenu={menu}
          onToggleSelect={vi.fn()}
          onEdit={vi.fn()}
          onDelete={vi.fn()}
          {...extra}
        />
      ))}
    </>
  );
}

describe('ObservationCard', () => {
  it.each([
    ['a photo sync issue, even while other photos are still local', ['local:a', '/api/p.jpg'], true, 'Observation has a photo sync issue'],
    ['a local photo', ['local:a'], false, 'Observation photo upload in progress'],
    ['uploaded photos', ['/api/p.jpg'], false, 'Observation has photos'],
  ])('marks %s', (_name, photos, needsAttention, tooltip) => {
    render(<Cards observations={[{id: 'o1', itemNo: '1', code: 'C2', observationText: 'x', photos}]} extra={{needsAttention}} />);
    expect(screen.getByTitle(tooltip)).toBeInTheDocument();
    expect(screen.queryByTestId('photo-attention') !== null).toBe(needsAttention);
  });

  it('shows "N/A" for a blank code, the reference, the original note on request, and no text placeholder', () => {
    render(<Cards observations={[{id: 'o1', itemNo: '3', code: ' ', observationText: '', linkedItemRef: 'manual', sourceText: 'loose lid in loft'}]} />);
    expect(screen.getByText('#3').closest('[data-code]')).toHaveAttribute('data-code', 'N/A');
    expect(screen.getByText('Ref: manual')).toBeInTheDocument();
    expect(screen.getByText('No description provided')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', {name: 'Show original note'}));
    expect(screen.getByText('“loose lid in loft”')).toBeInTheDocument();
    expect(screen.getByRole('button', {name: 'Hide original note'})).toBeInTheDocument();
  });

  it('keeps one actions menu open at a time and offers the linked Minor Works certificate for remedial codes', async () => {
    const onViewLinkedMW = vi.fn();
    render(
      <Cards
        observations={[
          {id: 'a', itemNo: '1', code: 'C2', observationText: 'x'},
          {id: 'b', itemNo: '2', code: 'C3', observationText: 'y'},
        ]}
        extra={{linkedMwId: 'mw1', linkedMwSerial: null, onViewLinkedMW}}
      />,
    );
    fireEvent.click(screen.getByRole('button', {name: 'Actions for observation 1'}));
    expect(await screen.findAllByRole('menu')).toHaveLength(1);
    fireEvent.click(screen.getByRole('button', {name: 'Actions for observation 2'}));
    expect(await screen.findAllByRole('menu')).toHaveLength(1);
    fireEvent.click(screen.getByRole('menuitem', {name: 'Linked: MW Cert'}));
    expect(onViewLinkedMW).toHaveBeenCalledWith('mw1');
  });
});

describe('RemedialActionsSummary', () => {
  it('counts the listed item numbers and gives the outcome once something is recorded', () => {
    render(<RemedialActionsSummary summary={{urgentRemedialActionItems: '1, 4, ', remedialActionRequired: true}} observationCount={1} />);
    expect(screen.getByText('1 observation recorded')).toBeInTheDocument();
    expect(document.querySelector('[data-summary-code="C2"]')).toHaveTextContent('2 items');
    expect(document.querySelector('[data-summary-code="C1"]')).toHaveTextContent('None identified');
    expect(document.querySelector('[data-summary-code="FI"]')).toHaveTextContent('None required');
    expect(screen.getByText('Action Required')).toBeInTheDocument();
  });
});

describe('ObservationMotion and ObservationGroupedList', () => {
  it('opens a new card on the next frame and closes a leaving one, through the state the style sheet moves', async () => {
    const {rerender, container} = render(<ObservationMotion animateOnMount>card</ObservationMotion>);
    const motion = container.querySelector('.observation-motion')!;
    expect(motion.getAttribute('data-open')).toBe('false');
    await waitFor(() => expect(motion.getAttribute('data-open')).toBe('true'));
    rerender(
      <ObservationMotion animateOnMount isExiting>
        card
      </ObservationMotion>,
    );
    expect(motion.getAttribute('data-open')).toBe('false');
  });

  it('names each row on a location rail only while grouped by location', () => {
    const observations: ListedObservation[] = [
      {id: 'a', code: 'C2', locationReference: ' Kitchen ', itemNo: '1'},
      {id: 'b', code: 'C3', locationReference: '', itemNo: '2'},
    ];
    const list = (groupBy: ObservationView['groupBy']) => (
      <ObservationGroupedList observations={observations} view={{groupBy, animate: false}}>
        {(o) => <span>{o.id}</span>}
      </ObservationGroupedList>
    );
    const {rerender} = render(list(null));
    const ul = screen.getByTestId('observation-list');
    expect(ul.getAttribute('data-location-grouped')).toBe('false');
    expect(ul.querySelectorAll('.observation-location-rail')).toHaveLength(0);
    rerender(list('location'));
    expect(ul.getAttribute('data-location-grouped')).toBe('true');
    expect([...ul.querySelectorAll('.observation-location-rail .observation-location-name')].map((n) => n.textContent)).toEqual(['Kitchen', 'No location']);
    rerender(list('severity'));
    expect(ul.getAttribute('data-location-grouped')).toBe('false');
    expect(ul.querySelectorAll('.observation-location-rail')).toHaveLength(0);
  });
});
