import {useState, type ReactNode} from 'react';
import {BellIcon, CalculatorIcon, MoonIcon, PlusIcon, SunIcon, Trash2Icon, TriangleAlertIcon} from 'lucide-react';
import {ThemeToggle} from '../../web/app/theme-toggle.tsx';
import {AiOrb, type AiOrbState} from '../../web/ui/ai-orb.tsx';
import {Alert, AlertDescription, AlertTitle} from '../../web/ui/alert.tsx';
import {
  AlertDialog,
  AlertDialogAction,
  AlertDialogCancel,
  AlertDialogContent,
  AlertDialogDescription,
  AlertDialogFooter,
  AlertDialogHeader,
  AlertDialogTitle,
  AlertDialogTrigger,
} from '../../web/ui/alert-dialog.tsx';
import {Avatar, AvatarFallback} from '../../web/ui/avatar.tsx';
import {Badge} from '../../web/ui/badge.tsx';
import {Button} from '../../web/ui/button.tsx';
import {Calendar} from '../../web/ui/calendar.tsx';
import {Card, CardAction, CardContent, CardDescription, CardFooter, CardHeader, CardTitle} from '../../web/ui/card.tsx';
import {Checkbox} from '../../web/ui/checkbox.tsx';
import {CommandDialog, CommandEmpty, CommandGroup, CommandInput, CommandItem, CommandList, CommandSeparator} from '../../web/ui/command.tsx';
import {DatePicker} from '../../web/ui/date-picker.tsx';
import {Dialog, DialogClose, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle, DialogTrigger} from '../../web/ui/dialog.tsx';
import {Drawer, DrawerContent, DrawerDescription, DrawerHeader, DrawerTitle, DrawerTrigger} from '../../web/ui/drawer.tsx';
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuGroup,
  DropdownMenuItem,
  DropdownMenuLabel,
  DropdownMenuSeparator,
  DropdownMenuSub,
  DropdownMenuSubContent,
  DropdownMenuSubTrigger,
  DropdownMenuTrigger,
} from '../../web/ui/dropdown-menu.tsx';
import {GlowingShadow} from '../../web/ui/glowing-shadow.tsx';
import {IconSwitch, IconSwitchIcon, IconSwitchThumb} from '../../web/ui/icon-switch.tsx';
import {Input} from '../../web/ui/input.tsx';
import {Label} from '../../web/ui/label.tsx';
import {LoadingZap} from '../../web/ui/loading-zap.tsx';
import {MeterViewportGlow} from '../../web/ui/meter-viewport-glow.tsx';
import {OtpInput} from '../../web/ui/otp-input.tsx';
import {PasswordInput} from '../../web/ui/password-input.tsx';
import {Popover, PopoverContent, PopoverTrigger} from '../../web/ui/popover.tsx';
import {Progress} from '../../web/ui/progress.tsx';
import {ReadOnlyProvider} from '../../web/ui/read-only.tsx';
import {ScrollArea} from '../../web/ui/scroll-area.tsx';
import {Select, SelectContent, SelectItem, SelectTrigger, SelectValue} from '../../web/ui/select.tsx';
import {Separator} from '../../web/ui/separator.tsx';
import {Sheet, SheetContent, SheetDescription, SheetHeader, SheetTitle, SheetTrigger} from '../../web/ui/sheet.tsx';
import {Skeleton} from '../../web/ui/skeleton.tsx';
import {SuccessCheck} from '../../web/ui/success-check.tsx';
import {Switch} from '../../web/ui/switch.tsx';
import {Table, TableBody, TableCell, TableHead, TableHeader, TableRow} from '../../web/ui/table.tsx';
import {Textarea} from '../../web/ui/textarea.tsx';
import {toast} from '../../web/ui/toast.tsx';
import {Toaster} from '../../web/ui/toaster.tsx';
import {Tooltip, TooltipContent, TooltipTrigger} from '../../web/ui/tooltip.tsx';

