import {useEffect, useMemo, useRef, useState, type RefObject} from 'react';
import {useAuthenticatedFetch} from '../../auth/useAuthenticatedFetch.ts';
import {API_BASE_URL} from '../../platform/config.ts';
import {Button} from '../../ui/button.tsx';
import {Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle} from '../../ui/dialog.tsx';
import {EMAIL_DELIVERY_STATUS_LABELS, isValidRecipientList, parseRecipients} from './delivery.ts';
import {buildReinspectionEmailDraft, createReinspectionEmailApi, type ReinspectionEmailContext} from './emailClient.ts';
import {announceSent} from './ClientEmailHistory.tsx';
import {EmailComposeFields} from './EmailCertificateDialog.tsx';
import {reminderDueText} from './reinspectionReminders.ts';

/** A reminder to the client that the next inspection is due; no attachment, and it does not clear the notice. */
export function ReinspectionEmailDialog({
  target,
  onClose,
  returnFocusRef,
}: {
  target: {reportId: string; reportType: string} | null;
  onClose: () => void;
  returnFocusRef?: RefObject<HTMLElement | null>;
}) {
  const authFetch = useAuthenticatedFetch();
  const api = useMemo(() => createReinspectionEmailApi((path, init) => authFetch(path, init), API_BASE_URL), [authFetch]);
  const [context, setContext] = useState<ReinspectionEmailContext | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [attempt, setAttempt] = useState(0);
  const [recipients, setRecipients] = useState('');
  const [subject, setSubject] = useState('');
  const [message, setMessage] = useState('');
  const [sending, setSending] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const requestId = useRef(crypto.randomUUID());

  useEffect(() => {
    if (!target) return;
    const controller = new AbortController();
    setContext(null);
    setLoadError(null);
    api.context(target.reportId, target.reportType, controller.signal).then(
      (loaded) => {
        setContext(loaded);
        if (loaded.nextInspectionDate) {
          const draft = buildReinspectionEmailDraft({...loaded, nextInspectionDate: loaded.nextInspectionDate});
          setSubject(draft.subject);
          setMessage(draft.message);
        }
        setRecipients(loaded.clientEmail ?? '');
      },
      (error: unknown) =>
        !controller.signal.aborted && setLoadError(error instanceof Error && error.message ? error.message : 'Could not load this inspection.'),
    );
    return () => controller.abort();
  }, [target, api, attempt]);

  const close = () => onClose();
  const list = parseRecipients(recipients);
  const draft = context?.nextInspectionDate ? buildReinspectionEmailDraft({...context, nextInspectionDate: context.nextInspectionDate}) : null;
  const send = async () => {
    if (!context?.nextInspectionDate) return;
    setSending(true);
    try {
      const answer = await api.send({
        reportId: context.reportId,
        reportType: context.reportType,
        nextInspectionDate: context.nextInspectionDate,
        recipients: list,
        subject: subject.trim(),
        message: message.trim(),
        requestId: requestId.current,
      });
      announceSent(answer, {
        unconfirmed: ['Reminder delivery is not confirmed yet.', 'Check client email history before sending again.'],
        delivered: 'Re-inspection reminder delivered.',
        queued: 'Re-inspection reminder queued.',
        later: 'Delivery updates will appear in client email history.',
      });
      close();
    } catch (error) {
      setFailure(error instanceof Error && error.message ? error.message : 'Could not send this reminder. Please try again.');
    } finally {
      setSending(false);
    }
  };

  return (
    <Dialog open={target !== null} onOpenChange={(open) => !open && !sending && close()}>
      {/* Focus goes back once the dialog's focus trap has let go; sooner, the trap would pull it back in. */}
      <DialogContent
        className="reinspection-email-dialog"
        showCloseButton={!sending}
        onEscapeKeyDown={(e) => sending && e.preventDefault()}
        onInteractOutside={(e) => sending && e.preventDefault()}
        onCloseAutoFocus={(event) => {
          if (!returnFocusRef?.current) return;
          event.preventDefault();
          returnFocusRef.current.focus();
        }}
      >
        <DialogHeader>
          <DialogTitle>Email re-inspection reminder</DialogTitle>
          <DialogDescription>
            {context ? 'Give your client a heads-up before their next inspection.' : 'Load the client and saved inspection due date before sending.'}
          </DialogDescription>
        </DialogHeader>
        {loadError ? (
          <div role="alert" className="space-y-2 text-sm">
            <p>{loadError}</p>
            <Button size="sm" variant="outline" onClick={() => setAttempt((n) => n + 1)}>
              Try again
            </Button>
          </div>
        ) : !context ? (
          <p className="text-sm text-muted-foreground">Loading inspection details…</p>
        ) : (
          <div className="space-y-3">
            <div className="rounded-md border p-3 text-sm">
              <p className="font-medium">{context.siteAddress || 'No site address'}</p>
              <p className="text-muted-foreground">{[context.reportType, context.reference, context.clientName].filter(Boolean).join(' · ')}</p>
              {draft ? (
                <p>
                  {draft.days >= 0 ? reminderDueText(draft.days) : 'Overdue'} · {draft.dueLabel}
                </p>
              ) : null}
            </div>
            {context.latestReminder ? (
              <p className="text-sm">
                Last reminder for this due date: {new Date(context.latestReminder.createdAt).toLocaleDateString('en-GB', {dateStyle: 'medium'})} ·{' '}
                {EMAIL_DELIVERY_STATUS_LABELS[context.latestReminder.status] ?? 'Status unavailable'}. Sending creates another email.
              </p>
            ) : null}
            {!context.clientEmail ? <p className="text-sm">This client has no saved email address. Add a recipient below to send the reminder.</p> : null}
            <EmailComposeFields
              prefix="reinspection-reminder"
              recipients={recipients}
              subject={subject}
              message={message}
              disabled={sending || failure !== null}
              onRecipientsChange={setRecipients}
              onSubjectChange={setSubject}
              onMessageChange={setMessage}
            />
            <p className="text-xs text-muted-foreground">Reminder only · No certificate attached. Sending does not acknowledge the notification.</p>
            {failure ? (
              <p role="alert" className="text-sm text-destructive">
                {failure}
              </p>
            ) : null}
          </div>
        )}
        <DialogFooter>
          <Button variant="outline" disabled={sending} onClick={close}>
            Cancel
          </Button>
          <Button disabled={!context || sending || !isValidRecipientList(list) || !subject.trim() || !message.trim()} onClick={() => void send()}>
            {failure ? 'Check send status' : 'Send reminder'}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
