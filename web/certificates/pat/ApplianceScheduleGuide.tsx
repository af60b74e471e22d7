import {CircleHelp, Table2} from 'lucide-react';
import {Button} from '../../ui/button.tsx';
import {Popover, PopoverContent, PopoverTrigger} from '../../ui/popover.tsx';

// The hint strip above the appliance grid where the touch action bar is not shown:
// what the row menu and the headers do, with the full guide one click away.

const GUIDE_SECTIONS: readonly {title: string; lines: readonly string[]}[] = [
  {
    title: 'Context Menu',
    lines: ['Insert appliances above or below.', 'Move the selected appliance.', 'Duplicate a tested appliance.', 'Delete the selected appliance row.'],
  },
  {
    title: 'Editing',
    lines: [
      'Click a cell to edit appliance details.',
      'Use the Visual, Polarity, and Overall status checkboxes to mark passed results.',
      'Click supported column headers to generate numbers or fill dates, outcomes, and test values.',
    ],
  },
];

const CHIPS = ['Right-click rows', 'Insert', 'Move', 'Duplicate', 'Delete', 'Click headers to fill columns'] as const;

export function ApplianceScheduleGuide() {
  return (
    <div className="bg-card flex items-center gap-3 rounded-md border px-3 py-2 text-sm" data-appliance-guide>
      <Table2 className="text-muted-foreground size-4 shrink-0" aria-hidden />
      <ul className="flex min-w-0 flex-1 flex-wrap gap-1" aria-label="Appliance schedule tips">
        {CHIPS.map((chip) => (
          <li key={chip} className="bg-muted rounded px-1.5 py-0.5 text-xs">
            {chip}
          </li>
        ))}
      </ul>
      <Popover>
        <PopoverTrigger asChild>
          <Button type="button" variant="ghost" size="icon" aria-label="Appliance Schedule Guide">
            <CircleHelp aria-hidden />
          </Button>
        </PopoverTrigger>
        <PopoverContent align="end" className="w-80 space-y-2" aria-label="Appliance Schedule Guide">
          <p className="font-semibold">Appliance Schedule Guide</p>
          {GUIDE_SECTIONS.map(({title, lines}) => (
            <section key={title}>
              <h3 className="text-sm font-medium">{title}</h3>
              <ul className="text-muted-foreground list-disc ps-4 text-sm">
                {lines.map((line) => (
                  <li key={line}>{line}</li>
                ))}
              </ul>
            </section>
          ))}
        </PopoverContent>
      </Popover>
    </div>
  );
}
