import {useEffect, useId, useRef, useState} from 'react';
import {useSyncClient} from '../sync/SyncProvider.tsx';
import {LIST_QUERY_OPTIONS, useSyncQuery} from '../sync/useSyncQuery.ts';
import {useAuth} from '../auth/AuthProvider.tsx';
import {createId} from '../base/createId.ts';
import {INSTRUMENT_TYPES} from '../domain/officeRules.ts';
import {useTestingEquipment, type TestingInstrument} from './useTestingEquipment.tsx';
import {namedQueries} from '../data/queries.ts';
import {runJournaledTransaction, type JournalSyncClient} from '../offline/journal.ts';
import {Button} from '../ui/button.tsx';
import {DatePicker} from '../ui/date-picker.tsx';
import {Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle} from '../ui/dialog.tsx';
import {Input} from '../ui/input.tsx';
import {Label} from '../ui/label.tsx';
import {Select, SelectContent, SelectItem, SelectTrigger, SelectValue} from '../ui/select.tsx';
import {toast} from '../ui/toast.tsx';
import {writeDefaults} from './equipmentWrites.ts';
import {TesterAssignmentPicker, type CompanyMember} from './TesterAssignmentPicker.tsx';

const VENTILATION = 'Ventilation Test Instrument';

interface EquipmentForm {
  instrumentType: string;
  make: string;
  model: string;
  serialNumber: string;
  calibrationDate: string;
  calibrationCertificateNumber: string;
}

const text = (value: unknown) => (typeof value === 'string' ? value : '');

function formFrom(initial: TestingInstrument | null | undefined, type: string | undefined): EquipmentForm {
  return {
    instrumentType: initial?.instrumentType ?? type ?? INSTRUMENT_TYPES[0]!,
    make: text(initial?.make),
    model: text(initial?.model),
    serialNumber: text(initial?.serialNumber),
    calibrationDate: text(initial?.calibrationDate).slice(0, 10),
    calibrationCertificateNumber: text(initial?.calibrationCertificateNumber),
  };
}

export interface EquipmentEditorModalProps {
  isOpen: boolean;
  onOpenChange: (open: boolean) => void;
  onSave?: (instrument: TestingInstrument) => void;
  initialData?: TestingInstrument | null;
  initialInstrumentType?: string;
  onCloseAutoFocus?: (event: Event) => void;
}

