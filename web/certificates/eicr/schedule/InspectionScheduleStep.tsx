import {useCallback, useMemo, useState} from 'react';
import {LIST_QUERY_OPTIONS, useSyncQuery} from '../../../sync/useSyncQuery.ts';
import {useAuth} from '../../../auth/AuthProvider.tsx';
import {namedQueries} from '../../../data/queries.ts';
import type {PlainObject} from '../../../base/merge.ts';
import {toast} from '../../../ui/toast.tsx';
import {SignatureBlock} from '../../signing/SignatureBlock.tsx';
import type {SignerUser} from '../../signing/SignAsPicker.tsx';
import {ConfirmStatusChangeDialog} from '../../status/ConfirmStatusChangeDialog.tsx';
import {getSystemTypeCode} from '../../../schedules/earthingSystem.ts';
import {applyChecklistPreset, buildAllOkSchedule, buildDomesticSchedule, checklistPresetFromSchedule, type ChecklistPreset} from '../checklistPresets.ts';
import {EICR_INSPECTION_SCHEDULE, type ScheduleSection} from '../../../domain/inspectionSchedule.ts';
import {ObservationDialogSlot} from '../observationDialogSlot.tsx';
import {copyPart9} from '../scheduleEdits.ts';
import {ChecklistPresetBar} from './ChecklistPresets.tsx';
import {ScheduleSectionCard} from './ScheduleSectionCard.tsx';
import {CLOSED_SCHEDULE_DIALOG, useInspectionSchedule} from './useInspectionSchedule.tsx';
import {VirtualInspectionSchedule} from './VirtualInspectionSchedule.tsx';

const NO_COMPANY = 'no-company';
const SIGNATORY = 'part9_inspection_schedule.scheduleOfItemsInspected.scheduleSignatory';

