import type {PlainObject} from '../../base/merge.ts';
import {normalizeEicRevision} from '../../data/reportTypes.ts';
import {useEICForm} from '../eic/EICFormProvider.tsx';
import {EIC_SUPPLY} from '../../schedules/tools/testerReadings.ts';
import {AdditionalNotesCard, EicNotesEditor, eicNotesBadge} from '../../schedules/tools/NotesCard.tsx';
import {CircuitScheduleBody, scheduleFormOf, type CircuitScheduleStepProps, type ScheduleNotesProps, type ScheduleVariant} from './CircuitScheduleStep.tsx';

export const EIC_SCHEDULE_TITLE = 'Part 9A&B: Schedule of Circuit Details & Test Results';

/** The EIC's notes, for every company: free text or a ventilation schedule whose summary becomes the notes. */
function EicScheduleNotes({report, updateReport, locked}: ScheduleNotesProps) {
  const particulars = (report.part6_particulars ?? null) as PlainObject | null;
  return (
    <AdditionalNotesCard kind="EIC" badge={eicNotesBadge(particulars)} locked={locked}>
      <EicNotesEditor value={particulars ?? {}} disabled={locked} onChange={(next) => void updateReport({part6_particulars: next})} />
    </AdditionalNotesCard>
  );
}

export const EIC_SCHEDULE: ScheduleVariant = {
  kind: 'EIC',
  title: EIC_SCHEDULE_TITLE,
  testId: 'eic-circuit-schedule-step',
  partPrefix: '9',
  supply: EIC_SUPPLY,
  ownerKey: 'eicReportId',
  showMaximumZsSource: (report) => normalizeEicRevision(report.certificateRevision) === 'AM4',
  // An EIC is built in one visit: the card and the summary are drawn at once.
  deferSections: false,
  skeletonRegion: false,
  Notes: EicScheduleNotes,
};

/**
 * Step 4 of the EIC and the COC: the EICR's schedule over the EIC form. It
 * records no observations and has no training or loading state of its own.
 */
export function Step4_EIC_CircuitSchedule({instrumentControls}: CircuitScheduleStepProps = {}) {
  const form = useEICForm();
  const adapter = scheduleFormOf(form, {
    addObservation: null,
    training: false,
    // The automatic maximum Zs waits for the boards; the page itself never waits.
    boardsReady: form.boardsReady,
    showLoading: false,
    reminderReady: true,
  });
  return <CircuitScheduleBody form={adapter} variant={EIC_SCHEDULE} instrumentControls={instrumentControls} />;
}
