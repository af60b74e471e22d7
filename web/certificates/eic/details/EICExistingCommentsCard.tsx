import type {ReactNode} from 'react';
import {useEICFormActions, useEICFormSelector} from '../EICFormProvider.tsx';
import {EICDescriptionTemplatePicker} from '../templatePickers.tsx';
import {EicPartCard, PartTextField, useEicCardDisabled, useIsAm4} from './cardParts.tsx';
import {eicWorkType} from './workType.ts';

const P = 'part3_existing_comments';

/** Its own component: it follows the comments as they are typed, the card around it does not. */
function CommentsPicker() {
  const {updateReport} = useEICFormActions();
  const comments = useEICFormSelector((form) => (form.report?.[P] ?? null) as Record<string, unknown> | null) ?? {};
  const installationType = useEICFormSelector((form) => eicWorkType(form.report));
  return (
    <EICDescriptionTemplatePicker
      fieldPath={`${P}.commentsOnExistingInstallation`}
      currentValue={comments.commentsOnExistingInstallation}
      installationType={installationType}
      onApply={(text) => void updateReport({[P]: {...comments, commentsOnExistingInstallation: text}})}
    />
  );
}

/** Part 3 of an EIC: what the existing installation was found like, where the work adds to or alters one. */
export function EICExistingCommentsCard() {
  const am4 = useIsAm4();
  const disabled = useEicCardDisabled();
  const commentsPicker: ReactNode = disabled ? null : <CommentsPicker />;
  return (
    <EicPartCard
      id="eic-part-3"
      title="Part 3: Comments on the Existing Installation"
      subtitle="In the case of an addition or alteration, see Regulation 644.1.2"
    >
      <PartTextField
        path={`${P}.commentsOnExistingInstallation`}
        rows={3}
        label="Comments on existing installation"
        labelBadge="If applicable"
        labelAside={commentsPicker}
        placeholder="Enter any comments regarding the existing installation, or enter 'NONE' if not applicable"
      />
      {am4 ? (
        <div className="md:w-1/2">
          <PartTextField path={`${P}.continuationPageNos`} label="Continuation page number(s)" placeholder="e.g. 7" />
        </div>
      ) : null}
    </EicPartCard>
  );
}
