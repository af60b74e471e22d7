import './test-setup.ts';
import {render, screen} from '@testing-library/react';
import {describe, expect, it} from 'vitest';
import {Badge} from './badge.tsx';
import {Card, CardAction, CardDescription, CardHeader, CardTitle} from './card.tsx';
import {Progress} from './progress.tsx';
import {Table, TableBody, TableCell, TableRow} from './table.tsx';

describe('display components', () => {
  it('lays a card header out in two columns only when it holds an action', () => {
    render(
      <Card>
        <CardHeader data-testid="header">
          <CardTitle>Company</CardTitle>
          <CardDescription>Details</CardDescription>
          <CardAction>Edit</CardAction>
        </CardHeader>
      </Card>,
    );
    // The column rule is keyed on the action's slot, so the slot names are the contract.
    expect(screen.getByTestId('header').className).toContain('has-data-[slot=card-action]:grid-cols-[1fr_auto]');
    expect(screen.getByText('Edit')).toHaveAttribute('data-slot', 'card-action');
  });

  it.each([
    {value: 30, transform: 'translateX(-70%)'},
    {value: undefined, transform: 'translateX(-100%)'},
    {value: 100, transform: 'translateX(-0%)'},
  ])('moves the progress indicator for value $value', ({value, transform}) => {
    render(<Progress value={value} />);
    const indicator = document.querySelector('[data-slot="progress-indicator"]') as HTMLElement;
    expect(indicator.style.transform).toBe(transform);
  });

  it('applies a table className to the scrolling container and the table', () => {
    render(
      <Table className="max-h-64">
        <TableBody>
          <TableRow>
            <TableCell>1</TableCell>
          </TableRow>
        </TableBody>
      </Table>,
    );
    expect(document.querySelector('[data-slot="table-container"]')?.className).toContain('max-h-64');
    expect(document.querySelector('[data-slot="table"]')?.className).toContain('max-h-64');
  });

  it('keeps the link element of a badge with asChild and merges variant classes', () => {
    render(
      <Badge asChild variant="outline" className="px-3">
        <a href="/labels">Labels</a>
      </Badge>,
    );
    const link = screen.getByRole('link', {name: 'Labels'});
    expect(link).toHaveAttribute('data-slot', 'badge');
    expect(link.className).toContain('text-foreground');
    expect(link.className).toContain('px-3');
    expect(link.className).not.toMatch(/\bpx-2\b/);
  });
});
