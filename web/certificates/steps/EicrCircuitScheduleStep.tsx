import {instrumentLinkSlot} from '../../instruments/InstrumentLinkControls.tsx';
import {Step5_CircuitSchedule, type CircuitScheduleStepProps} from '../circuitSchedule/CircuitScheduleStep.tsx';

/** Step 5 of the EICR editor, loaded on its own, with the live instrument link beside the grid unless told otherwise. */
export default function EicrCircuitScheduleStep({instrumentControls = instrumentLinkSlot}: CircuitScheduleStepProps = {}) {
  return <Step5_CircuitSchedule instrumentControls={instrumentControls} />;
}
