import {PlaceholderPage} from '../pages/PlaceholderPage.tsx';

/** Stands in the route table until the editor's step lands. */
export default function EicrCircuitScheduleStep() {
  return <PlaceholderPage name="EICR Circuit Schedule step" />;
}
