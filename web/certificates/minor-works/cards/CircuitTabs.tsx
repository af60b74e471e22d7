import {PlusIcon, XIcon} from 'lucide-react';
import {Button} from '../../../ui/button.tsx';
import {cn} from '../../../ui/cn.ts';
import {Tooltip, TooltipContent, TooltipTrigger} from '../../../ui/tooltip.tsx';
import type {CircuitCardProps} from './circuitCardProps.ts';
import {MAX_MINOR_WORKS_CIRCUITS} from './minorWorksCircuitOps.ts';

export interface CircuitTabsProps {
  count: number;
  activeCircuitIdx: number;
  setActiveCircuitIdx: (index: number) => void;
  onAddCircuit: () => void;
  onRemoveCircuit: (index: number) => void;
  isContentLocked: boolean;
}

export const tabsOf = (p: CircuitCardProps): CircuitTabsProps => ({
  count: p.circuits.length,
  activeCircuitIdx: p.activeCircuitIdx,
  setActiveCircuitIdx: p.setActiveCircuitIdx,
  onAddCircuit: p.onAddCircuit,
  onRemoveCircuit: p.onRemoveCircuit,
  isContentLocked: p.isContentLocked,
});

/** One tab per circuit; both circuit cards show the same row, so they always show the same circuit. */
export function CircuitTabs({count, activeCircuitIdx, setActiveCircuitIdx, onAddCircuit, onRemoveCircuit, isContentLocked}: CircuitTabsProps) {
  return (
    <div className="flex flex-wrap items-center gap-2" role="group" aria-label="Circuits">
      {Array.from({length: count}, (_, index) => {
        const active = index === activeCircuitIdx;
        const number = index + 1;
        return (
          <span key={index} className="inline-flex">
            <Button
              type="button"
              size="sm"
              variant={active ? 'default' : 'outline'}
              aria-pressed={active}
              className={cn(index > 0 && 'rounded-r-none')}
              onClick={() => setActiveCircuitIdx(index)}
            >
              Circuit {number}
            </Button>
            {index > 0 ? (
              <Tooltip delayDuration={300}>
                <TooltipTrigger asChild>
                  <Button
                    type="button"
                    size="sm"
                    variant={active ? 'default' : 'outline'}
                    aria-label={`Remove Circuit ${number}`}
                    disabled={isContentLocked}
                    className="rounded-l-none border-l px-2 hover:bg-destructive hover:text-white"
                    onClick={() => onRemoveCircuit(index)}
                  >
                    <XIcon className="size-3.5" aria-hidden />
                  </Button>
                </TooltipTrigger>
                <TooltipContent side="top">Remove Circuit {number}</TooltipContent>
              </Tooltip>
            ) : null}
          </span>
        );
      })}
      {count < MAX_MINOR_WORKS_CIRCUITS ? (
        <Button type="button" size="sm" variant="outline" disabled={isContentLocked} onClick={onAddCircuit} className="gap-1">
          <PlusIcon className="size-3.5" aria-hidden />
          Add Circuit
        </Button>
      ) : null}
    </div>
  );
}
