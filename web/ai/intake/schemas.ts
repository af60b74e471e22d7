import {z} from 'zod';
import {isAm4FieldKey, UNKNOWN_AM4_FIELD} from './fieldKeys.ts';

// The records that cross between the Pilotra job client and the API server.
// DOM-free: the server validates what it stores and what a model answers with
// the same rules the client applies to every record it receives.

const text = (max: number) => z.string().max(max);
const textBetween = (min: number, max: number) => z.string().min(min).max(max);

export const INTAKE_REVISION = 'AM4';
export const INTAKE_CERTIFICATE_TYPES = ['EIC', 'COC'] as const;
export type IntakeCertificateType = (typeof INTAKE_CERTIFICATE_TYPES)[number];

export const OBSERVATION_CODES = ['C1', 'C2', 'C3', 'FI', 'LIM', 'N/A'] as const;
export type IntakeObservationCode = (typeof OBSERVATION_CODES)[number];

export const INTAKE_STAGES = ['rendering', 'orienting', 'extracting', 'observations', 'circuits', 'transcribing', 'ready'] as const;
export type IntakeStage = (typeof INTAKE_STAGES)[number];

export const INTAKE_JOB_STATES = ['running', 'completed', 'failed'] as const;
export type IntakeJobState = (typeof INTAKE_JOB_STATES)[number];

export const INTAKE_ACTION_KINDS = [
  'duplicate_circuit',
  'delete_circuit',
  'fill_column',
  'duplicate_board',
  'replace_layout',
  'add_snippets',
  'apply_field_snippet',
  'move_circuit',
  'insert_circuit',
  'feed_board',
  'update_observation',
  'convert_observation_to_note',
  'delete_observations',
] as const;
export type IntakeActionKind = (typeof INTAKE_ACTION_KINDS)[number];

/** Actions that remove or rearrange what the user entered: the server only proposes them. */
export const DESTRUCTIVE_INTAKE_ACTIONS = [
  'delete_circuit',
  'delete_observations',
  'replace_layout',
  'move_circuit',
  'convert_observation_to_note',
] as const satisfies readonly IntakeActionKind[];
export type DestructiveIntakeActionKind = (typeof DESTRUCTIVE_INTAKE_ACTIONS)[number];

export function isDestructiveIntakeAction(kind: string): kind is DestructiveIntakeActionKind {
  return (DESTRUCTIVE_INTAKE_ACTIONS as readonly string[]).includes(kind);
}

/** A value of one field: text, a finite number or a tick. */
export const intakeValueSchema = z.union([text(6000), z.number().finite(), z.boolean()]);
export type IntakeValue = z.infer<typeof intakeValueSchema>;

export const intakeChangeSchema = z.strictObject({
  field: z.string().refine(isAm4FieldKey, {message: UNKNOWN_AM4_FIELD}),
  value: intakeValueSchema,
  board: text(200).nullable(),
  circuit: text(50).nullable(),
  source: text(1000),
});
export type IntakeChange = z.infer<typeof intakeChangeSchema>;

export const intakeObservationSchema = z.strictObject({
  comment: textBetween(1, 6000),
  code: z.enum(OBSERVATION_CODES),
  location: text(1000),
  linkedItemRef: text(200),
  sourceText: text(6000),
  statusSourceRef: text(200).optional(),
});
export type IntakeObservation = z.infer<typeof intakeObservationSchema>;

export const intakeObservationPatchSchema = z.strictObject({
  code: z.enum(OBSERVATION_CODES).optional(),
  observationText: z.string().trim().min(1).max(6000).optional(),
  locationReference: text(1000).optional(),
});
export type IntakeObservationPatch = z.infer<typeof intakeObservationPatchSchema>;

export const intakeObservationSnapshotSchema = z.strictObject({
  id: textBetween(1, 200),
  number: z.number().int().positive(),
  code: z.string().nullable(),
  observationText: z.string(),
  locationReference: z.string().nullable(),
  linkedItemRef: z.string().nullable(),
});
export type IntakeObservationSnapshot = z.infer<typeof intakeObservationSnapshotSchema>;

export const intakeActionSchema = z.strictObject({
  action: z.enum(INTAKE_ACTION_KINDS),
  observationIds: z.array(textBetween(1, 200)).min(1).max(100).optional(),
  observationPatch: intakeObservationPatchSchema.optional(),
  observationSnapshot: z.array(intakeObservationSnapshotSchema).min(1).max(100).optional(),
  board: text(200).nullable(),
  circuit: text(200).nullable(),
  row: z.number().int().positive().nullable(),
  newCircuit: text(50).nullable(),
  anchorCircuit: text(200).nullable().optional(),
  position: z.enum(['before', 'after']).nullable().optional(),
  targetRow: z.number().int().min(1).max(500).nullable().optional(),
  targetBoard: text(200).nullable().optional(),
  newBoard: text(200).nullable().optional(),
  ways: z.number().int().min(1).max(72).nullable().optional(),
  phase: z.enum(['1', '3']).nullable().optional(),
  blankDescription: z.literal('Blank').nullable().optional(),
  snippets: z
    .array(z.strictObject({snippet: textBetween(1, 200), quantity: z.number().int().min(1).max(72)}))
    .max(72)
    .optional(),
  field: text(200).nullable(),
  value: intakeValueSchema.nullable(),
  source: text(1000),
});
export type IntakeAction = z.infer<typeof intakeActionSchema>;

