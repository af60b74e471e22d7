import type {EicrReportDocument} from '../../../data/eicrRecord.ts';
import {TRAINING_OBSERVATION_NOTES} from '../../../onboarding/trainingData.ts';
import type {TrainingOnboardingSession} from '../../../onboarding/trainingSession.tsx';
import {createDefaultInspectionSchedule} from '../defaultSchedule.ts';

// The EICR a trainee writes when the sandbox holds no saved one yet: one
// twelve-way board filled from the last board read, the coded training
// observations, and a made-up job. Its ids all begin "training-", so no
// write of it can reach the synchronised tables.

export const TRAINING_BOARD_MIN_CIRCUITS = 12;
export const TRAINING_OCCUPIER = 'Kelvanor training installation';

const text = (value: unknown) => (typeof value === 'string' ? value : typeof value === 'number' ? String(value) : '');
const pick = (row: Record<string, unknown>, ...keys: string[]) => keys.map((key) => row[key]).find((value) => value !== undefined && value !== null);

function isoDay(now: Date): string {
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}

export function buildTrainingReport(
  session: Pick<TrainingOnboardingSession, 'id' | 'sandboxData'>,
  user: {id: string; companyId?: string | null},
  now: Date = new Date(),
): EicrReportDocument {
  const reportId = `training-${session.id}`;
  const boardId = `${reportId}-board`;
  const schedule = session.sandboxData?.schedule ?? [];
  const count = Math.max(TRAINING_BOARD_MIN_CIRCUITS, schedule.length);
  const circuits = Array.from({length: count}, (_, i) => {
    const n = i + 1;
    const row = (schedule[i] ?? {}) as Record<string, unknown>;
    return {
      id: `${boardId}-circuit-${n}`,
      boardId,
      order: n,
      circuitNumber: text(pick(row, 'circuitNumber', 'circuit_number') ?? n),
      description: text(pick(row, 'description', 'circuitDescription') ?? ''),
    };
  });
  const notes = TRAINING_OBSERVATION_NOTES.join('\n');
  const observations = (session.sandboxData?.observations ?? []).flatMap((item, i) => {
    if (!('comment' in item)) return [];
    const n = i + 1;
    return [
      {
        id: `${reportId}-observation-${n}`,
        reportId,
        itemNo: String(n),
        order: String(n),
        code: item.code,
        observationText: item.comment,
        locationReference: text(item.location) || null,
        linkedItemRef: text(item.linkedItemRef) || null,
        sourceText: notes,
        photos: [],
      },
    ];
  });
  const siteAddress = session.sandboxData?.siteAddress ?? '';
  const clientName = session.sandboxData?.clientName ?? '';
  const record = {
    id: reportId,
    creatorId: user.id,
    assigneeId: user.id,
    companyId: user.companyId || 'training-company',
    clientId: 'training-client',
    certificateRevision: 'AM4',
    serial_number: 'TRAINING-EICR',
    createdAt: now.toISOString(),
    dateOfReport: isoDay(now),
    siteAddress,
    status: null,
    completedAt: null,
    scheduledDate: null,
    nextInspectionDate: null,
    lockReferenceNumber: null,
    kanbanOrder: null,
    columnPlacedAt: null,
    updatedAt: null,
    ai_observation_draft: notes,
    ai_input_history: [],
    isClientAccessUnlocked: false,
    isArchived: false,
    circuits: [],
    circuit_tests: [],
    observations,
    part1_details: {
      clientDetails: {name: clientName, address: siteAddress},
      contractorDetails: {},
      installationDetails: {occupier: TRAINING_OCCUPIER, address: siteAddress},
    },
    part2_details: {purpose: 'Periodic inspection', occupier: TRAINING_OCCUPIER},
    part3_details: null,
    part4_details: null,
    part5_summary: null,
    part6_details: null,
    part7_supply_earthing: null,
    part8_earthing_arrangements: null,
    part9_inspection_schedule: createDefaultInspectionSchedule(),
    part10_schedule_pages: null,
    part11a_db_details: null,
    part11b_test_summary: null,
    boards: [
      {
        id: boardId,
        reportId,
        designation: 'DB-1',
        location: 'Hallway',
        order: 1,
        phaseConfiguration: '1',
        numWays: TRAINING_BOARD_MIN_CIRCUITS,
        supplyPolarityConfirmed: true,
        phaseSequenceConfirmed: false,
        circuits,
        circuit_tests: circuits.map((circuit) => ({id: circuit.id, circuitId: circuit.id})),
      },
    ],
  };
  return record as unknown as EicrReportDocument;
}
