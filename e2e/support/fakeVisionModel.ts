import {createServer, type IncomingMessage} from 'node:http';
import type {AddressInfo} from 'node:net';

// A stand-in for the office's vision model in browser tests: a loopback
// OpenAI-compatible chat-completions endpoint that answers each call with the
// rows the test sets, so that board photos can be read on the real stack.

/** One call as the model received it. */
export interface VisionCall {
  model: string;
  /** The system prompt: says which kind of photo is read. */
  system: string;
  /** The image as the server sent it (a data URL). */
  imageUrl: string;
  authorization: string | undefined;
}

/** Rows read from the photo, or a failing answer. */
export type VisionReply = {rows: Record<string, unknown>[]; cover_state?: string} | {status: number};

export interface FakeVisionModel {
  /** The endpoint to set as the server's model endpoint. */
  endpoint: string;
  calls: VisionCall[];
  /** How the next calls are answered; by default, with no rows. */
  answer(reply: (call: VisionCall) => VisionReply | Promise<VisionReply>): void;
  close(): Promise<void>;
}

async function bodyOf(request: IncomingMessage): Promise<string> {
  const chunks: Buffer[] = [];
  for await (const chunk of request) chunks.push(chunk as Buffer);
  return Buffer.concat(chunks).toString('utf8');
}

function callOf(raw: string, authorization: string | undefined): VisionCall | null {
  try {
    const body = JSON.parse(raw) as {model?: unknown; messages?: {role?: string; content?: unknown}[]};
    const system = body.messages?.find((m) => m.role === 'system')?.content;
    const user = body.messages?.find((m) => m.role === 'user')?.content;
    const image = Array.isArray(user) ? (user as {type?: string; image_url?: {url?: unknown}}[]).find((part) => part.type === 'image_url') : undefined;
    if (typeof body.model !== 'string' || typeof system !== 'string' || typeof image?.image_url?.url !== 'string') return null;
    return {model: body.model, system, imageUrl: image.image_url.url, authorization};
  } catch {
    return null;
  }
}

export async function startFakeVisionModel(): Promise<FakeVisionModel> {
  const calls: VisionCall[] = [];
  let reply: (call: VisionCall) => VisionReply | Promise<VisionReply> = () => ({rows: []});
  const server = createServer((request, response) => {
    void (async () => {
      const raw = await bodyOf(request);
      const call = request.method === 'POST' && request.url === '/v1/chat/completions' ? callOf(raw, request.headers.authorization) : null;
      if (!call) {
        response.writeHead(400, {'content-type': 'application/json'}).end(JSON.stringify({error: {message: 'Not a vision chat completion.'}}));
        return;
      }
      calls.push(call);
      const answer = await reply(call);
      if ('status' in answer) {
        response.writeHead(answer.status, {'content-type': 'application/json'}).end(JSON.stringify({error: {message: 'The model failed.'}}));
        return;
      }
      const content = JSON.stringify({rows: answer.rows, cover_state: answer.cover_state});
      response.writeHead(200, {'content-type': 'application/json'}).end(
        JSON.stringify({
          id: `chatcmpl-${calls.length}`,
          object: 'chat.completion',
          choices: [{index: 0, message: {role: 'assistant', content}, finish_reason: 'stop'}],
        }),
      );
    })().catch(() => response.destroy());
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const {port} = server.address() as AddressInfo;
  return {
    endpoint: `http://127.0.0.1:${port}/v1`,
    calls,
    answer: (next) => void (reply = next),
    close: () =>
      new Promise<void>((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}
