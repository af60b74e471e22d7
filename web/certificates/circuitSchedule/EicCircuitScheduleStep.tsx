import {useCallback, useMemo} from 'react';
import type {PlainObject} from '../../base/merge.ts';
import {useAuth} from '../../auth/AuthProvider.tsx';
import type {InstrumentLike} from '../../domain/officeRules.ts';
import {useTestingEquipment} from '../../instruments/useTestingEquipment.tsx';
import type {SignerUser} from '../signing/SignAsPicker.tsx';
import {normalizeEicRevision} from '../../data/reportTypes.ts';
import {useEICForm} from '../eic/EICFormProvider.tsx';
import {EIC_SUPPLY} from '../../schedules/tools/testerReadings.ts';
import {AdditionalNotesCard, EicNotesEditor, eicNotesBadge} from '../../schedules/tools/NotesCard.tsx';
import {
  CircuitScheduleBody,
  scheduleFormOf,
  type CircuitScheduleStepProps,
  type ScheduleNotesProps,
  type ScheduleVariant,
  type TestSummarySigning,
} from './CircuitScheduleStep.tsx';

const text = (value: unknown) => (typeof value === 'string' ? value : '');

/** The EIC signs in a member's name and position; the test summary's slots offer the company's instruments. */
function useEicTestSummarySigning(form: ReturnType<typeof useEICForm>): TestSummarySigning {
  const {user} = useAuth();
  const {allUsers: rows, signAllEmptyFields, signSingleBlock} = form;
  const {equipment} = useTestingEquipment(user?.companyId);
  const currentUser = useMemo(() => (user ? {id: user.id, name: user.name ?? null} : null), [user]);
  const allUsers = useMemo<SignerUser[]>(() => {
    const listed = rows.map((u) => ({id: text(u.id), name: text(u.name) || null}));
    // Someone who cannot see the company's members can still sign as themselves.
    return listed.length > 0 ? listed : currentUser ? [currentUser] : [];
  }, [rows, currentUser]);
  const signerOf = useCallback(
    (chosen: SignerUser) => ({name: chosen.name ?? '', position: text(rows.find((u) => u.id === chosen.id)?.position) || null}),
    [rows],
  );
  const signAll = useCallback((chosen: SignerUser, date: string) => signAllEmptyFields(signerOf(chosen), date), [signAllEmptyFields, signerOf]);
  const signOne = useCallback((path: string, chosen: SignerUser, date: string) => signSingleBlock(path, signerOf(chosen), date), [signSingleBlock, signerOf]);
  return useMemo(
    () => ({allUsers, currentUser, equipment: equipment as readonly InstrumentLike[], signAllEmptyFields: signAll, signSingleBlock: signOne}),
    [allUsers, currentUser, equipment, signAll, signOne],
  );
}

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
  const testSummary = useEicTestSummarySigning(form);
  const adapter = scheduleFormOf(form, {
    testSummary,
    addObservation: null,
    training: false,
    // The automatic maximum Zs waits for the boards; the page itself never waits.
    boardsReady: form.boardsReady,
    showLoading: false,
    reminderReady: true,
  });
  return <CircuitScheduleBody form={adapter} variant={EIC_SCHEDULE} instrumentControls={instrumentControls} />;
}
