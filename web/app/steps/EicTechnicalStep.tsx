import {PlaceholderPage} from '../pages/PlaceholderPage.tsx';

/** Stands in the route table until the editor's step lands. */
export default function EicTechnicalStep() {
  return <PlaceholderPage name="EIC Technical step" />;
}
