import {PlaceholderPage} from '../pages/PlaceholderPage.tsx';

/** Stands in the route table until the editor's step lands. */
export default function EicDeclarationsStep() {
  return <PlaceholderPage name="EIC Declarations step" />;
}
