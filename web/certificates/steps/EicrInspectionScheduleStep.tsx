import {Step4_Schedule} from '../eicr/schedule/InspectionScheduleStep.tsx';

/** Step 4 of the EICR editor: the schedule of items inspected. */
export default function EicrInspectionScheduleStep() {
  return <Step4_Schedule />;
}
