import {motion, useReducedMotion} from 'motion/react';
import {CheckIcon} from 'lucide-react';
import {cn} from '../../ui/cn.ts';

export interface CertificateStepperProps {
  stepNames: readonly string[];
  currentStep: number;
  onStepClick: (step: number) => void;
  disabled?: boolean;
}

const SPRING = {type: 'spring', stiffness: 360, damping: 34, mass: 0.45} as const;
const EASE = {duration: 0.18, ease: [0.22, 1, 0.36, 1]} as const;

export function CertificateStepper({stepNames, currentStep, onStepClick, disabled = false}: CertificateStepperProps) {
  const reduced = useReducedMotion() ?? false;
  const two = stepNames.length === 2;
  return (
    <nav aria-label="Progress" className="w-full">
      <ol className={cn('flex items-center', two ? 'justify-center gap-10' : 'justify-between')}>
        {stepNames.map((name, index) => {
          const number = index + 1;
          const current = number === currentStep;
          const done = number < currentStep;
          const last = index === stepNames.length - 1;
          return (
            <li key={name} className={cn('flex items-center', !two && !last && 'flex-1')}>
              <button
                type="button"
                aria-label={`${number}. ${name}`}
                aria-current={current ? 'step' : undefined}
                disabled={disabled}
                onClick={() => onStepClick(number)}
                className="flex items-center gap-2 rounded-full outline-none focus-visible:ring-2 focus-visible:ring-ring disabled:opacity-60"
              >
                <motion.span
                  animate={{scale: current ? 1.08 : 1}}
                  transition={reduced ? {duration: 0} : SPRING}
                  className={cn(
                    'flex size-8 items-center justify-center rounded-full border text-xs font-semibold',
                    current && 'border-primary bg-primary text-primary-foreground shadow-[0_0_0_4px_color-mix(in_oklab,var(--primary)_18%,transparent)]',
                    done && 'border-primary text-primary',
                  )}
                >
                  {done ? <CheckIcon className="size-4" aria-hidden="true" /> : number}
                </motion.span>
                <span className="hidden text-sm font-medium lg:inline">{name}</span>
              </button>
              {!last && !two ? (
                <span className="mx-2 h-0.5 flex-1 overflow-hidden rounded bg-border" aria-hidden="true">
                  <motion.span
                    className="block h-full bg-primary"
                    initial={false}
                    animate={{width: done ? '100%' : '0%'}}
                    transition={reduced ? {duration: 0} : EASE}
                  />
                </span>
              ) : null}
            </li>
          );
        })}
      </ol>
    </nav>
  );
}
