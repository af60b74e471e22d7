import {PlusIcon, XIcon} from 'lucide-react';
import {useMemo, useState} from 'react';
import {useSyncClient} from '../sync/SyncProvider.tsx';
import {useAuth} from '../auth/AuthProvider.tsx';
import {formatInstrumentName} from '../domain/officeRules.ts';
import {InstrumentCalibrationBadge} from './InstrumentCalibrationBadge.tsx';
import {useTestingEquipment, type TestingInstrument, type TestingEquipmentView} from './useTestingEquipment.tsx';
import {roleHasPermission} from '../data/roles.ts';
import {runJournaledTransaction, type JournalSyncClient} from '../offline/journal.ts';
import {Button} from '../ui/button.tsx';
import {Card, CardContent, CardDescription, CardHeader, CardTitle} from '../ui/card.tsx';
import {Command, CommandEmpty, CommandGroup, CommandInput, CommandItem, CommandList} from '../ui/command.tsx';
import {Popover, PopoverContent, PopoverTrigger} from '../ui/popover.tsx';
import {toast} from '../ui/toast.tsx';
import {writeDefaults} from './equipmentWrites.ts';

const UNAVAILABLE = 'Equipment defaults are unavailable.';
const serialOf = (instrument: TestingInstrument) => instrument.serialNumber?.trim() ?? '';

/** The default instrument of each type for one tester, used to fill empty instrument fields when they sign. */
export function TesterEquipmentDefaultsCard({userId, companyId}: {userId: string; companyId: string | null}) {
  const {user} = useAuth();
  const register = useTestingEquipment(companyId);
  const canEdit = !!user && !!companyId && user.companyId === companyId && roleHasPermission(user.role, 'manage_equipment');
  return <DefaultEquipmentEditor userId={userId} companyId={companyId} register={register} canEdit={canEdit} />;
}

