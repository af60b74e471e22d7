import {randomUUID} from 'node:crypto';
import type {FastifyInstance, FastifyRequest} from 'fastify';
import {z} from 'zod';
import type {ServerConfig} from '../config/config.ts';
import type {Sql} from '../db/pool.ts';
import {ApiError, invalidEmail} from '../http/errors.ts';
import {parseWith} from '../http/validate.ts';
import {findAccountByEmail, isPlausibleEmail, normaliseEmail, type Account} from '../auth/accounts.ts';
import {issueAccountToken, pendingEmailOf, voidOpenTokens} from '../auth/accountTokens.ts';
import {forgetSession} from '../auth/liveSessions.ts';
import {clearMfa} from '../auth/mfaStore.ts';
import {hashPassword} from '../auth/passwords.ts';
import {revokeMemberSessions} from '../auth/sessions.ts';
import type {TokenService} from '../auth/tokens.ts';
import {accountLink, emailChangeMail, passwordResetMail, verificationMail} from '../mail/accountMails.ts';
import {enqueueMail, type Mailer, type OutboxMail} from '../mail/outbox.ts';
import {assertPasswordLength, EMAIL_IN_USE, isEmailTaken, memberOfCompany, requireAdmin, webOrigin, type Member} from '../accounts/member.ts';
import {AssetStore} from '../accounts/assetStore.ts';
import {deleteMember, previewMemberDeletion} from '../accounts/memberDeletion.ts';
import {ROLES} from '../../../web/data/roles.ts';

export const LAST_ADMIN = 'A company must always have at least one administrator.';
export const OWN_ROLE = 'You cannot change your own role.';
export const SUSPENDED_MEMBER = 'Reactivate access before sending recovery emails.';
export const SELF_SUSPEND = 'You cannot suspend your own access.';
export const LAST_ADMIN_SUSPEND = 'The only administrator in the company cannot be suspended.';
export const CREATED_SENT = 'User created. A verification email has been sent.';
export const CREATED_NOT_SENT = 'User created, but the verification email could not be sent. They can request a new link from the login page.';
export const CREATED_QUEUED =
  'User created. No mail server is configured, so the verification email is queued in the outbox: npm run outbox -w server prints it with its link.';

const roleSchema = z.string().max(40);
const createBody = z.object({
  name: z.string().max(200),
  email: z.string().max(320),
  password: z.string().max(1024),
  role: roleSchema,
  position: z.string().max(200).optional().nullable(),
});
const patchBody = z.object({
  name: z.string().max(200),
  position: z.string().max(200).optional().nullable(),
  role: roleSchema.optional().nullable(),
});
const idParams = z.object({id: z.string().min(1).max(200)});
const emailChangeBody = z.object({newEmail: z.string().max(320)});
const accessBody = z.object({isSuspended: z.boolean()});

interface MemberRouteOptions {
  sql: Sql;
  tokens: TokenService;
  config: ServerConfig;
  mailer: Mailer;
}

function knownRole(role: string): (typeof ROLES)[number] {
  if (!(ROLES as readonly string[]).includes(role)) throw new ApiError(400, 'Unknown role.');
  return role as (typeof ROLES)[number];
}

/**
 * Lines up every change of role, access or existence of one company's members, so that two
 * admins acting at once both see the other's change before they count who is left.
 */
async function lockCompanyAdmins(tx: Sql, companyId: string): Promise<void> {
  await tx`SELECT pg_advisory_xact_lock(hashtextextended(${'kelvanor-admins:' + companyId}, 0))`;
}

/** Administrators who can still sign in: a suspended one cannot manage the company. */
async function activeAdminCount(sql: Sql, companyId: string): Promise<number> {
  const [row] = await sql<{n: number}[]>`
    SELECT count(*)::int AS n FROM "user" u
    LEFT JOIN kelvanor_private.credentials cr ON cr.user_id = u."id"
    WHERE u."companyId" = ${companyId} AND u."role" = 'admin' AND NOT coalesce(cr.suspended, false)`;
  return row?.n ?? 0;
}