/** Adds or edits one instrument of the register, with the testers who use it by default. */
export function EquipmentEditorModal({isOpen, onOpenChange, onSave, initialData, initialInstrumentType, onCloseAutoFocus}: EquipmentEditorModalProps) {
  const {user} = useAuth();
  const companyId = user?.companyId ?? null;
  const syncClient = useSyncClient();
  const register = useTestingEquipment(companyId);
  const [users] = useSyncQuery(namedQueries.user_87f75eb0({p0: companyId ?? 'no-company'}), {...LIST_QUERY_OPTIONS, enabled: isOpen && !!companyId});
  const [form, setForm] = useState<EquipmentForm>(() => formFrom(initialData, initialInstrumentType));
  const [testers, setTesters] = useState<string[]>([]);
  const [saving, setSaving] = useState(false);
  const filled = useRef(false);
  const assigned = useRef(false);
  const ids = useId();
  const editingId = initialData?.id ?? null;

  // Filled once per opening, so a register update does not overwrite what is typed.
  useEffect(() => {
    if (!isOpen) {
      filled.current = false;
      assigned.current = false;
      return;
    }
    if (filled.current) return;
    filled.current = true;
    setForm(formFrom(initialData, initialInstrumentType));
    setTesters([]);
  }, [isOpen, initialData, initialInstrumentType]);
  useEffect(() => {
    if (!isOpen || assigned.current || !register.ready) return;
    assigned.current = true;
    if (editingId)
      setTesters(register.defaults.filter((d) => d.instrumentId === editingId && d.instrumentType === initialData?.instrumentType).map((d) => d.userId));
  }, [isOpen, register.ready, register.defaults, editingId, initialData?.instrumentType]);

  const savedDefaults = editingId ? register.defaults.filter((d) => d.instrumentId === editingId) : [];
  const typeChangeDropsDefaults = !!initialData && savedDefaults.length > 0 && form.instrumentType !== initialData.instrumentType;
  const set = (patch: Partial<EquipmentForm>) => setForm((was) => ({...was, ...patch}));

  const save = async () => {
    if (!companyId || !user) return void toast.error('You must be logged in to a company.');
    if (!form.instrumentType.trim()) return void toast.error('Instrument type is required.');
    if (testers.length > 0 && !form.serialNumber.trim()) return void toast.error('Add a serial number before assigning this instrument.');
    setSaving(true);
    const id = editingId ?? createId();
    const fields = {
      instrumentType: form.instrumentType,
      make: form.make.trim() || null,
      model: form.model.trim() || null,
      serialNumber: form.serialNumber.trim() || null,
      calibrationDate: form.calibrationDate || null,
      calibrationCertificateNumber: form.instrumentType === VENTILATION ? form.calibrationCertificateNumber.trim() || null : null,
    };
    const saved: TestingInstrument = {...(initialData ?? {}), ...fields, id, ownerId: initialData?.ownerId ?? user.id, companyId};
    const ready = register.ready;
    try {
      await runJournaledTransaction(syncClient as unknown as JournalSyncClient, (tx) => {
        if (editingId) tx.testing_equipment!.update({id, ...fields});
        else tx.testing_equipment!.insert({id, ownerId: user.id, companyId, ...fields});
        if (ready) {
          writeDefaults(
            tx,
            register.defaults,
            testers.map((userId) => ({userId, instrumentType: form.instrumentType, instrumentId: id})),
            companyId,
            (row) => row.instrumentId === id,
          );
        }
      });
      toast.success(editingId ? 'Instrument updated.' : 'Instrument added.');
      onSave?.(saved);
      onOpenChange(false);
    } catch (error) {
      console.error('[Equipment] Save failed:', error);
      toast.error('Failed to save instrument.');
    } finally {
      setSaving(false);
    }
  };

  return (
    <Dialog open={isOpen} onOpenChange={(next) => !saving && onOpenChange(next)}>
      <DialogContent onCloseAutoFocus={onCloseAutoFocus} className="max-h-[90vh] overflow-y-auto">
        <DialogHeader>
          <DialogTitle>{editingId ? 'Edit Instrument' : 'Add New Instrument'}</DialogTitle>
          <DialogDescription>
            {editingId ? 'Update the details for this testing instrument.' : 'Add a new testing instrument to your inventory.'}
          </DialogDescription>
        </DialogHeader>
        <form
          className="grid gap-4"
          onSubmit={(event) => {
            event.preventDefault();
            void save();
          }}
        >
          <div className="grid gap-1.5">
            <Label htmlFor={`${ids}-type`}>Instrument Type</Label>
            <Select
              value={form.instrumentType}
              onValueChange={(instrumentType) => {
                set({instrumentType});
                setTesters([]);
              }}
            >
              <SelectTrigger id={`${ids}-type`} className="w-full">
                <SelectValue />
              </SelectTrigger>
              <SelectContent>
                {INSTRUMENT_TYPES.map((type) => (
                  <SelectItem key={type} value={type}>
                    {type}
                  </SelectItem>
                ))}
              </SelectContent>
            </Select>
          </div>
          {(
            [
              ['make', 'Make / Manufacturer', 'e.g., Seaward, Megger, Fluke'],
              ['model', 'Model', 'e.g., Apollo 600+, PAT420, 1664 FC'],
              ['serialNumber', 'Serial Number', 'e.g., 123456789'],
            ] as const
          ).map(([key, label, placeholder]) => (
            <div key={key} className="grid gap-1.5">
              <Label htmlFor={`${ids}-${key}`}>{label}</Label>
              <Input id={`${ids}-${key}`} value={form[key]} placeholder={placeholder} onChange={(event) => set({[key]: event.target.value})} />
            </div>
          ))}
          <div className="grid gap-1.5">
            <Label htmlFor={`${ids}-calibration`}>Last Calibration Date</Label>
            <DatePicker id={`${ids}-calibration`} value={form.calibrationDate} onChange={(calibrationDate: string) => set({calibrationDate})} />
          </div>
          {form.instrumentType === VENTILATION ? (
            <div className="grid gap-1.5">
              <Label htmlFor={`${ids}-certificate`}>Calibration Certificate Number</Label>
              <Input
                id={`${ids}-certificate`}
                value={form.calibrationCertificateNumber}
                placeholder="e.g., UKAS-123456"
                onChange={(event) => set({calibrationCertificateNumber: event.target.value})}
              />
            </div>
          ) : null}
          <div className="grid gap-1.5">
            <Label htmlFor={`${ids}-testers`}>Used by</Label>
            <TesterAssignmentPicker
              id={`${ids}-testers`}
              users={users as readonly CompanyMember[]}
              selected={testers}
              onChange={setTesters}
              instrumentId={editingId}
              instrumentType={form.instrumentType}
              equipment={register.equipment}
              defaults={register.defaults}
              disabled={!register.ready || saving}
            />
            {!register.ready ? (
              <p className="text-xs text-muted-foreground">Tester assignments are unavailable. Instrument details can still be saved.</p>
            ) : null}
            {typeChangeDropsDefaults ? (
              <p className="text-xs text-destructive">Saving this type change removes the instrument’s previous default assignments.</p>
            ) : null}
          </div>
          <DialogFooter>
            <Button type="button" variant="outline" disabled={saving} onClick={() => onOpenChange(false)}>
              Cancel
            </Button>
            <Button type="submit" disabled={saving}>
              {saving ? 'Saving...' : editingId ? 'Save Changes' : 'Add Instrument'}
            </Button>
          </DialogFooter>
        </form>
      </DialogContent>
    </Dialog>
  );
}