function Section({title, children}: {title: string; children: ReactNode}) {
  return (
    <section className="flex flex-col gap-3" data-kit-section={title}>
      <h2 className="text-sm font-semibold text-muted-foreground">{title}</h2>
      <div className="flex flex-wrap items-start gap-3">{children}</div>
    </section>
  );
}

const ORB_STATES: AiOrbState[] = ['idle', 'thinking', 'reasoning', 'streaming', 'tool-call', 'tool-result', 'listening', 'waiting-approval', 'done', 'error'];

const CIRCUITS = [
  {no: '1', description: 'Lighting ground floor', ocpd: 'B6', r1r2: '0.42'},
  {no: '2', description: 'Sockets kitchen', ocpd: 'B32', r1r2: '0.31'},
  {no: '3', description: 'Cooker', ocpd: 'B40', r1r2: '0.18'},
];

/** Every kit component on one page, for looking at the kit by eye in both schemes. */
export function KitPage() {
  const [date, setDate] = useState('2024-05-03');
  const [meterConnected, setMeterConnected] = useState(false);
  const [commandOpen, setCommandOpen] = useState(false);
  const [code, setCode] = useState('1234');
  return (
    <main className="mx-auto flex max-w-6xl flex-col gap-8 p-6">
      <h1 className="text-2xl font-semibold">
        Kelvanor kit <span className="hand-heading ml-3 text-3xl text-primary">by hand</span>
      </h1>

      <Section title="Buttons">
        <Button>Default</Button>
        <Button variant="destructive">
          <Trash2Icon /> Destructive
        </Button>
        <Button variant="outline">Outline</Button>
        <Button variant="secondary">Secondary</Button>
        <Button variant="ghost">Ghost</Button>
        <Button variant="link">Link</Button>
        <Button size="sm">Small</Button>
        <Button size="lg">Large</Button>
        <Button size="icon" aria-label="Add">
          <PlusIcon />
        </Button>
        <Button disabled>Disabled</Button>
        <Button aria-invalid>Invalid</Button>
      </Section>

      <Section title="Badges and avatars">
        <Badge>Default</Badge>
        <Badge variant="secondary">Secondary</Badge>
        <Badge variant="destructive">C1</Badge>
        <Badge variant="outline">Outline</Badge>
        <Avatar>
          <AvatarFallback>JS</AvatarFallback>
        </Avatar>
      </Section>

      <Section title="Cards and alerts">
        <Card className="w-80 pt-6">
          <CardHeader>
            <CardTitle>Company profile</CardTitle>
            <CardDescription>Details printed on every certificate</CardDescription>
            <CardAction>
              <Button size="sm" variant="outline">
                Edit
              </Button>
            </CardAction>
          </CardHeader>
          <CardContent>Spark &amp; Sons Electrical Ltd</CardContent>
          <CardFooter className="border-t">
            <Button size="sm">Save</Button>
          </CardFooter>
        </Card>
        <Card variant="plain" className="w-64">
          <CardTitle>Plain card</CardTitle>
          <CardDescription>16 px padding, border</CardDescription>
        </Card>
        <div className="flex w-96 flex-col gap-3">
          <Alert>
            <BellIcon />
            <AlertTitle>Report saved locally</AlertTitle>
            <AlertDescription>It will sync when you are back online.</AlertDescription>
          </Alert>
          <Alert variant="destructive">
            <TriangleAlertIcon />
            <AlertTitle>Sync conflict</AlertTitle>
            <AlertDescription>
              <p>Your saved change is retained for review.</p>
            </AlertDescription>
          </Alert>
        </div>
      </Section>

      <Section title="Progress, skeleton, separator, scroll area">
        <div className="flex w-64 flex-col gap-3">
          <Progress value={30} />
          <Progress />
          <Skeleton className="h-6 w-full" />
          <Separator />
          <div className="flex h-6 items-center gap-2 text-sm">
            Left <Separator orientation="vertical" /> Right
          </div>
        </div>
        <ScrollArea className="h-32 w-48 rounded-md border">
          <div className="p-3 text-sm">
            {Array.from({length: 20}, (_, i) => (
              <div key={i}>Board DB{i + 1}</div>
            ))}
          </div>
        </ScrollArea>
      </Section>

      <Section title="Table">
        <Table className="w-[28rem]">
          <TableHeader>
            <TableRow>
              <TableHead>
                <Checkbox aria-label="All circuits" checked="indeterminate" />
              </TableHead>
              <TableHead>No.</TableHead>
              <TableHead>Description</TableHead>
              <TableHead>OCPD</TableHead>
              <TableHead>R1+R2 (Ω)</TableHead>
            </TableRow>
          </TableHeader>
          <TableBody>
            {CIRCUITS.map((circuit, index) => (
              <TableRow key={circuit.no} data-state={index === 1 ? 'selected' : undefined}>
                <TableCell>
                  <Checkbox aria-label={`Circuit ${circuit.no}`} defaultChecked={index === 1} />
                </TableCell>
                <TableCell>{circuit.no}</TableCell>
                <TableCell>{circuit.description}</TableCell>
                <TableCell>{circuit.ocpd}</TableCell>
                <TableCell>{circuit.r1r2}</TableCell>
              </TableRow>
            ))}
          </TableBody>
        </Table>
      </Section>

      <Section title="Form controls">
        <div className="grid w-[36rem] grid-cols-2 gap-4">
          <div className="flex flex-col gap-2">
            <Label htmlFor="kit-input">Client name</Label>
            <Input id="kit-input" placeholder="Jane Smith" />
          </div>
          <div className="flex flex-col gap-2">
            <Label htmlFor="kit-invalid">Postcode</Label>
            <Input id="kit-invalid" aria-invalid defaultValue="LS1" />
          </div>
          <div className="flex flex-col gap-2">
            <Label htmlFor="kit-password">Password</Label>
            <PasswordInput id="kit-password" defaultValue="correct horse" />
          </div>
          <div className="flex flex-col gap-2">
            <Label htmlFor="kit-date">Date of inspection</Label>
            <DatePicker id="kit-date" value={date} onChange={setDate} calendarToYear={2026} />
          </div>
          <div className="col-span-2 flex flex-col gap-2">
            <Label htmlFor="kit-textarea">Extent of the installation</Label>
            <Textarea id="kit-textarea" defaultValue="Whole installation except the detached garage." />
          </div>
          <div className="flex items-center gap-3">
            <Checkbox id="kit-check" defaultChecked />
            <Label htmlFor="kit-check">Checked</Label>
            <Checkbox aria-label="Unchecked" />
            <Checkbox aria-label="Indeterminate" checked="indeterminate" />
          </div>
          <div className="flex items-center gap-3">
            <Switch aria-label="Switch on" defaultChecked />
            <Switch aria-label="Switch off" />
            <IconSwitch aria-label="Theme" defaultChecked>
              <IconSwitchIcon position="left">
                <SunIcon />
              </IconSwitchIcon>
              <IconSwitchIcon position="right">
                <MoonIcon />
              </IconSwitchIcon>
              <IconSwitchThumb />
            </IconSwitch>
          </div>
          <Select defaultValue="tt">
            <SelectTrigger aria-label="Earthing arrangement" data-testid="open-select">
              <SelectValue placeholder="Earthing" />
            </SelectTrigger>
            <SelectContent>
              <SelectItem value="tncs">TN-C-S</SelectItem>
              <SelectItem value="tns">TN-S</SelectItem>
              <SelectItem value="tt">TT</SelectItem>
              <SelectItem value="it" disabled>
                IT
              </SelectItem>
            </SelectContent>
          </Select>
          <Select>
            <SelectTrigger size="sm" aria-label="Outcome">
              <SelectValue placeholder="Outcome" />
            </SelectTrigger>
            <SelectContent>
              <SelectItem value="ok">OK</SelectItem>
            </SelectContent>
          </Select>
          <div className="col-span-2">
            <OtpInput aria-label="One-time code" value={code} onChange={setCode} />
          </div>
        </div>
        <div className="flex flex-col gap-2">
          <span className="text-sm text-muted-foreground">Read-only certificate</span>
          <ReadOnlyProvider readOnly>
            <Input aria-label="Read-only input" defaultValue="Locked" />
            <Checkbox aria-label="Read-only checkbox" defaultChecked />
            <Switch aria-label="Read-only switch" />
          </ReadOnlyProvider>
        </div>
        <Card variant="plain" className="w-fit p-0">
          <CardContent className="px-0">
            <Calendar mode="single" selected={new Date(2024, 4, 3)} defaultMonth={new Date(2024, 4)} />
          </CardContent>
        </Card>
      </Section>

      <Section title="Overlays">
        <Dialog>
          <DialogTrigger asChild>
            <Button variant="outline" data-testid="open-dialog">
              Dialog
            </Button>
          </DialogTrigger>
          <DialogContent>
            <DialogHeader>
              <DialogTitle>Edit observation</DialogTitle>
              <DialogDescription>Change the code and the wording of this observation.</DialogDescription>
            </DialogHeader>
            <Input aria-label="Observation" defaultValue="No RCD protection for sockets" />
            <DialogFooter>
              <DialogClose asChild>
                <Button variant="outline">Cancel</Button>
              </DialogClose>
              <Button>Save</Button>
            </DialogFooter>
          </DialogContent>
        </Dialog>
        <AlertDialog>
          <AlertDialogTrigger asChild>
            <Button variant="destructive" data-testid="open-alert-dialog">
              Alert dialog
            </Button>
          </AlertDialogTrigger>
          <AlertDialogContent>
            <AlertDialogHeader>
              <AlertDialogTitle>Delete this report?</AlertDialogTitle>
              <AlertDialogDescription>This cannot be undone.</AlertDialogDescription>
            </AlertDialogHeader>
            <AlertDialogFooter>
              <AlertDialogCancel>Cancel</AlertDialogCancel>
              <AlertDialogAction haptic>Delete</AlertDialogAction>
            </AlertDialogFooter>
          </AlertDialogContent>
        </AlertDialog>
        <Sheet>
          <SheetTrigger asChild>
            <Button variant="outline" data-testid="open-sheet">
              Sheet
            </Button>
          </SheetTrigger>
          <SheetContent>
            <SheetHeader>
              <SheetTitle>Board details</SheetTitle>
              <SheetDescription>DB1, main consumer unit</SheetDescription>
            </SheetHeader>
          </SheetContent>
        </Sheet>
        <Drawer>
          <DrawerTrigger asChild>
            <Button variant="outline" data-testid="open-drawer">
              Drawer
            </Button>
          </DrawerTrigger>
          <DrawerContent>
            <DrawerHeader>
              <DrawerTitle>Live link</DrawerTitle>
              <DrawerDescription>Choose an instrument</DrawerDescription>
            </DrawerHeader>
            <div className="p-4 pb-8 text-sm">MFT-X1 · MFT 1741</div>
          </DrawerContent>
        </Drawer>
        <Popover>
          <PopoverTrigger asChild>
            <Button variant="outline" data-testid="open-popover">
              Popover
            </Button>
          </PopoverTrigger>
          <PopoverContent>
            <p className="text-sm">A floating panel on the translucent surface.</p>
          </PopoverContent>
        </Popover>
        <DropdownMenu>
          <DropdownMenuTrigger asChild>
            <Button variant="outline" data-testid="open-menu">
              Menu
            </Button>
          </DropdownMenuTrigger>
          <DropdownMenuContent className="w-56">
            <DropdownMenuLabel>Report</DropdownMenuLabel>
            <DropdownMenuSeparator />
            <DropdownMenuGroup>
              <DropdownMenuItem>Duplicate</DropdownMenuItem>
              <DropdownMenuItem inset>Convert to EIC</DropdownMenuItem>
              <DropdownMenuSub>
                <DropdownMenuSubTrigger>Export</DropdownMenuSubTrigger>
                <DropdownMenuSubContent>
                  <DropdownMenuItem>PDF</DropdownMenuItem>
                </DropdownMenuSubContent>
              </DropdownMenuSub>
              <DropdownMenuItem disabled>Lock</DropdownMenuItem>
            </DropdownMenuGroup>
            <DropdownMenuSeparator />
            <DropdownMenuItem variant="destructive">
              <Trash2Icon /> Delete
            </DropdownMenuItem>
          </DropdownMenuContent>
        </DropdownMenu>
        <Tooltip>
          <TooltipTrigger asChild>
            <Button variant="outline" data-testid="open-tooltip">
              Tooltip
            </Button>
          </TooltipTrigger>
          <TooltipContent side="bottom">Zs must not exceed the maximum for the device</TooltipContent>
        </Tooltip>
        <Button variant="outline" data-testid="open-command" onClick={() => setCommandOpen(true)}>
          Command menu
        </Button>
        <CommandDialog open={commandOpen} onOpenChange={setCommandOpen}>
          <CommandInput placeholder="Type a command or search..." />
          <CommandList>
            <CommandEmpty>No results found.</CommandEmpty>
            <CommandGroup heading="Certificates">
              <CommandItem>New EICR</CommandItem>
              <CommandItem>New minor works</CommandItem>
            </CommandGroup>
            <CommandSeparator />
            <CommandGroup heading="Tools">
              <CommandItem>
                <CalculatorIcon /> Calculator
              </CommandItem>
            </CommandGroup>
          </CommandList>
        </CommandDialog>
        <Button
          variant="outline"
          data-testid="open-toasts"
          onClick={() => {
            toast.success('Certificate locked', {description: 'Reference KV-2024-0042'});
            toast.loading('Generating PDF...');
          }}
        >
          Toasts
        </Button>
        <ThemeToggle />
        <Button variant="outline" data-testid="open-meter" onClick={() => setMeterConnected((value) => !value)}>
          Instrument glow
        </Button>
      </Section>

      <Section title="Indicators">
        {ORB_STATES.map((state) => (
          <div key={state} className="flex flex-col items-center gap-1 text-xs text-muted-foreground">
            <AiOrb state={state} />
            {state}
          </div>
        ))}
        <AiOrb state="thinking" size="md" />
        <AiOrb state="thinking" size="sm" />
        <LoadingZap label="Loading" className="size-8 text-primary" />
        <SuccessCheck className="size-8 text-primary" />
      </Section>

      <Section title="Motion classes">
        <span className="t-icon-swap" data-state="C2">
          <span className="t-icon" data-icon="C1">
            <Badge variant="destructive">C1</Badge>
          </span>
          <span className="t-icon" data-icon="C2">
            <Badge>C2</Badge>
          </span>
        </span>
        <div className="t-tabs relative" role="tablist">
          <span className="t-tabs-pill" style={{left: 3, width: 72}} />
          <button type="button" className="t-tab w-[72px]" role="tab" aria-selected="true">
            Circuits
          </button>
          <button type="button" className="t-tab" role="tab" aria-selected="false">
            Tests
          </button>
        </div>
        <div className="t-tabs report-segmented-control relative" role="tablist">
          <span className="t-tabs-pill" style={{left: 3, width: 48}} />
          <button type="button" className="t-tab w-12" role="tab" aria-selected="true">
            Yes
          </button>
          <button type="button" className="t-tab w-12" role="tab" aria-selected="false">
            No
          </button>
        </div>
        <span className="rounded-md bg-primary px-3 py-1">
          <span className="t-shimmer" data-text="Reading the schedule…">
            Reading the schedule…
          </span>
        </span>
      </Section>

      <Section title="Glowing shadow">
        <GlowingShadow>
          <p className="text-lg font-semibold">Veltrace</p>
          <p className="text-sm opacity-70">Live results from your tester</p>
        </GlowingShadow>
      </Section>

      <Toaster />
      <MeterViewportGlow connected={meterConnected} deviceName="MFT-X1" readingKey={null} />
    </main>
  );
}
