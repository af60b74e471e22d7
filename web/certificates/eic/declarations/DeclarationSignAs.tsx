import {useMemo, useState, type ReactNode} from 'react';
import {useAuth} from '../../../auth/AuthProvider.tsx';
import {readReportPath} from '../../kit/useCertificateField.tsx';
import {SignAsPicker, type SignerUser} from '../../signing/SignAsPicker.tsx';
import {useEICFormActions, useEICFormSelector} from '../EICFormProvider.tsx';
import {useEicCardDisabled} from '../details/cardParts.tsx';

const text = (value: unknown) => (typeof value === 'string' ? value : '');

export interface DeclarationSignAsProps {
  /** The block's path in the certificate's signature block list. */
  basePath: string;
  /** Offer the date the works were completed as the signing date. */
  suggestWorksCompleted?: boolean;
}

/**
 * The "Sign As..." of one declaration block. Opening it switches to bulk, so
 * a confirmation signs every block unless the user picked "Single".
 */
export function DeclarationSignAs({basePath, suggestWorksCompleted = false}: DeclarationSignAsProps) {
  const {signSingleBlock, signAllEmptyFields} = useEICFormActions();
  const allUsers = useEICFormSelector((form) => form.allUsers);
  const {user} = useAuth();
  const disabled = useEicCardDisabled();
  const [applyAll, setApplyAll] = useState(false);
  const users = useMemo<SignerUser[]>(() => allUsers.map((u) => ({id: text(u.id), name: text(u.name) || null})), [allUsers]);
  const currentUser = useMemo(() => (user ? {id: user.id, name: user.name} : null), [user]);
  const completed = text(useEICFormSelector((form) => readReportPath(form.report, 'part2_work_details.dateWorksCompleted')));
  const sign = (chosen: SignerUser, date: string) => {
    const row = allUsers.find((u) => u.id === chosen.id);
    const role = text(row?.role) || (chosen.id === user?.id ? text(user?.role) : '');
    const signer = {name: chosen.name ?? '', position: text(row?.position) || null, id: chosen.id, role: role || null};
    if (applyAll) signAllEmptyFields(signer, date);
    else signSingleBlock(basePath, signer, date);
    setApplyAll(false);
  };
  return (
    <SignAsPicker
      users={users}
      currentUser={currentUser}
      onSelectUser={sign}
      disabled={disabled}
      isApplyToAllEnabled={applyAll}
      onApplyToAllChange={setApplyAll}
      suggestedDate={suggestWorksCompleted && completed ? completed : null}
    />
  );
}

/** A declaration section's heading with its signature picker at the right. */
export function SignatorySection({
  title,
  description,
  badge,
  picker,
  children,
}: {
  title: ReactNode;
  description?: ReactNode;
  badge?: ReactNode;
  picker?: ReactNode;
  children: ReactNode;
}) {
  return (
    <section className="grid gap-3 rounded-lg border p-4">
      <div className="flex flex-wrap items-start justify-between gap-3">
        <div className="min-w-0">
          <h3 className="flex items-center gap-2 font-semibold">
            {title}
            {badge}
          </h3>
          {description ? <p className="text-sm text-muted-foreground">{description}</p> : null}
        </div>
        {picker}
      </div>
      {children}
    </section>
  );
}
