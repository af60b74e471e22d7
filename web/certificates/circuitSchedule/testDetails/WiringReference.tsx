import {HoverCard as HoverCardPrimitive} from 'radix-ui';
import {useEffect, useState} from 'react';
import {Button} from '../../../ui/button.tsx';
import {ScrollArea} from '../../../ui/scroll-area.tsx';
import {Sheet, SheetContent, SheetDescription, SheetHeader, SheetTitle} from '../../../ui/sheet.tsx';
import {HOVER_CARD_MIN_WIDTH, REFERENCE_METHODS, WIRING_TYPE_CODES, type WiringCode} from './wiringCodes.ts';

export function WiringCodeTable({items, title}: {items: readonly WiringCode[]; title?: string}) {
  return (
    <div className="space-y-1.5">
      {title ? <p className="text-xs font-semibold text-muted-foreground">{title}</p> : null}
      <ul className="space-y-1">
        {items.map((item) => (
          <li key={item.code} className="flex items-start gap-2 text-sm">
            <span className="inline-flex min-w-8 justify-center rounded-md border px-1.5 py-0.5 font-mono text-xs">{item.code}</span>
            <span className="min-w-0">
              <span className="block">{item.description}</span>
              <span className="block text-xs text-muted-foreground">{item.note}</span>
            </span>
          </li>
        ))}
      </ul>
    </div>
  );
}

function WiringTypes() {
  return (
    <div className="space-y-2">
      <h5 className="text-sm font-semibold">Wiring Type Codes</h5>
      <WiringCodeTable items={WIRING_TYPE_CODES} />
    </div>
  );
}

function ReferenceMethods() {
  return (
    <div className="space-y-3">
      <h5 className="text-sm font-semibold">Reference Methods</h5>
      <WiringCodeTable title="Standard Methods" items={REFERENCE_METHODS.standard} />
      <WiringCodeTable title="Twin & Earth Special" items={REFERENCE_METHODS.twinAndEarth} />
    </div>
  );
}

function useWideWindow(): boolean {
  const [wide, setWide] = useState(() => window.innerWidth >= HOVER_CARD_MIN_WIDTH);
  useEffect(() => {
    const check = () => setWide(window.innerWidth >= HOVER_CARD_MIN_WIDTH);
    window.addEventListener('resize', check);
    check();
    return () => window.removeEventListener('resize', check);
  }, []);
  return wide;
}

function HoverReference({label, scroll, children}: {label: string; scroll?: boolean; children: React.ReactNode}) {
  return (
    <HoverCardPrimitive.Root openDelay={150} closeDelay={150}>
      <HoverCardPrimitive.Trigger asChild>
        <Button type="button" variant="outline" size="sm">
          {label}
        </Button>
      </HoverCardPrimitive.Trigger>
      <HoverCardPrimitive.Portal>
        <HoverCardPrimitive.Content sideOffset={6} className="z-50 w-[400px] rounded-lg border bg-popover p-4 text-popover-foreground shadow-md outline-none">
          {scroll ? <div className="max-h-[400px] overflow-y-auto">{children}</div> : children}
        </HoverCardPrimitive.Content>
      </HoverCardPrimitive.Portal>
    </HoverCardPrimitive.Root>
  );
}

function SheetReference({label, title, children}: {label: string; title: string; children: React.ReactNode}) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <Button type="button" variant="outline" size="sm" className="flex-1" onClick={() => setOpen(true)}>
        {label}
      </Button>
      <Sheet open={open} onOpenChange={setOpen}>
        <SheetContent side="bottom" className="h-[80vh]">
          <SheetHeader>
            <SheetTitle>{title}</SheetTitle>
            <SheetDescription className="sr-only">BS 7671 reference codes</SheetDescription>
          </SheetHeader>
          <ScrollArea className="min-h-0 flex-1 px-4 pb-4">{children}</ScrollArea>
        </SheetContent>
      </Sheet>
    </>
  );
}

/** The BS 7671 code references: hover cards on a wide window, bottom sheets on a narrow one. */
export function WiringReferenceButtons() {
  const wide = useWideWindow();
  if (wide) {
    return (
      <div className="flex gap-2">
        <HoverReference label="Wiring Codes">
          <WiringTypes />
        </HoverReference>
        <HoverReference label="Reference Methods" scroll>
          <ReferenceMethods />
        </HoverReference>
      </div>
    );
  }
  return (
    <div className="flex gap-2">
      <SheetReference label="Wiring Codes" title="Wiring Classification Codes">
        <WiringTypes />
      </SheetReference>
      <SheetReference label="Ref Methods" title="Installation Reference Methods">
        <ReferenceMethods />
      </SheetReference>
    </div>
  );
}