/** Whether taking this member's admin rights away would leave the company without an active admin. */
async function isLastActiveAdmin(sql: Sql, companyId: string, member: Account): Promise<boolean> {
  return member.role === 'admin' && !member.suspended && (await activeAdminCount(sql, companyId)) <= 1;
}

/** The member as stored now, read under the company's admin lock. */
async function lockedMember(tx: Sql, companyId: string, id: string): Promise<Account> {
  await lockCompanyAdmins(tx, companyId);
  return memberOfCompany(tx, companyId, id);
}

/** Why a member's access cannot be suspended by this admin, or null. */
async function suspensionBlockedReason(sql: Sql, actor: Member, target: Account): Promise<string | null> {
  if (target.id === actor.account.id) return SELF_SUSPEND;
  if (await isLastActiveAdmin(sql, actor.account.companyId, target)) return LAST_ADMIN_SUSPEND;
  return null;
}

export async function memberRoutes(app: FastifyInstance, opts: MemberRouteOptions): Promise<void> {
  const {sql, tokens, config, mailer} = opts;
  const store = new AssetStore(config.dataDir);
  const link = (purpose: Parameters<typeof accountLink>[1], token: string) => accountLink(webOrigin(config), purpose, token);

  /** The acting admin and the addressed member of their company, locked against a parallel change. */
  async function target(request: FastifyRequest): Promise<{actor: Member; member: Account}> {
    const actor = await requireAdmin(request, tokens, sql);
    const {id} = parseWith(idParams, request.params, 'path');
    return {actor, member: await memberOfCompany(sql, actor.account.companyId, id)};
  }

  async function mailAfterCommit(build: (tx: Sql) => Promise<OutboxMail>): Promise<boolean> {
    const mailId = await sql.begin(async (transaction) => {
      const tx = transaction as unknown as Sql;
      return enqueueMail(tx, await build(tx));
    });
    return mailer.deliver(mailId);
  }

  function assertActive(member: Account): void {
    if (member.suspended) throw new ApiError(409, SUSPENDED_MEMBER);
  }

  app.post('/api/users/create', async (request) => {
    const actor = await requireAdmin(request, tokens, sql);
    const body = parseWith(createBody, request.body);
    const email = normaliseEmail(body.email);
    if (!isPlausibleEmail(email)) throw invalidEmail('email');
    const name = body.name.trim();
    if (!name) throw new ApiError(400, 'Name is required.');
    const role = knownRole(body.role);
    assertPasswordLength(body.password);
    const hash = await hashPassword(body.password);
    const id = randomUUID();
    let sent: boolean;
    let verificationLink = '';
    try {
      sent = await mailAfterCommit(async (tx) => {
        if (await findAccountByEmail(tx, email)) throw new ApiError(409, EMAIL_IN_USE);
        await tx`
          INSERT INTO "user" ("id", "name", "email", "companyId", "role", "position", "emailVerified", "mfaEnabled", "hasCompletedOnboarding")
          VALUES (${id}, ${name}, ${email}, ${actor.account.companyId}, ${role}, ${body.position?.trim() || null}, false, false, false)`;
        await tx`INSERT INTO kelvanor_private.credentials (user_id, password_hash) VALUES (${id}, ${hash})`;
        const [company] = await tx<{companyName: string | null}[]>`
          SELECT "companyName" FROM "company_profile" WHERE "id" = ${actor.account.companyId}`;
        const token = await issueAccountToken(tx, id, 'verify_email');
        verificationLink = link('verify_email', token);
        return verificationMail(email, name, verificationLink, company?.companyName);
      });
    } catch (error) {
      if (isEmailTaken(error)) throw new ApiError(409, EMAIL_IN_USE);
      throw error;
    }
    request.log.info({userId: id, by: actor.account.id}, '[Members] member created');
    if (!mailer.configured) {
      // Without a mail server the queued mail reaches nobody: the admin who created the member
      // hands its link on, so a firm on one machine can bring its staff in. The link is a
      // credential: it goes only into this answer, never into a log.
      return {id, email_sent: false, message: CREATED_QUEUED, verification_link: verificationLink};
    }
    return {id, email_sent: sent, message: sent ? CREATED_SENT : CREATED_NOT_SENT};
  });

  app.patch('/api/users/:id', async (request) => {
    const {actor, member} = await target(request);
    const body = parseWith(patchBody, request.body);
    const name = body.name.trim();
    if (!name) throw new ApiError(400, 'Name is required.');
    const position = body.position?.trim() || null;
    const asked = body.role === undefined || body.role === null ? null : knownRole(body.role);
    if (asked !== null && asked !== member.role && member.id === actor.account.id) throw new ApiError(400, OWN_ROLE);
    const role = await sql.begin(async (transaction) => {
      const tx = transaction as unknown as Sql;
      const current = await lockedMember(tx, actor.account.companyId, member.id);
      const next = asked ?? current.role;
      if (next !== current.role) {
        if (current.id === actor.account.id) throw new ApiError(400, OWN_ROLE);
        if (await isLastActiveAdmin(tx, actor.account.companyId, current)) throw new ApiError(409, LAST_ADMIN);
      }
      await tx`UPDATE "user" SET "name" = ${name}, "position" = ${position}, "role" = ${next} WHERE "id" = ${member.id}`;
      return next;
    });
    return {id: member.id, name, position, role};
  });

  app.get('/api/users/:id/account', async (request) => {
    const {actor, member} = await target(request);
    return {
      email: member.email,
      emailVerified: member.emailVerified,
      pendingEmail: (await pendingEmailOf(sql, member.id)) ?? '',
      isSuspended: member.suspended,
      suspensionBlockedReason: (await suspensionBlockedReason(sql, actor, member)) ?? '',
    };
  });

  app.post('/api/users/:id/email-change', async (request) => {
    const {member} = await target(request);
    assertActive(member);
    const {newEmail: raw} = parseWith(emailChangeBody, request.body);
    const newEmail = normaliseEmail(raw);
    if (!isPlausibleEmail(newEmail)) throw invalidEmail('email');
    if (newEmail === normaliseEmail(member.email)) throw new ApiError(400, 'Enter a different email address.');
    await mailAfterCommit(async (tx) => {
      if (await findAccountByEmail(tx, newEmail)) throw new ApiError(409, EMAIL_IN_USE);
      const token = await issueAccountToken(tx, member.id, 'email_change', newEmail);
      return emailChangeMail(newEmail, member.name, link('email_change', token));
    });
    return {message: `A verification link has been sent to ${newEmail}.`};
  });

  app.post('/api/users/:id/email-change/resend', async (request) => {
    const {member} = await target(request);
    assertActive(member);
    const pending = await pendingEmailOf(sql, member.id);
    if (!pending) throw new ApiError(409, 'There is no email change waiting for verification.');
    await mailAfterCommit(async (tx) => {
      const token = await issueAccountToken(tx, member.id, 'email_change', pending);
      return emailChangeMail(pending, member.name, link('email_change', token));
    });
    return {message: `The email change link has been sent again to ${pending}.`};
  });

  app.delete('/api/users/:id/email-change', async (request) => {
    const {member} = await target(request);
    const voided = await sql.begin(async (tx) => voidOpenTokens(tx as unknown as Sql, member.id, ['email_change']));
    if (!voided) throw new ApiError(409, 'There is no email change waiting for verification.');
    return {message: 'The email change was cancelled.'};
  });

  app.post('/api/users/:id/resend-verification', async (request) => {
    const {member} = await target(request);
    assertActive(member);
    if (member.emailVerified) throw new ApiError(409, 'This email address is already verified.');
    await mailAfterCommit(async (tx) =>
      verificationMail(member.email, member.name, link('verify_email', await issueAccountToken(tx, member.id, 'verify_email'))),
    );
    return {message: `A verification link has been sent to ${member.email}.`};
  });

  app.post('/api/users/:id/password-reset', async (request) => {
    const {member} = await target(request);
    assertActive(member);
    if (!member.emailVerified) throw new ApiError(409, 'Verify their email address first.');
    await mailAfterCommit(async (tx) =>
      passwordResetMail(member.email, member.name, link('reset_password', await issueAccountToken(tx, member.id, 'reset_password'))),
    );
    return {message: `A password-reset link has been sent to ${member.email}.`};
  });

  app.patch('/api/users/:id/access', async (request) => {
    const {actor, member} = await target(request);
    const {isSuspended} = parseWith(accessBody, request.body);
    if (isSuspended && member.id === actor.account.id) throw new ApiError(409, SELF_SUSPEND);
    const ended = await sql.begin(async (transaction) => {
      const tx = transaction as unknown as Sql;
      const current = await lockedMember(tx, actor.account.companyId, member.id);
      if (isSuspended) {
        const blocked = await suspensionBlockedReason(tx, actor, current);
        if (blocked) throw new ApiError(409, blocked);
      }
      await tx`UPDATE kelvanor_private.credentials SET suspended = ${isSuspended}, updated_at = now() WHERE user_id = ${member.id}`;
      if (!isSuspended) return [];
      await voidOpenTokens(tx, member.id);
      return revokeMemberSessions(tx, member.id);
    });
    ended.forEach(forgetSession);
    request.log.info({userId: member.id, by: actor.account.id, isSuspended}, '[Members] access changed');
    return {message: isSuspended ? `Access suspended for ${member.name}.` : `Access reactivated for ${member.name}.`};
  });

  app.post('/api/users/:id/mfa-reset', async (request) => {
    const {actor, member} = await target(request);
    if (member.id === actor.account.id) throw new ApiError(400, 'Reset your own MFA from Account Settings.');
    const ended = await sql.begin(async (transaction) => {
      const tx = transaction as unknown as Sql;
      await clearMfa(tx, member.id);
      return revokeMemberSessions(tx, member.id);
    });
    ended.forEach(forgetSession);
    request.log.info({userId: member.id, by: actor.account.id}, '[Members] MFA reset');
    return {message: 'MFA reset. Active sessions for this user were revoked.'};
  });

  app.get('/api/users/:id/delete-preview', async (request) => {
    const {actor, member} = await target(request);
    return {
      userName: member.name,
      userEmail: member.email,
      userRole: member.role,
      replacementUserName: actor.account.name,
      impact: await previewMemberDeletion(sql, member.id, actor.account.companyId),
    };
  });

  app.delete('/api/users/:id', async (request) => {
    const {actor, member} = await target(request);
    if (member.id === actor.account.id) throw new ApiError(400, 'You cannot delete your own account.');
    const result = await sql.begin(async (transaction) => {
      const tx = transaction as unknown as Sql;
      const current = await lockedMember(tx, actor.account.companyId, member.id);
      if (await isLastActiveAdmin(tx, actor.account.companyId, current)) throw new ApiError(409, LAST_ADMIN);
      const [before] = await tx<{ids: string[] | null; signatureUrl: string | null}[]>`
        SELECT (SELECT array_agg(id) FROM kelvanor_private.sessions WHERE user_id = ${member.id}) AS ids,
               (SELECT "signatureUrl" FROM "user" WHERE "id" = ${member.id}) AS "signatureUrl"`;
      const impact = await deleteMember(tx, member.id, actor.account.companyId, actor.account.id);
      return {impact, sessionIds: before?.ids ?? [], signatureUrl: before?.signatureUrl ?? null};
    });
    result.sessionIds.forEach(forgetSession);
    await store.remove(actor.account.companyId, result.signatureUrl);
    request.log.info({userId: member.id, by: actor.account.id}, '[Members] member deleted');
    return {message: 'User deleted', impact: result.impact};
  });
}
