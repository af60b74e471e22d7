import {PlaceholderPage} from '../pages/PlaceholderPage.tsx';

/** Stands in the route table until the editor's step lands. */
export default function EicCircuitScheduleStep() {
  return <PlaceholderPage name="EIC Circuit Schedule step" />;
}
