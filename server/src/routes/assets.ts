import type {FastifyInstance, FastifyRequest} from 'fastify';
import {z} from 'zod';
import type {ServerConfig} from '../config/config.ts';
import type {Sql} from '../db/pool.ts';
import {ApiError} from '../http/errors.ts';
import {parseWith} from '../http/validate.ts';
import {hashOpaqueToken, newOpaqueToken} from '../auth/opaqueTokens.ts';
import type {TokenService} from '../auth/tokens.ts';
import {apiOrigin, requireAdmin, requireMember} from '../accounts/member.ts';
import {AssetStore, IMAGE_TOO_LARGE, imageSizeAllowed, imageTypeOf, newAssetName, type ImageType} from '../accounts/assetStore.ts';
import {issuedAssetPath, parseIssuedAssetPath} from '../../../web/data/assetPaths.ts';

export const LOGO_MAX_BYTES = 5 * 1024 * 1024;
export const SIGNATURE_MAX_BYTES = 10 * 1024 * 1024;
export const UPLOAD_LINK_LIFETIME_S = 15 * 60;
export const UPLOAD_EXPIRED = 'Upload link expired.';
export const PROFILE_ADMIN_ONLY = 'Only admins can update the company profile.';
const IMAGE_TYPES = ['image/png', 'image/jpeg', 'image/webp'] as const;
/** Room for the multipart framing around a signature at its largest. */
const MULTIPART_OVERHEAD = 64 * 1024;

const uploadUrlBody = z.object({filename: z.string().min(1).max(255), content_type: z.string().max(100)});
const confirmBody = z.object({filename: z.string().min(1).max(200)});
const uploadParams = z.object({token: z.string().min(1).max(200)});
const fileParams = z.object({companyId: z.string().min(1).max(64), file: z.string().min(1).max(128)});
const CLIENT_ID = /^[A-Za-z0-9_-]{1,64}$/;
export const CLIENT_ID_INVALID = 'Client id is not valid.';
export const CLIENT_NOT_FOUND = 'Client not found.';
export const CLIENT_LOGO_TYPE = 'Logo must be a PNG, JPEG, or WebP image.';
export const CLIENT_LOGO_SIZE = 'Logo image must be less than 5MB.';

interface AssetRouteOptions {
  sql: Sql;
  tokens: TokenService;
  config: ServerConfig;
}

/** The declared type, without parameters, when it is one of the image types taken. */
function declaredImageType(header: string | undefined): ImageType | null {
  const type = (header ?? '').split(';')[0]!.trim().toLowerCase();
  return (IMAGE_TYPES as readonly string[]).includes(type) ? (type as ImageType) : null;
}

