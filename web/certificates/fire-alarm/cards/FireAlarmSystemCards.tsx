import {MwPartCard, SubHeading, TextField} from '../../minor-works/cards/mwCardParts.tsx';
import {objectOf, TickGrid, usePartWriter, type FireAlarmCardProps} from './faCardParts.tsx';

// Parts 2, 3 and 5 of the certificate: the system, its grade and category, and
// the written information issued to the user.

const SYSTEM_IS = [
  ['new', 'New'],
  ['extension', 'Extension'],
  ['modification', 'Modification'],
] as const;

const DESCRIPTION_LABEL = 'Description and extent of the system covered by this certificate, including protected areas';
const DESCRIPTION_PLACEHOLDER = 'e.g., AICO SMOKE DETECTION SYSTEM LD2, D1 COMMISSIONING IN A FLAT — LIVING ROOM, HALLWAYS AND KITCHEN.';

export function FireAlarmSystemCard(props: FireAlarmCardProps) {
  const {current, write} = usePartWriter(props, 'part2_system_details');
  const disabled = props.isContentLocked;
  const systemIs = objectOf(current.systemIs);
  return (
    <MwPartCard
      id="part-2"
      title="Part 2: Details of the Fire Detection and Fire Alarm System"
      description="Specify the type and scope of the fire alarm system"
      isContentLocked={disabled}
    >
      <TickGrid items={SYSTEM_IS} values={systemIs} disabled={disabled} columns={1} onChange={(key, on) => write({systemIs: {...systemIs, [key]: on}})} />
      <TextField
        label={
          <span>
            {DESCRIPTION_LABEL} <span className="font-normal text-muted-foreground">(only applicable to category LD2/PD2 systems)</span>
          </span>
        }
        rows={4}
        placeholder={DESCRIPTION_PLACEHOLDER}
        value={current.description}
        onChange={(text) => write({description: text})}
        disabled={disabled}
      />
      <TextField
        label="See additional page No."
        placeholder="N/A"
        value={current.additionalPageNo}
        onChange={(text) => write({additionalPageNo: text})}
        disabled={disabled}
        containerClassName="max-w-xs"
      />
    </MwPartCard>
  );
}

const GRADES = ['C', 'D1', 'D2', 'F1', 'F2'].map((k) => [k, k] as const);
const CATEGORIES = ['LD1', 'LD2', 'LD3', 'PD1', 'PD2'].map((k) => [k, k] as const);

export function FireAlarmGradeCard(props: FireAlarmCardProps) {
  const {current, write} = usePartWriter(props, 'part3_grade_category');
  const disabled = props.isContentLocked;
  const group = (key: 'systemGrade' | 'systemCategory') => {
    const values = objectOf(current[key]);
    return {values, onChange: (k: string, on: boolean) => write({[key]: {...values, [k]: on}})};
  };
  return (
    <MwPartCard
      id="part-3"
      title="Part 3: Description of System Grade and System Category"
      description="Tick brackets as appropriate"
      isContentLocked={disabled}
    >
      <SubHeading>System Grade</SubHeading>
      <TickGrid items={GRADES} {...group('systemGrade')} disabled={disabled} columns={5} />
      <SubHeading>System Category</SubHeading>
      <TickGrid items={CATEGORIES} {...group('systemCategory')} disabled={disabled} columns={5} />
    </MwPartCard>
  );
}

export const USER_INSTRUCTIONS = [
  ['operationOfTheSystem', 'Operation of the system'],
  ['actionInEventOfFireAlarm', 'Action to be taken in the event of a fire alarm signal'],
  ['avoidanceOfFalseAlarms', 'Avoidance of false alarms and action in the event of a false alarm'],
  ['warningCarbonMonoxideFalseAlarm', 'Warning that apparent false alarm from carbon monoxide detector(s) may not be false alarm'],
  ['routineTestingOfTheSystem', 'Routine testing of the system'],
  ['servicingAndMaintenanceOfTheSystem', 'Servicing and maintenance of the system (including intervals at which any batteries should be replaced)'],
  ['needToKeepClearSpaceAroundDetectors', 'The need to keep clear space around all detectors and manual call points'],
  ['specialPrecautionsLithiumBatteries', 'Special precautions relevant to any lithium batteries used in the system'],
  ['checkingSystemOnReoccupation', 'Checking the system on reoccupation of the dwelling after a vacation etc.'],
  ['needToAvoidContaminationByPaint', 'The need to avoid contamination of detectors by paint'],
  ['asFittedDrawings', 'As-fitted drawings'],
] as const;

const DECLARATION =
  'I/We the undersigned declare that the occupier*** of the domestic premises (or owner in the case of a house in multiple occupancy) has been provided with written information about essential aspects of the operation and maintenance of the system, in accordance with the recommendations of Clause 24 of';
const FOOTNOTE =
  '*** In the case of a newly-built property, and where the future occupier is unknown, the User Instructions should be issued to the builder for onward transmission to the purchaser, together with the related electrical safety certificate.';

export function FireAlarmUserInstructionsCard(props: FireAlarmCardProps) {
  const {current, write} = usePartWriter(props, 'part5_user_instructions');
  const disabled = props.isContentLocked;
  return (
    <MwPartCard
      id="part-5"
      title="Part 5: User Instructions"
      description="Tick brackets to indicate that the written information has been issued to the user"
      isContentLocked={disabled}
    >
      <SubHeading>Information Provided to User</SubHeading>
      <p className="text-sm leading-relaxed">
        {DECLARATION} <em>BS 5839-6</em>, including the following:
      </p>
      <TickGrid items={USER_INSTRUCTIONS} values={current} disabled={disabled} onChange={(key, on) => write({[key]: on})} />
      <p className="text-xs text-muted-foreground">{FOOTNOTE}</p>
    </MwPartCard>
  );
}
