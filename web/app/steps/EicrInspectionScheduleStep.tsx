import {PlaceholderPage} from '../pages/PlaceholderPage.tsx';

/** Stands in the route table until the editor's step lands. */
export default function EicrInspectionScheduleStep() {
  return <PlaceholderPage name="EICR Inspection Schedule step" />;
}
