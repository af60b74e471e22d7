import {useEffect, useState} from 'react';
import {useReducedMotion} from 'motion/react';
import {ChevronLeftIcon, ChevronRightIcon, PauseIcon, PlayIcon, QuoteIcon} from 'lucide-react';
import {Button} from '../../ui/button.tsx';

export const EICR_EXAMPLES: readonly [string, string][] = [
  ['Supply readings', 'Set Ze to 0.14 ohms.'],
  ['Saved snippets', 'Use the available snippet for the water bond.'],
  ['Column fills', 'On DB1, fill the full reference method column with A.'],
  ['Board layout', 'On DB1, add the shower snippet.'],
  ['Circuit readings', 'On DB1, circuit 3, set Zs to 0.42 ohms.'],
  ['Saved report text', 'Fill the vulnerable equipment assessment with the available snippet.'],
  ['Observation Builder', 'Run this through the Observation Builder: the consumer unit cover is missing.'],
  ['Supply details', 'Set SPD Type 1 to true.'],
];

export const INSTALLATION_EXAMPLES: readonly [string, string][] = [
  ['Supply readings', 'Set Ze to 0.14 ohms.'],
  ['Inspection schedule', 'Mark inspection item 12 as N/A.'],
  ['Column fills', 'On DB1, fill the full reference method column with A.'],
  ['Board layout', 'On DB1, add the shower snippet.'],
  ['Circuit readings', 'On DB1, circuit 3, set Zs to 0.42 ohms.'],
  ['Supply details', 'Set SPD Type 1 to true.'],
];

const ADVANCE_MS = 6_500;

/** The carousel of spoken examples on the choices panel. */
export function PilotraExamples({active, installationCertificate}: {active: boolean; installationCertificate: boolean}) {
  const examples = installationCertificate ? INSTALLATION_EXAMPLES : EICR_EXAMPLES;
  const reduced = useReducedMotion() ?? false;
  const [index, setIndex] = useState(0);
  const [paused, setPaused] = useState(false);
  const [held, setHeld] = useState(false);
  const [manual, setManual] = useState(false);
  const [pageHidden, setPageHidden] = useState(() => document.visibilityState === 'hidden');
  useEffect(() => {
    const update = () => setPageHidden(document.visibilityState === 'hidden');
    document.addEventListener('visibilitychange', update);
    return () => document.removeEventListener('visibilitychange', update);
  }, []);
  const running = active && !paused && !held && !reduced && !pageHidden;
  useEffect(() => {
    if (!running) return;
    const timer = setTimeout(() => setIndex((shown) => (shown + 1) % examples.length), ADVANCE_MS);
    return () => clearTimeout(timer);
  }, [running, index, examples.length]);
  const step = (by: number) => {
    setPaused(true);
    setManual(true);
    setIndex((shown) => (shown + by + examples.length) % examples.length);
  };
  return (
    <section
      className="pilotra-examples grid gap-2"
      aria-roledescription="carousel"
      aria-label="Voice command examples"
      onMouseEnter={() => setHeld(true)}
      onMouseLeave={() => setHeld(false)}
      onFocus={() => setHeld(true)}
      onBlur={(event) => {
        if (!event.currentTarget.contains(event.relatedTarget as Node | null)) setHeld(false);
      }}
    >
      <div className="flex items-center gap-2">
        <QuoteIcon className="size-4 text-muted-foreground" aria-hidden="true" />
        <h3 className="flex-1 text-sm font-medium">Try saying</h3>
        <Button variant="ghost" size="icon" aria-label="Previous example" onClick={() => step(-1)}>
          <ChevronLeftIcon aria-hidden="true" />
        </Button>
        <Button variant="ghost" size="icon" aria-label={paused ? 'Play examples' : 'Pause examples'} onClick={() => setPaused((value) => !value)}>
          {paused ? <PlayIcon aria-hidden="true" /> : <PauseIcon aria-hidden="true" />}
        </Button>
        <Button variant="ghost" size="icon" aria-label="Next example" onClick={() => step(1)}>
          <ChevronRightIcon aria-hidden="true" />
        </Button>
      </div>
      <div className="pilotra-examples__viewport grid" aria-live={manual ? 'polite' : 'off'}>
        {examples.map(([category, text], slide) => (
          <div
            key={text}
            className="pilotra-example [grid-area:1/1]"
            role="group"
            aria-roledescription="slide"
            aria-label={`${slide + 1} of ${examples.length}`}
            aria-hidden={slide !== index || undefined}
            inert={slide !== index || undefined}
            data-current={slide === index || undefined}
          >
            <p className="text-xs text-muted-foreground">{category}</p>
            <p className="text-sm">{`“${text}”`}</p>
          </div>
        ))}
      </div>
      <div className="flex justify-center gap-1.5" aria-hidden="true">
        {examples.map(([, text], slide) => (
          <span key={text} className="pilotra-example-dot" data-current={slide === index || undefined} />
        ))}
      </div>
    </section>
  );
}
