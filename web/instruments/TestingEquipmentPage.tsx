import {PencilIcon, PlusIcon, Trash2Icon, WrenchIcon} from 'lucide-react';
import {useState} from 'react';
import {useSyncClient} from '../sync/SyncProvider.tsx';
import {LIST_QUERY_OPTIONS, useSyncQuery} from '../sync/useSyncQuery.ts';
import {useAuth} from '../auth/AuthProvider.tsx';
import {InstrumentCalibrationBadge} from './InstrumentCalibrationBadge.tsx';
import {useTestingEquipment, type TestingInstrument} from './useTestingEquipment.tsx';
import {namedQueries} from '../data/queries.ts';
import {runJournaledMutation, type JournalSyncClient} from '../offline/journal.ts';
import {mutators} from '../data/mutators.ts';
import {Button} from '../ui/button.tsx';
import {Card, CardContent, CardHeader, CardTitle} from '../ui/card.tsx';
import {toast} from '../ui/toast.tsx';
import {EquipmentEditorModal} from './EquipmentEditorModal.tsx';
import {memberName, type CompanyMember} from './TesterAssignmentPicker.tsx';

/** The company's register of test instruments, with who uses each by default. */
export function TestingEquipmentPage() {
  const {user} = useAuth();
  const companyId = user?.companyId ?? null;
  const syncClient = useSyncClient();
  const register = useTestingEquipment(companyId);
  const [users] = useSyncQuery(namedQueries.user_87f75eb0({p0: companyId ?? 'no-company'}), {...LIST_QUERY_OPTIONS, enabled: !!companyId});
  const [editing, setEditing] = useState<{open: boolean; instrument: TestingInstrument | null}>({open: false, instrument: null});
  const members = users as readonly CompanyMember[];

  const usedBy = (instrument: TestingInstrument) => {
    if (!register.ready) return 'Assignments unavailable';
    const names = register.defaults
      .filter((d) => d.instrumentId === instrument.id && d.instrumentType === instrument.instrumentType)
      .map((d) => members.find((m) => m.id === d.userId))
      .filter((m): m is CompanyMember => !!m)
      .map(memberName);
    return names.length > 0 ? names.join(', ') : 'Unassigned';
  };

  const remove = async (instrument: TestingInstrument) => {
    if (!window.confirm('Are you sure you want to delete this instrument? This cannot be undone.')) return;
    try {
      await runJournaledMutation(syncClient as unknown as JournalSyncClient, mutators.testing_equipment.delete({id: instrument.id}) as never);
      toast.success('Instrument removed.');
    } catch (error) {
      console.error('[Equipment] Delete failed:', error);
      toast.error('Could not remove instrument.');
    }
  };

  const add = () => setEditing({open: true, instrument: null});
  return (
    <div className="mx-auto max-w-6xl space-y-6 py-6">
      <header className="flex flex-wrap items-start justify-between gap-4">
        <div className="space-y-1">
          <h1 className="text-2xl font-semibold">Testing Equipment</h1>
          <p className="max-w-2xl text-sm text-muted-foreground">
            Track your calibrated electrical and ventilation testing instruments. Maintain accurate equipment records for reliable test results and professional
            certificates.
          </p>
        </div>
        <Button type="button" onClick={add} disabled={!register.equipmentReady}>
          <PlusIcon aria-hidden />
          Add Instrument
        </Button>
      </header>
      {register.equipment.length === 0 ? (
        !register.equipmentReady ? (
          <p className="text-sm text-muted-foreground">Loading equipment…</p>
        ) : (
          <Card>
            <CardContent className="flex flex-col items-center gap-3 py-10 text-center">
              <WrenchIcon className="size-8 text-muted-foreground" aria-hidden />
              <h2 className="text-lg font-medium">No Test Equipment Added</h2>
              <p className="max-w-md text-sm text-muted-foreground">
                Add your calibrated testing instruments once, then select them from the relevant certificate.
              </p>
              <Button type="button" onClick={add}>
                Add Your First Instrument
              </Button>
            </CardContent>
          </Card>
        )
      ) : (
        <ul className="grid gap-4 sm:grid-cols-2 lg:grid-cols-3" aria-label="Instruments">
          {register.equipment.map((instrument) => (
            <li key={instrument.id}>
              <Card data-instrument-id={instrument.id}>
                <CardHeader className="flex flex-row items-center justify-between gap-2">
                  <CardTitle className="text-base">{instrument.instrumentType}</CardTitle>
                  <InstrumentCalibrationBadge instrument={instrument} />
                </CardHeader>
                <CardContent className="space-y-1 text-sm">
                  <p>{[instrument.make, instrument.model].filter((p) => p && p.trim()).join(' - ')}</p>
                  <p className="text-muted-foreground">{`S/N: ${instrument.serialNumber || 'Not recorded'}`}</p>
                  {instrument.calibrationCertificateNumber ? (
                    <p className="text-muted-foreground">{`Cert: ${instrument.calibrationCertificateNumber}`}</p>
                  ) : null}
                  <p data-slot="used-by">{`Used by: ${usedBy(instrument)}`}</p>
                  <div className="flex gap-2 pt-2">
                    <Button type="button" size="sm" variant="outline" disabled={!register.equipmentReady} onClick={() => setEditing({open: true, instrument})}>
                      <PencilIcon aria-hidden />
                      Edit
                    </Button>
                    <Button type="button" size="sm" variant="outline" onClick={() => void remove(instrument)}>
                      <Trash2Icon aria-hidden />
                      Delete
                    </Button>
                  </div>
                </CardContent>
              </Card>
            </li>
          ))}
        </ul>
      )}
      <EquipmentEditorModal isOpen={editing.open} onOpenChange={(open) => setEditing((was) => ({...was, open}))} initialData={editing.instrument} />
    </div>
  );
}