// Evidence entries keep only their listed members; anything else is dropped.
const evidenceSchema = z.object({source: z.string(), reason: z.string(), value: z.unknown()});
const readerEvidenceSchema = z.object({source: z.string(), classification: z.string(), value: z.unknown()});
export type IntakeEvidence = z.infer<typeof evidenceSchema>;
export type IntakeReaderEvidence = z.infer<typeof readerEvidenceSchema>;

export const INTAKE_MODES = ['command', 'upload'] as const;
export type IntakeMode = (typeof INTAKE_MODES)[number];

export const intakeResultSchema = z.strictObject({
  changes: z.array(intakeChangeSchema).max(3000),
  actions: z.array(intakeActionSchema).max(100).optional(),
  observations: z.array(intakeObservationSchema),
  issues: z.array(text(1500)).max(100),
  rejectedEvidence: z.array(evidenceSchema).optional(),
  skippedEvidence: z.array(evidenceSchema).optional(),
  readerEvidence: z.array(readerEvidenceSchema).optional(),
  runId: z.string(),
  transcript: z.string().optional(),
  mode: z.enum(INTAKE_MODES),
  provider: z.string(),
  model: z.string(),
  durationMs: z.number().finite(),
});
export type IntakeResult = z.infer<typeof intakeResultSchema>;

export const intakeJobProgressSchema = z.strictObject({
  stage: z.enum(INTAKE_STAGES),
  message: text(500),
  page: z.number().int().positive().optional(),
  total: z.number().int().positive().optional(),
});
export type IntakeJobProgress = z.infer<typeof intakeJobProgressSchema>;

const feedbackEntrySchema = z.strictObject({field: z.string(), value: z.unknown(), source: z.string(), reason: z.string()});
export type IntakeFeedbackEntry = z.infer<typeof feedbackEntrySchema>;

export const intakeJobFeedbackSchema = z.strictObject({
  applied: z.array(z.strictObject({label: z.string(), value: z.string(), source: z.string()})),
  observations: z.number().int().nonnegative(),
  issues: z.array(z.string()),
  skipped: z.array(feedbackEntrySchema).optional(),
  rejected: z.array(feedbackEntrySchema).optional(),
});
export type IntakeJobFeedback = z.infer<typeof intakeJobFeedbackSchema>;

export const intakeJobSchema = z.strictObject({
  id: z.string().min(1),
  reportId: z.string().min(1),
  state: z.enum(INTAKE_JOB_STATES),
  inputName: z.string(),
  progress: intakeJobProgressSchema,
  result: intakeResultSchema.nullable(),
  feedback: intakeJobFeedbackSchema.nullable(),
  error: z.string().nullable(),
  createdAt: z.string(),
  updatedAt: z.string(),
});
export type IntakeJob = z.infer<typeof intakeJobSchema>;

/** The answer of every job endpoint: start and cancel always hold a job, status may hold none. */
export const intakeJobAnswerSchema = z.object({job: intakeJobSchema.nullable()});
export type IntakeJobAnswer = z.infer<typeof intakeJobAnswerSchema>;

export const intakeBoardContextSchema = z.strictObject({
  id: textBetween(1, 200),
  designation: text(200),
  circuits: z.array(text(50)).max(500),
});

/** What the editor knew when the input was taken: its boards and circuits and, for an EICR, the observation order. */
export const intakeContextSchema = z.strictObject({
  observationOrder: z.array(textBetween(1, 200)).max(1000).optional(),
  certificateType: z.enum(INTAKE_CERTIFICATE_TYPES).optional(),
  activeBoardId: textBetween(1, 200).nullable(),
  boards: z.array(intakeBoardContextSchema).max(100),
});
export type IntakeContext = z.infer<typeof intakeContextSchema>;
export type IntakeBoardContext = z.infer<typeof intakeBoardContextSchema>;

/** The first message of the first validation problem, as the job client shows it. */
export function intakeValidationMessage(error: z.ZodError): string {
  return error.issues[0]?.message ?? 'invalid AM4 data';
}

/** The sentence shown for a server or client failure text. */
export function intakeErrorMessage(message: string): string {
  if (!message) return '';
  const lower = message.toLowerCase();
  if (lower.includes('response limit') || lower.includes('output tokens')) {
    return 'Pilotra could not finish this request. No changes were saved. Try one change at a time, or make this change manually.';
  }
  if (lower.includes('invalid am4 data')) {
    return 'Pilotra could not understand this request safely. No changes were saved. Try rephrasing it, or make this change manually.';
  }
  return message;
}
