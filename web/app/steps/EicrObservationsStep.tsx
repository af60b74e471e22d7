import {PlaceholderPage} from '../pages/PlaceholderPage.tsx';

/** Stands in the route table until the editor's step lands. */
export default function EicrObservationsStep() {
  return <PlaceholderPage name="EICR Observations step" />;
}
