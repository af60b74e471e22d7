import {useState, type FormEvent} from 'react';
import {API_BASE_URL} from '../platform/config.ts';
import {Alert, AlertDescription} from '../ui/alert.tsx';
import {Button} from '../ui/button.tsx';
import {Card, CardContent, CardDescription, CardHeader, CardTitle} from '../ui/card.tsx';
import {Label} from '../ui/label.tsx';
import {Textarea} from '../ui/textarea.tsx';

export const INVALID_FEEDBACK_LINK = 'Invalid feedback link.';
export const BLANK_FEEDBACK = 'Please provide some details about your experience.';
const SUBMIT_FAILED = 'Sorry, we could not submit your feedback. Please try again later.';

interface FeedbackLink {
  reportId: string;
  userId: string | null;
  companyId: string | null;
  rating: string;
  token: string;
}

/** The link's values; null when one it cannot work without is missing (the signature among them). */
export function readFeedbackLink(search: string): FeedbackLink | null {
  const query = new URLSearchParams(search);
  const reportId = query.get('reportId');
  const rating = query.get('rating');
  const token = query.get('token');
  if (!reportId || !rating || !token) return null;
  return {reportId, userId: query.get('userId'), companyId: query.get('companyId'), rating, token};
}

/** The public page a low rating's link opens; it asks what went wrong. */
export function FeedbackPage() {
  const [link] = useState(() => readFeedbackLink(window.location.search));
  const [comment, setComment] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [sending, setSending] = useState(false);
  const [sent, setSent] = useState(false);

  if (!link) {
    return (
      <div className="mx-auto max-w-lg px-4 py-16 text-center">
        <p>{INVALID_FEEDBACK_LINK}</p>
      </div>
    );
  }

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (sending) return;
    if (!comment.trim()) {
      setError(BLANK_FEEDBACK);
      return;
    }
    setError(null);
    setSending(true);
    try {
      const response = await fetch(`${API_BASE_URL}/api/public/submit-feedback`, {
        method: 'POST',
        headers: {'Content-Type': 'application/json'},
        body: JSON.stringify({
          reportId: link.reportId,
          userId: link.userId,
          companyId: link.companyId,
          rating: Number(link.rating),
          comment,
          token: link.token,
        }),
      });
      if (!response.ok) throw new Error(SUBMIT_FAILED);
      setSent(true);
    } catch (failure) {
      setError(failure instanceof Error && failure.message ? failure.message : 'An unknown error occurred.');
    } finally {
      setSending(false);
    }
  };

  return (
    <div className="mx-auto max-w-lg px-4 py-16">
      <Card>
        {sent ? (
          <CardHeader className="pt-6">
            <CardTitle>Thank You!</CardTitle>
            <CardDescription>Your feedback has been received. A member of our team will review your comments and may be in touch shortly.</CardDescription>
          </CardHeader>
        ) : (
          <>
            <CardHeader className="pt-6">
              <CardTitle>We're Sorry to Hear That</CardTitle>
              <CardDescription>{`You rated us ${link.rating} out of 5 stars. Please let us know how we can improve.`}</CardDescription>
            </CardHeader>
            <CardContent>
              <form className="grid gap-3" onSubmit={(event) => void submit(event)} noValidate>
                <Label htmlFor="feedback-comment">Your Feedback</Label>
                <Textarea
                  id="feedback-comment"
                  rows={5}
                  className="min-h-32"
                  placeholder="Please describe your experience..."
                  value={comment}
                  onChange={(event) => setComment(event.target.value)}
                />
                {error ? (
                  <Alert variant="destructive">
                    <AlertDescription>{error}</AlertDescription>
                  </Alert>
                ) : null}
                <Button type="submit" disabled={sending}>
                  {sending ? 'Submitting...' : 'Submit Feedback'}
                </Button>
              </form>
            </CardContent>
          </>
        )}
      </Card>
    </div>
  );
}
