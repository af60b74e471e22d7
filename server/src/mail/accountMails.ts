import type {OutboxMail} from './outbox.ts';

/** The pages of the web app that the links in account mails open. */
export const LINK_PATHS = {
  verify_email: '/verify-email?token=',
  reset_password: '/reset-password?token=',
  email_change: '/confirm-email-change?token=',
} as const;

export type LinkPurpose = keyof typeof LINK_PATHS;

export function accountLink(webOrigin: string, purpose: LinkPurpose, token: string): string {
  return `${webOrigin.replace(/\/+$/, '')}${LINK_PATHS[purpose]}${encodeURIComponent(token)}`;
}

function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (c) => ({'&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;'})[c]!);
}

function layout(heading: string, paragraphs: string[], button: string, link: string, after: string): string {
  const body = paragraphs.map((p) => `<p style="margin:0 0 16px">${escapeHtml(p)}</p>`).join('');
  return `<!doctype html><html><body style="font-family:Arial,sans-serif;color:#0f172a;background:#f8fafc;padding:24px">
<div style="max-width:520px;margin:0 auto;background:#fff;border:1px solid #e2e8f0;border-radius:12px;padding:32px">
<h1 style="font-size:20px;margin:0 0 16px">${escapeHtml(heading)}</h1>${body}
<p style="margin:24px 0"><a href="${escapeHtml(link)}" style="background:#2563eb;color:#fff;padding:12px 20px;border-radius:8px;text-decoration:none;font-weight:bold">${escapeHtml(button)}</a></p>
<p style="margin:0 0 8px;font-size:13px;color:#475569">Or open this address: ${escapeHtml(link)}</p>
<p style="margin:16px 0 0;font-size:13px;color:#475569">${escapeHtml(after)}</p>
</div></body></html>`;
}

function mail(
  kind: string,
  recipient: string,
  subject: string,
  heading: string,
  paragraphs: string[],
  button: string,
  link: string,
  after: string,
): OutboxMail {
  const text = [heading, '', ...paragraphs, '', `${button}: ${link}`, '', after].join('\n');
  return {kind, recipient, subject, text, html: layout(heading, paragraphs, button, link, after), link};
}

export function verificationMail(recipient: string, name: string, link: string, companyName?: string | null): OutboxMail {
  const intro = companyName ? `Hello ${name}, an account has been set up for you at ${companyName} on Kelvanor.` : `Hello ${name}, welcome to Kelvanor.`;
  return mail(
    'verify_email',
    recipient,
    'Verify your Kelvanor email address',
    'Verify your email address',
    [intro, 'Confirm that this is your email address to start using your account.'],
    'Verify Email Address',
    link,
    'This link expires in 24 hours. If you did not expect this email, you can ignore it.',
  );
}

export function passwordResetMail(recipient: string, name: string, link: string): OutboxMail {
  return mail(
    'reset_password',
    recipient,
    'Reset your Kelvanor password',
    'Reset your password',
    [`Hello ${name}, we received a request to reset the password of your Kelvanor account.`],
    'Reset Password',
    link,
    'This link expires in 1 hour and works once. If you did not ask for it, you can ignore this email.',
  );
}

export function emailChangeMail(recipient: string, name: string, link: string): OutboxMail {
  return mail(
    'email_change',
    recipient,
    'Confirm your new Kelvanor email address',
    'Confirm your new email address',
    [`Hello ${name}, confirm that you want to use this address to sign in to Kelvanor.`, 'Your current address stays in use until you confirm.'],
    'Confirm Email Change',
    link,
    'This link expires in 24 hours. If you did not ask for this change, you can ignore this email.',
  );
}
