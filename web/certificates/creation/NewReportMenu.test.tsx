import '../../ui/test-setup.ts';
import {act, render, screen, waitFor} from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {describe, expect, it, vi} from 'vitest';
import {NavigationProvider} from '../../platform/router.tsx';
import {NewReportMenu, type NewReportMenuProps} from './NewReportMenu.tsx';

function setup(extra: Partial<NewReportMenuProps> = {}) {
  const navigate = vi.fn();
  const props = {
    onNewEicr: vi.fn(),
    onNewMinorWorks: vi.fn(),
    onNewSolarArrayTest: vi.fn(),
    onStartFromTemplate: vi.fn(),
    minorWorksEnabled: true,
    solarArrayTestEnabled: false,
    emergencyLightTestEnabled: true,
    ...extra,
  };
  render(
    <NavigationProvider navigate={navigate}>
      <NewReportMenu layoutGroupId="dashboard" {...props} />
    </NavigationProvider>,
  );
  return {props, navigate, button: screen.getByRole('button', {name: 'Create new report'})};
}

const menu = () => document.getElementById('dashboard-new-report-menu');

describe('NewReportMenu', {timeout: 30_000}, () => {
  it('runs an enabled type and closes; keeps the menu open for a type still to come and still tells the caller', async () => {
    const {props, button} = setup();
    await userEvent.click(button);
    expect(screen.getByText('Choose a certificate category')).toBeInTheDocument();
    await userEvent.click(screen.getByRole('menuitem', {name: /Solar PV/}));
    const solar = screen.getByRole('menuitem', {name: /Solar Array Test/});
    expect(solar).toHaveAttribute('aria-disabled', 'true');
    expect(solar).toHaveTextContent('Coming soon');
    await userEvent.click(solar);
    expect(props.onNewSolarArrayTest).toHaveBeenCalledTimes(1);
    expect(menu()).toBeInTheDocument();

    await userEvent.click(screen.getByRole('menuitem', {name: /Back to categories/}));
    await userEvent.click(screen.getByRole('menuitem', {name: /Electrical/}));
    await userEvent.click(screen.getByRole('menuitem', {name: /Minor Works/}));
    expect(props.onNewMinorWorks).toHaveBeenCalledTimes(1);
    await waitFor(() => expect(menu()).not.toBeInTheDocument());
  });

  it('enters a category with ArrowRight, counts its reports and returns with ArrowLeft', async () => {
    const {button} = setup();
    await userEvent.click(button);
    const lighting = screen.getByRole('menuitem', {name: /Emergency lighting/});
    act(() => lighting.focus());
    await userEvent.keyboard('{ArrowRight}');
    expect(screen.getByText('3 reports')).toBeInTheDocument();
    await userEvent.keyboard('{ArrowLeft}');
    expect(screen.getByText('Choose a certificate category')).toBeInTheDocument();
    act(() => screen.getByRole('menuitem', {name: /Fire alarm/}).focus());
    await userEvent.keyboard('{ArrowRight}');
    expect(screen.getByText('1 report')).toBeInTheDocument();
  });

  it('opens the logbooks page itself and starts from a template through the caller', async () => {
    const {props, navigate, button} = setup();
    await userEvent.click(button);
    await userEvent.click(screen.getByRole('menuitem', {name: /Emergency lighting/}));
    await userEvent.click(screen.getByRole('menuitem', {name: /Emergency Lighting Logbook/}));
    expect(navigate).toHaveBeenCalledWith('/emergency-lighting/logbooks');
    await waitFor(() => expect(menu()).not.toBeInTheDocument());
    await new Promise((resolve) => setTimeout(resolve, 250));
    await userEvent.click(button);
    await userEvent.click(screen.getByRole('menuitem', {name: /Start from Template/}));
    expect(props.onStartFromTemplate).toHaveBeenCalledTimes(1);
  });

  it('shows the categories again after a close of more than 200 ms, the same category within it', async () => {
    // The 200 ms reset runs only when the test says the time has passed, so a
    // loaded machine cannot stretch "within 200 ms"; other timers stay real.
    const realSetTimeout = globalThis.setTimeout;
    const realClearTimeout = globalThis.clearTimeout;
    const held = new Map<number, () => void>();
    let nextId = 1_000_000;
    const setSpy = vi.spyOn(globalThis, 'setTimeout').mockImplementation(((fn: () => void, ms?: number, ...rest: unknown[]) => {
      if (ms !== 200) return realSetTimeout(fn, ms, ...rest);
      held.set(++nextId, fn);
      return nextId;
    }) as unknown as typeof setTimeout);
    const clearSpy = vi.spyOn(globalThis, 'clearTimeout').mockImplementation(((id?: number) => {
      if (id !== undefined && held.delete(id)) return;
      realClearTimeout(id);
    }) as typeof clearTimeout);
    const elapse = () =>
      act(() => {
        const due = [...held.values()];
        held.clear();
        due.forEach((fn) => fn());
      });
    try {
      const {button} = setup();
      await userEvent.click(button);
      await userEvent.click(screen.getByRole('menuitem', {name: /Fire alarm/}));
      await userEvent.keyboard('{Escape}');
      await waitFor(() => expect(menu()).not.toBeInTheDocument());
      await userEvent.click(button);
      expect(screen.getByText('1 report')).toBeInTheDocument();
      await userEvent.keyboard('{Escape}');
      await waitFor(() => expect(menu()).not.toBeInTheDocument());
      elapse();
      await userEvent.click(button);
      expect(screen.getByText('Choose a certificate category')).toBeInTheDocument();
    } finally {
      setSpy.mockRestore();
      clearSpy.mockRestore();
    }
  });
});