export async function assetRoutes(app: FastifyInstance, opts: AssetRouteOptions): Promise<void> {
  const {sql, tokens, config} = opts;
  const store = new AssetStore(config.dataDir);

  // Raw bodies for the logo PUT and the signature form; this plugin's routes only.
  app.addContentTypeParser(IMAGE_TYPES as unknown as string[], {parseAs: 'buffer'}, (_request, body, done) => done(null, body));
  app.addContentTypeParser('multipart/form-data', {parseAs: 'buffer'}, (_request, body, done) => done(null, body));

  app.post('/api/assets/generate-upload-url', async (request) => {
    const {account} = await requireAdmin(request, tokens, sql, PROFILE_ADMIN_ONLY);
    const body = parseWith(uploadUrlBody, request.body);
    const type = declaredImageType(body.content_type);
    if (!type) throw new ApiError(415, 'Logo must be a PNG, JPEG or WebP image.');
    const objectKey = newAssetName('logo', type);
    const token = newOpaqueToken();
    await sql`
      INSERT INTO kelvanor_private.asset_uploads (object_key, token_hash, company_id, user_id, content_type, expires_at)
      VALUES (${objectKey}, ${hashOpaqueToken(token)}, ${account.companyId}, ${account.id}, ${type},
              now() + make_interval(secs => ${UPLOAD_LINK_LIFETIME_S}))`;
    // The upload goes to the API itself, wherever the web app is served from.
    return {upload_url: `${apiOrigin(config)}/api/assets/upload/${token}`, object_key: objectKey};
  });

  // The address is the capability: no bearer, single use, short-lived. It is
  // looked up before the body is read, so a made-up address reads nothing.
  const openUpload = async (request: FastifyRequest) => {
    const {token} = parseWith(uploadParams, request.params);
    const [row] = await sql`
      SELECT 1 FROM kelvanor_private.asset_uploads
      WHERE token_hash = ${hashOpaqueToken(token)} AND expires_at > now() AND uploaded_at IS NULL`;
    if (!row) throw new ApiError(410, UPLOAD_EXPIRED);
  };
  app.put('/api/assets/upload/:token', {bodyLimit: LOGO_MAX_BYTES, onRequest: openUpload, config: {publicBody: true}}, async (request) => {
    const {token} = parseWith(uploadParams, request.params);
    const bytes = request.body;
    const claimed = await sql.begin(async (tx) => {
      const [row] = await tx<{object_key: string; company_id: string; content_type: string; expired: boolean; used: boolean}[]>`
        SELECT object_key, company_id, content_type, expires_at <= now() AS expired, uploaded_at IS NOT NULL AS used
        FROM kelvanor_private.asset_uploads WHERE token_hash = ${hashOpaqueToken(token)} FOR UPDATE`;
      if (!row || row.expired || row.used) throw new ApiError(410, UPLOAD_EXPIRED);
      if (!(bytes instanceof Buffer) || declaredImageType(request.headers['content-type']) !== row.content_type) {
        throw new ApiError(415, 'The file type does not match the upload.');
      }
      if (bytes.byteLength > LOGO_MAX_BYTES) throw new ApiError(413, 'Logo image must be less than 5MB.');
      if (imageTypeOf(bytes) !== row.content_type) throw new ApiError(415, 'The file is not the image type it was declared as.');
      if (!imageSizeAllowed(bytes)) throw new ApiError(422, IMAGE_TOO_LARGE);
      await tx`UPDATE kelvanor_private.asset_uploads SET uploaded_at = now(), byte_size = ${bytes.byteLength}
               WHERE object_key = ${row.object_key}`;
      return row;
    });
    await store.write(claimed.company_id, claimed.object_key, bytes as Buffer);
    return {message: 'Uploaded'};
  });

  app.post('/api/assets/confirm-upload', async (request) => {
    const {account} = await requireAdmin(request, tokens, sql, PROFILE_ADMIN_ONLY);
    const {filename} = parseWith(confirmBody, request.body);
    const logoUrl = await sql.begin(async (tx) => {
      const [row] = await tx<{uploaded: boolean}[]>`
        SELECT uploaded_at IS NOT NULL AS uploaded FROM kelvanor_private.asset_uploads
        WHERE object_key = ${filename} AND company_id = ${account.companyId} FOR UPDATE`;
      if (!row) throw new ApiError(404, 'Upload not found.');
      if (!row.uploaded) throw new ApiError(409, 'Nothing has been uploaded to this address yet.');
      const path = issuedAssetPath(account.companyId, filename);
      await tx`UPDATE kelvanor_private.asset_uploads SET confirmed_at = coalesce(confirmed_at, now()) WHERE object_key = ${filename}`;
      await tx`UPDATE "company_profile" SET "logoUrl" = ${path} WHERE "id" = ${account.companyId}`;
      return path;
    });
    request.log.info({companyId: account.companyId}, '[Assets] company logo replaced');
    return {logoUrl};
  });

  app.get('/api/assets/refresh-logo-url', async (request) => {
    const {account} = await requireMember(request, tokens, sql);
    const [row] = await sql<{logoUrl: string | null}[]>`SELECT "logoUrl" FROM "company_profile" WHERE "id" = ${account.companyId}`;
    return {logoUrl: row?.logoUrl ?? null};
  });

  app.post('/api/assets/upload-signature', {bodyLimit: SIGNATURE_MAX_BYTES + MULTIPART_OVERHEAD}, async (request) => {
    const {account} = await requireMember(request, tokens, sql);
    const contentType = request.headers['content-type'] ?? '';
    if (!(request.body instanceof Buffer) || !contentType.toLowerCase().startsWith('multipart/form-data')) {
      throw new ApiError(415, 'Send the signature as a form with the field "file".');
    }
    let file: File | string | null;
    try {
      file = (await new Response(request.body, {headers: {'content-type': contentType}}).formData()).get('file');
    } catch {
      throw new ApiError(400, 'The form could not be read.');
    }
    if (!file || typeof file === 'string') throw new ApiError(400, 'Send the signature as a form with the field "file".');
    if (file.size > SIGNATURE_MAX_BYTES) throw new ApiError(413, 'Signature image must be smaller than 10MB.');
    const bytes = new Uint8Array(await file.arrayBuffer());
    if (imageTypeOf(bytes) !== 'image/png') throw new ApiError(415, 'Signature must be a PNG image.');
    if (!imageSizeAllowed(bytes)) throw new ApiError(422, IMAGE_TOO_LARGE);
    const signatureUrl = await store.write(
      account.companyId,
      newAssetName(`signature-${account.id.replace(/[^A-Za-z0-9_-]/g, '').slice(0, 40)}`, 'image/png'),
      bytes,
    );
    const [previous] = await sql<{signatureUrl: string | null}[]>`
      UPDATE "user" u SET "signatureUrl" = ${signatureUrl}
      FROM (SELECT "signatureUrl" FROM "user" WHERE "id" = ${account.id} FOR UPDATE) old
      WHERE u."id" = ${account.id}
      RETURNING old."signatureUrl"`;
    await store.remove(account.companyId, previous?.signatureUrl);
    return {signatureUrl};
  });

  app.delete('/api/assets/delete-signature', async (request) => {
    const {account} = await requireMember(request, tokens, sql);
    const [previous] = await sql<{signatureUrl: string | null}[]>`
      UPDATE "user" u SET "signatureUrl" = NULL
      FROM (SELECT "signatureUrl" FROM "user" WHERE "id" = ${account.id} FOR UPDATE) old
      WHERE u."id" = ${account.id}
      RETURNING old."signatureUrl"`;
    await store.remove(account.companyId, previous?.signatureUrl);
    return {message: 'Signature removed.'};
  });

  /**
   * The client id of a logo request, when the caller may change that client: its
   * form is checked, and an existing client must be owned within the caller's
   * company (the same rule that lets them update the row). An id no row has yet
   * is a client about to be created; its files stay bound to this company.
   */
  async function logoClient(request: FastifyRequest, companyId: string): Promise<{id: string; logoUrl: string | null}> {
    const id = String((request.params as {clientId?: unknown}).clientId ?? '');
    if (!CLIENT_ID.test(id)) throw new ApiError(400, CLIENT_ID_INVALID);
    const [row] = await sql<{logoUrl: string | null; companyId: string | null}[]>`
      SELECT c."logoUrl", o."companyId" FROM "client" c LEFT JOIN "user" o ON o."id" = c."ownerId" WHERE c."id" = ${id}`;
    if (row && row.companyId !== companyId) throw new ApiError(404, CLIENT_NOT_FOUND);
    const [foreign] = await sql`SELECT 1 FROM kelvanor_private.client_logos WHERE client_id = ${id} AND company_id <> ${companyId} LIMIT 1`;
    if (!row && foreign) throw new ApiError(404, CLIENT_NOT_FOUND);
    return {id, logoUrl: row?.logoUrl ?? null};
  }

  app.post('/api/assets/client-logo/:clientId', {bodyLimit: LOGO_MAX_BYTES + MULTIPART_OVERHEAD}, async (request) => {
    const {account} = await requireMember(request, tokens, sql);
    const client = await logoClient(request, account.companyId);
    const contentType = request.headers['content-type'] ?? '';
    if (!(request.body instanceof Buffer) || !contentType.toLowerCase().startsWith('multipart/form-data')) {
      throw new ApiError(415, CLIENT_LOGO_TYPE);
    }
    let file: File | string | null;
    try {
      file = (await new Response(request.body, {headers: {'content-type': contentType}}).formData()).get('file');
    } catch {
      throw new ApiError(400, 'The form could not be read.');
    }
    if (!file || typeof file === 'string') throw new ApiError(400, 'Send the logo as a form with the field "file".');
    if (file.size > LOGO_MAX_BYTES) throw new ApiError(413, CLIENT_LOGO_SIZE);
    const bytes = new Uint8Array(await file.arrayBuffer());
    const type = imageTypeOf(bytes);
    if (!type) throw new ApiError(415, CLIENT_LOGO_TYPE);
    if (!imageSizeAllowed(bytes)) throw new ApiError(422, IMAGE_TOO_LARGE);
    const fileName = newAssetName('client-logo', type);
    await sql`INSERT INTO kelvanor_private.client_logos (company_id, client_id, file_name) VALUES (${account.companyId}, ${client.id}, ${fileName})`;
    const logoUrl = await store.write(account.companyId, fileName, bytes);
    return {logoUrl};
  });

  // The row is written first (logoUrl emptied or replaced); this then clears the files it no longer names.
  app.delete('/api/assets/client-logo/:clientId', async (request) => {
    const {account} = await requireMember(request, tokens, sql);
    const client = await logoClient(request, account.companyId);
    const kept = client.logoUrl ? parseIssuedAssetPath(client.logoUrl)?.fileName : undefined;
    const stale = await sql<{file_name: string}[]>`
      DELETE FROM kelvanor_private.client_logos
      WHERE company_id = ${account.companyId} AND client_id = ${client.id} AND file_name IS DISTINCT FROM ${kept ?? null}
      RETURNING file_name`;
    for (const {file_name} of stale) await store.remove(account.companyId, issuedAssetPath(account.companyId, file_name));
    return {removed: stale.length};
  });

  // The company's images, for its members only: pages load them with the bearer.
  app.get('/api/assets/:companyId/:file', async (request, reply) => {
    const {account} = await requireMember(request, tokens, sql);
    const {companyId, file} = parseWith(fileParams, request.params);
    if (companyId !== account.companyId) throw new ApiError(404, 'Not Found');
    const bytes = await store.read(companyId, file);
    const type = bytes ? imageTypeOf(bytes) : null;
    if (!bytes || !type) throw new ApiError(404, 'Not Found');
    return reply.header('Content-Type', type).header('Cache-Control', 'private, max-age=300').header('X-Content-Type-Options', 'nosniff').send(bytes);
  });
}
