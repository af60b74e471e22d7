import type {ReactNode} from 'react';
import {EicPartCard, PartTextField, useIsAm4} from './cardParts.tsx';

const P = 'part3_existing_comments';

/** Part 3 of an EIC: what the existing installation was found like, where the work adds to or alters one. */
export function EICExistingCommentsCard() {
  const am4 = useIsAm4();
  // The description template picker joins here while the card is editable:
  // EICDescriptionTemplatePicker with field path "part3_existing_comments.commentsOnExistingInstallation",
  // the current comments, eicWorkType(report) (./workType.ts) and an apply that writes them.
  // TEMPLATE PICKER SLOT: shown only while useEicCardDisabled() is false.
  const commentsPicker: ReactNode = null;
  return (
    <EicPartCard id="eic-part-3" title="Part 3: Comments on the Existing Installation"
      subtitle="In the case of an addition or alteration, see Regulation 644.1.2">
      <PartTextField path={`${P}.commentsOnExistingInstallation`} rows={3} label="Comments on existing installation" labelBadge="If applicable"
        labelAside={commentsPicker}
        placeholder="Enter any comments regarding the existing installation, or enter 'NONE' if not applicable" />
      {am4 ? (
        <div className="md:w-1/2">
          <PartTextField path={`${P}.continuationPageNos`} label="Continuation page number(s)" placeholder="e.g. 7" />
        </div>
      ) : null}
    </EicPartCard>
  );
}
