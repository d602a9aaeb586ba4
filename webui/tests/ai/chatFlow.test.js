import { describe, expect, it } from 'vitest';
import { emptyCanvasState } from '$lib/ai/canvas.js';
import { createChatFlow, emptyChat } from '$lib/ai/chatFlow.js';
import { SESSIONS_KEY, removed, writeSessions } from '$lib/ai/sessions.js';

const FILE_ID = '3f2a1c4e-5b6d-4e7f-8a9b-0c1d2e3f4a5b';
const B_MESSAGES = [
  { role: 'user', content: 'Pertanyaan di chat B' },
  { role: 'assistant', content: 'Jawaban di chat B' }
];

function memoryStorage() {
  const data = new Map();
  return { getItem: (k) => (data.has(k) ? data.get(k) : null), setItem: (k, v) => void data.set(k, String(v)), removeItem: (k) => void data.delete(k) };
}

const tick = () => new Promise((done) => setTimeout(done, 0));

/**
 * The page around the flow, without a browser: a stored chat B, a new chat A on screen holding a
 * question with a local attachment (its first upload failed), and uploads and requests that
 * answer only when the test says so.
 */
function page() {
  const storage = memoryStorage();
  let sessions = [{ id: 'chat-b', title: 'Chat B', updated: 1, created: 1, messages: B_MESSAGES }];
  writeSessions(storage, sessions);
  const chat = emptyChat();
  const cv = emptyCanvasState();
  const uploads = [];
  const requests = [];
  const notices = [];
  const flow = createChatFlow({
    chat,
    cv,
    sessions: () => sessions,
    persist: (list) => {
      sessions = list;
      writeSessions(storage, list);
    },
    upload: (items) => new Promise((resolve, reject) => uploads.push({ items, resolve, reject })),
    exchange: (body, handlers) => new Promise((resolve) => requests.push({ body: JSON.parse(body), handlers, resolve })),
    title: async (_, fallback) => fallback,
    notify: (code, message) => notices.push([code, message])
  });
  const file = new File(['Pagu,Realisasi\n10,7\n'], 'rekap.csv', { type: 'text/csv' });
  chat.composer = 'Pertanyaan di chat A';
  chat.draftAttachments = [{ id: 'local-1-abcdef', name: 'rekap.csv', kind: 'local', mime: 'text/csv', file, preview: '' }];
  flow.saveDraft();
  const idA = chat.id;
  return {
    flow,
    chat,
    idA,
    uploads,
    requests,
    notices,
    stored: () => JSON.parse(storage.getItem(SESSIONS_KEY) ?? '[]'),
    record: (id) => JSON.parse(storage.getItem(SESSIONS_KEY) ?? '[]').find((r) => r.id === id),
    /** The history's row of B clicked. */
    openB() {
      flow.leave();
      flow.show(sessions.find((r) => r.id === 'chat-b'));
    },
    /** The open chat A deleted from its row menu. */
    deleteA() {
      sessions = removed(sessions, idA);
      writeSessions(storage, sessions);
      if (chat.id === idA) {
        flow.stopExchange();
        flow.clear();
      }
    },
    uploaded: () => uploads[0].resolve([{ id: FILE_ID, localId: 'local-1-abcdef', name: 'rekap.csv', kind: 'drive', mime: 'text/csv' }])
  };
}

const QUESTION = { role: 'user', content: 'Pertanyaan di chat A', attachments: [{ id: FILE_ID, name: 'rekap.csv', kind: 'drive', mime: 'text/csv' }] };
const ON_WIRE = [{ role: 'user', content: `Pertanyaan di chat A [file:rekap.csv](${FILE_ID})` }];
const ANSWER = { kind: 'answer', answer: { message: 'Jawaban untuk A' }, text: 'Jawaban untuk A', streamed: '', streamedForm: false };
const STREAMED = { kind: 'answer', answer: { message: 'Jawaban untuk A' }, text: '', streamed: 'Jawaban untuk A', streamedForm: true };

/** Runs one send of chat A, doing `act` (switch to B, or delete A) at the given stage. */
async function sendWith(stage, act) {
  const p = page();
  const sending = p.flow.sendMessage();
  expect(p.chat.busy).toBe(true);
  if (stage === 'upload') act(p);
  p.uploaded();
  await tick();
  if (stage === 'request') act(p);
  if (stage === 'stream') {
    p.requests[0].handlers.onDelta('Jawaban', 'Jawaban');
    expect(p.chat.messages.at(-1)).toMatchObject({ role: 'assistant', content: 'Jawaban', streaming: true });
    act(p);
    p.requests[0].handlers.onDelta(' untuk A', 'Jawaban untuk A');
  }
  p.requests[0]?.resolve(stage === 'stream' ? STREAMED : ANSWER);
  await sending;
  await tick();
  return p;
}

