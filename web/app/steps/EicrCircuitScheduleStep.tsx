import {Step5_CircuitSchedule} from '../../schedules/step/CircuitScheduleStep.tsx';

/** Step 5 of the EICR editor, loaded on its own. */
export default Step5_CircuitSchedule;