function DefaultEquipmentEditor({
  userId,
  companyId,
  register,
  canEdit,
}: {
  userId: string;
  companyId: string | null;
  register: TestingEquipmentView;
  canEdit: boolean;
}) {
  const syncClient = useSyncClient();
  const saved = useMemo(
    () => new Map(register.defaults.filter((d) => d.userId === userId).map((d) => [d.instrumentType, d.instrumentId])),
    [register.defaults, userId],
  );
  // Unsaved choices by type: an instrument id, or null for a removed default.
  const [changes, setChanges] = useState<Map<string, string | null>>(new Map());
  const [saving, setSaving] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const [adding, setAdding] = useState(false);
  const chosen = new Map(saved);
  for (const [type, id] of changes) {
    if (id === null) chosen.delete(type);
    else chosen.set(type, id);
  }
  const rows = [...chosen.entries()].sort(([a], [b]) => a.localeCompare(b));
  const dirty = changes.size > 0;
  const change = (type: string, id: string | null) => setChanges((was) => new Map(was).set(type, id));

  const save = async () => {
    setFailure(null);
    if (!register.ready || !companyId || !canEdit) return setFailure(UNAVAILABLE);
    setSaving(true);
    try {
      await runJournaledTransaction(syncClient as unknown as JournalSyncClient, (tx) => {
        writeDefaults(
          tx,
          register.defaults,
          rows.map(([instrumentType, instrumentId]) => ({userId, instrumentType, instrumentId})),
          companyId,
          (row) => row.userId === userId,
        );
      });
      setChanges(new Map());
      toast.success('Default test equipment saved.');
    } catch (error) {
      setFailure(error instanceof Error && error.message ? error.message : 'Could not save equipment defaults.');
    } finally {
      setSaving(false);
    }
  };

  return (
    <Card data-slot="tester-equipment-defaults">
      <CardHeader>
        <CardTitle>Default test equipment</CardTitle>
        <CardDescription>Used to fill empty equipment fields when this tester signs an EICR.</CardDescription>
      </CardHeader>
      <CardContent className="space-y-3">
        {!register.ready ? (
          <p className="text-sm text-muted-foreground">Equipment defaults are loading or unavailable. You can still select equipment on a certificate.</p>
        ) : null}
        {register.ready && rows.length === 0 ? <p className="text-sm text-muted-foreground">No default equipment assigned.</p> : null}
        {rows.length > 0 ? (
          <ul className="divide-y rounded-md border" aria-label="Default equipment">
            {rows.map(([type, instrumentId]) => {
              const instrument = register.equipment.find((i) => i.id === instrumentId);
              return (
                <li key={type} className="flex items-center gap-2 px-3 py-2 text-sm">
                  <div className="min-w-0 flex-1">
                    <p className="truncate font-medium">{instrument ? formatInstrumentName({...instrument}) : 'Instrument unavailable'}</p>
                    <p className="truncate text-xs text-muted-foreground">{`${type}${instrument?.serialNumber ? ` · S/N ${instrument.serialNumber}` : ''}`}</p>
                  </div>
                  {instrument ? <InstrumentCalibrationBadge instrument={instrument} /> : null}
                  {canEdit ? (
                    <Button
                      type="button"
                      size="icon"
                      variant="ghost"
                      aria-label={`Remove default ${type}`}
                      disabled={saving}
                      onClick={() => change(type, null)}
                    >
                      <XIcon aria-hidden />
                    </Button>
                  ) : null}
                </li>
              );
            })}
          </ul>
        ) : null}
        {canEdit ? (
          <div className="flex flex-wrap items-center gap-2">
            <Popover open={adding} onOpenChange={setAdding}>
              <PopoverTrigger asChild>
                <Button type="button" variant="outline" size="sm" disabled={!register.ready || saving}>
                  <PlusIcon aria-hidden />
                  Add equipment
                </Button>
              </PopoverTrigger>
              <PopoverContent className="w-80 p-0">
                <Command>
                  <CommandInput placeholder="Search model, serial or type…" />
                  <CommandList>
                    <CommandEmpty>No equipment found. Add instruments in Equipment settings.</CommandEmpty>
                    <CommandGroup>
                      {register.equipment.map((instrument) => {
                        const serial = serialOf(instrument);
                        const holder = chosen.get(instrument.instrumentType);
                        return (
                          <CommandItem
                            key={instrument.id}
                            disabled={!serial}
                            value={`${formatInstrumentName({...instrument})} ${serial} ${instrument.instrumentType} ${instrument.id}`}
                            onSelect={() => {
                              change(instrument.instrumentType, instrument.id);
                              setAdding(false);
                            }}
                          >
                            <span className="flex min-w-0 flex-col">
                              <span className="truncate">{formatInstrumentName({...instrument})}</span>
                              <span className="truncate text-xs text-muted-foreground">{`${instrument.instrumentType} · ${serial || 'Add a serial number to assign'}`}</span>
                              {holder && holder !== instrument.id ? (
                                <span className="text-xs text-muted-foreground">Replaces the current default for this type</span>
                              ) : null}
                            </span>
                          </CommandItem>
                        );
                      })}
                    </CommandGroup>
                  </CommandList>
                </Command>
              </PopoverContent>
            </Popover>
            {dirty ? (
              <>
                <Button type="button" size="sm" variant="ghost" disabled={saving} onClick={() => setChanges(new Map())}>
                  Cancel
                </Button>
                <Button type="button" size="sm" disabled={saving} onClick={() => void save()}>
                  {saving ? 'Saving…' : 'Save equipment'}
                </Button>
              </>
            ) : null}
            <a href="/settings/equipment" className="ml-auto text-sm text-primary underline-offset-4 hover:underline">
              Manage equipment
            </a>
          </div>
        ) : null}
        {failure ? (
          <p role="alert" className="text-sm text-destructive">
            {failure}
          </p>
        ) : null}
        {register.pending ? <p className="text-xs text-muted-foreground">Saved on this device. Waiting to sync.</p> : null}
      </CardContent>
    </Card>
  );
}