/** Step 4 of the EICR: Part 9, the schedule of items inspected. */
export function Step4_Schedule() {
  const schedule = useInspectionSchedule();
  const {
    report,
    reportRef,
    isLocked,
    modalState,
    setModalState,
    confirmationState,
    setConfirmationState,
    observationPhotosMap,
    buildFullPath,
    handleAddStatus,
    handleEditObservation,
    handleDeleteObservation,
    handleModalSubmit,
    createSelectHandler,
    updateScheduleAndSummary,
  } = schedule;
  const {user} = useAuth();
  const companyId = user?.companyId ?? NO_COMPANY;
  const [members = []] = useSyncQuery(namedQueries.user_87f75eb0({p0: companyId}), {...LIST_QUERY_OPTIONS, enabled: !!user?.companyId});
  const signers = useMemo<SignerUser[]>(
    () =>
      (members as unknown as Array<{id: string; name?: string | null; role?: string | null}>).map((u) => ({
        id: u.id,
        name: u.name ?? null,
        role: u.role ?? null,
      })),
    [members],
  );
  const [applyToAll, setApplyToAll] = useState(false);
  const [applying, setApplying] = useState(false);
  const latestReport = useCallback(() => reportRef.current as unknown as PlainObject | null, [reportRef]);

  const applyPreset = async (preset: ChecklistPreset, name: string) => {
    const current = reportRef.current;
    if (!current || isLocked || applying) return;
    setApplying(true);
    try {
      const part9 = copyPart9(current);
      part9.scheduleOfItemsInspected = applyChecklistPreset(part9.scheduleOfItemsInspected, preset);
      const {locallySaved} = await updateScheduleAndSummary(part9);
      if (locallySaved) toast.success(`${name} applied`);
      else toast.error('Could not apply the checklist preset. Try again.');
    } catch {
      toast.error('Could not apply the checklist preset. Try again.');
    } finally {
      setApplying(false);
    }
  };
  const systemType = () => {
    const part7 = reportRef.current?.part7_supply_earthing as PlainObject | null | undefined;
    return getSystemTypeCode((part7?.systemTypeAndEarthing ?? null) as Record<string, unknown> | null);
  };

  const renderSection = useCallback(
    (section: ScheduleSection) => (
      <ScheduleSectionCard
        section={section}
        report={report as unknown as PlainObject | null}
        latestReport={latestReport}
        isLocked={isLocked}
        observationPhotosMap={observationPhotosMap}
        buildFullPath={buildFullPath}
        onAddStatus={handleAddStatus}
        onEditObservation={handleEditObservation}
        onDeleteObservation={(path, id) => void handleDeleteObservation(path, id)}
        updateScheduleAndSummary={updateScheduleAndSummary}
      />
    ),
    [
      report,
      latestReport,
      isLocked,
      observationPhotosMap,
      buildFullPath,
      handleAddStatus,
      handleEditObservation,
      handleDeleteObservation,
      updateScheduleAndSummary,
    ],
  );

  const part9 = report?.part9_inspection_schedule as PlainObject | null | undefined;
  const signatory = SIGNATORY;
  const dialogObservation = {
    ...(modalState.editingObservationId ? {id: modalState.editingObservationId} : {}),
    observationText: modalState.initialComment,
    locationReference: modalState.initialLocation,
    code: modalState.itemCode || 'C3',
    linkedItemRef: modalState.itemRef || '',
    photos: modalState.initialPhotos,
  };

  return (
    <div className="grid gap-4">
      <header>
        <h2 className="text-xl font-semibold">Part 9: Schedule of Items Inspected</h2>
        <p className="text-sm text-muted-foreground">Enter ✓, N/A or Classification Code C1, C2, C3 or FI, as applicable.</p>
      </header>
      <ChecklistPresetBar
        schedule={part9?.scheduleOfItemsInspected ?? {}}
        disabled={isLocked || applying || !report}
        onDomestic={() => void applyPreset(checklistPresetFromSchedule(buildDomesticSchedule(systemType())), 'Domestic preset')}
        onReset={() => void applyPreset(checklistPresetFromSchedule(buildAllOkSchedule()), 'Reset')}
        onApply={(preset, name) => void applyPreset(preset, name)}
      />
      <VirtualInspectionSchedule
        sections={EICR_INSPECTION_SCHEDULE}
        renderSection={renderSection}
        footer={
          <SignatureBlock
            basePath={signatory}
            title="Schedule of Items Inspected by:"
            description="Inspector details for the schedule of items inspected"
            fields={{name: 'name', signature: 'signature', date: 'date'}}
            labels={{name: 'Inspector Name (CAPITALS)', signature: 'Digital Signature', date: 'Date'}}
            placeholders={{name: 'JANE INSPECTOR', signature: 'Jane Inspector'}}
            users={signers}
            currentUser={user ? {id: user.id, name: user.name, role: user.role ?? null} : null}
            isLocked={isLocked}
            isApplyToAllEnabled={applyToAll}
            onApplyToAllChange={setApplyToAll}
            onSelectUser={createSelectHandler(signatory, applyToAll, setApplyToAll)}
          />
        }
      />
      <ObservationDialogSlot
        isOpen={modalState.isOpen}
        onOpenChange={(open) => !open && setModalState(CLOSED_SCHEDULE_DIALOG)}
        reportId={(report?.id as string | undefined) || null}
        observation={dialogObservation}
        isEditing={!!modalState.editingObservationId}
        onSubmit={handleModalSubmit}
        onDelete={modalState.editingObservationId ? () => void handleDeleteObservation(modalState.itemPath, modalState.editingObservationId!) : undefined}
      />
      <ConfirmStatusChangeDialog
        open={confirmationState !== null}
        observationCount={confirmationState?.observationCount ?? 1}
        description={confirmationState?.description}
        onOpenChange={(open) => {
          if (open) return;
          const current = confirmationState;
          setConfirmationState(null);
          current?.onCancel?.();
        }}
        onConfirm={() => {
          const current = confirmationState;
          // Cleared first: the dialog reports its closing right after this click, which must not cancel.
          if (current) current.onCancel = undefined;
          setConfirmationState(null);
          current?.onConfirm();
        }}
      />
    </div>
  );
}
