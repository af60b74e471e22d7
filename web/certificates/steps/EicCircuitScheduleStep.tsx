import {instrumentLinkSlot} from '../../instruments/InstrumentLinkControls.tsx';
import type {CircuitScheduleStepProps} from '../circuitSchedule/CircuitScheduleStep.tsx';
import {Step4_EIC_CircuitSchedule} from '../circuitSchedule/EicCircuitScheduleStep.tsx';

/** Step 4 of the EIC/COC editor, loaded on its own, with the live instrument link beside the grid unless told otherwise. */
export default function EicCircuitScheduleStep({instrumentControls = instrumentLinkSlot}: CircuitScheduleStepProps = {}) {
  return <Step4_EIC_CircuitSchedule instrumentControls={instrumentControls} />;
}