describe('a send bound to the chat it started in', () => {
  it.each(['upload', 'request', 'stream'])('switching to chat B during the %s leaves B alone and answers A in its record', async (stage) => {
    const p = await sendWith(stage, (page) => page.openB());
    // The request carried A's conversation only.
    expect(p.requests).toHaveLength(1);
    expect(p.requests[0].body.messages).toEqual(ON_WIRE);
    // B, stored and on screen, is as it was.
    expect(p.record('chat-b').messages).toEqual(B_MESSAGES);
    expect(p.chat.id).toBe('chat-b');
    expect(p.chat.messages.map(({ role, content }) => ({ role, content }))).toEqual(B_MESSAGES);
    expect(p.chat.busy).toBe(false);
    // A holds its question and its whole answer (no streamed part beside it), its draft sent.
    const a = p.record(p.idA);
    expect(a.messages).toEqual([QUESTION, { role: 'assistant', content: 'Jawaban untuk A' }]);
    expect(a.draftInput).toBe('');
    expect(a.draftAttachments).toEqual([]);
    expect(p.stored()).toHaveLength(2);
  });

  it.each(['upload', 'request', 'stream'])('deleting the open chat A during the %s keeps it deleted and the new chat empty', async (stage) => {
    const p = await sendWith(stage, (page) => page.deleteA());
    expect(p.requests).toHaveLength(stage === 'upload' ? 0 : 1);
    if (stage !== 'upload') expect(p.requests[0].body.messages).toEqual(ON_WIRE);
    expect(p.record(p.idA)).toBeUndefined();
    expect(p.stored().map((r) => r.id)).toEqual(['chat-b']);
    expect(p.record('chat-b').messages).toEqual(B_MESSAGES);
    expect(p.chat).toMatchObject({ id: '', messages: [], composer: '', busy: false, typing: false });
  });

  it.each(['upload', 'request', 'stream'])('staying in chat A through the %s shows the answer there', async (stage) => {
    const p = await sendWith(stage, () => {});
    expect(p.requests[0].body.messages).toEqual(ON_WIRE);
    expect(p.chat.id).toBe(p.idA);
    expect(p.chat.messages.map(({ role, content }) => ({ role, content }))).toEqual([
      { role: 'user', content: 'Pertanyaan di chat A' },
      { role: 'assistant', content: 'Jawaban untuk A' }
    ]);
    expect(p.record(p.idA).messages).toEqual([QUESTION, { role: 'assistant', content: 'Jawaban untuk A' }]);
    expect(p.chat).toMatchObject({ composer: '', draftAttachments: [], busy: false });
  });

  it('shows the answer again in A when the user comes back to it before the stream ends', async () => {
    const p = page();
    const sending = p.flow.sendMessage();
    p.uploaded();
    await tick();
    p.requests[0].handlers.onDelta('Jawaban', 'Jawaban');
    p.openB();
    p.flow.leave();
    p.flow.show(p.record(p.idA));
    p.requests[0].handlers.onDelta(' untuk A', 'Jawaban untuk A');
    expect(p.chat.messages.filter((m) => m.role === 'assistant')).toHaveLength(1);
    p.requests[0].resolve(STREAMED);
    await sending;
    expect(p.chat.messages.map((m) => m.content)).toEqual(['Pertanyaan di chat A', 'Jawaban untuk A']);
    expect(p.record(p.idA).messages.map((m) => m.content)).toEqual(['Pertanyaan di chat A', 'Jawaban untuk A']);
    expect(p.record('chat-b').messages).toEqual(B_MESSAGES);
  });

  it('stops a send overtaken during its upload by a send from chat B; A keeps its question as a draft', async () => {
    const p = page();
    const first = p.flow.sendMessage();
    p.openB();
    p.chat.composer = 'Pertanyaan baru di B';
    const second = p.flow.sendMessage();
    p.uploaded();
    p.uploads[1].resolve([]);
    await tick();
    expect(p.requests).toHaveLength(1);
    expect(p.requests[0].body.messages.at(-1)).toEqual({ role: 'user', content: 'Pertanyaan baru di B' });
    p.requests[0].resolve({ ...ANSWER, answer: { message: 'Jawaban B' }, text: 'Jawaban B' });
    await Promise.all([first, second]);
    expect(p.record(p.idA)).toMatchObject({ messages: [], draftInput: 'Pertanyaan di chat A' });
    expect(p.record('chat-b').messages.map((m) => m.content)).toEqual([...B_MESSAGES.map((m) => m.content), 'Pertanyaan baru di B', 'Jawaban B']);
  });

  it('puts a draft attachment uploaded after its chat was left into that chat\'s stored draft', async () => {
    const p = page();
    const uploading = p.flow.uploadDrafts([p.chat.draftAttachments[0]]);
    p.openB();
    p.uploaded();
    await uploading;
    expect(p.record(p.idA).draftAttachments).toEqual([{ id: FILE_ID, name: 'rekap.csv', kind: 'drive', mime: 'text/csv' }]);
    expect(p.record(p.idA).draftInput).toBe('Pertanyaan di chat A');
    expect(p.chat.draftAttachments).toEqual([]);
    expect(p.record('chat-b').draftAttachments ?? []).toEqual([]);
  });
});
