// The chat flow of the AI page: saving the open chat and its draft, and sending a question (the
// upload of its attachments, the request, the streamed answer, the answer that arrives late).
// A send is bound to the chat it started in: after every wait it looks again whether that chat
// is still the one on screen. If it is, the screen shows the progress; if not, the question and
// its answer go into that chat's stored record and the chat on screen is left alone.
import { stripAiChrome } from '../documents/aiChrome.js';
import { mergeUploaded } from './attachments.js';
import { attachCanvasToMessage, pendingRevisionFrom } from './canvas.js';
import { exchangeChat, fetchTitle } from './exchange.js';
import { draftUploadedRecord, fallbackTitle, lateReplyRecord, newChatId, saveChatRecord, saveDraftRecord, sentRecord, wantsTitle, withTitle } from './sessions.js';
import { chatRequestBody, doneText, guessMime, normalizeStoredMessage, storedMessage, streamingText } from './wire.js';

/**
 * The chat on screen. The page holds it as reactive state; the flow changes it in place.
 * @typedef {{id: string, serverSessionId: string, messages: any[], composer: string,
 *   draftAttachments: any[], busy: boolean, typing: boolean}} ChatView
 */

/** @returns {ChatView} */
export function emptyChat() {
  return { id: '', serverSessionId: '', messages: [], composer: '', draftAttachments: [], busy: false, typing: false };
}

/** A copy of arrays and plain objects (reactive ones included); files and other objects kept. */
export function plain(value) {
  if (Array.isArray(value)) return value.map(plain);
  if (value !== null && typeof value === 'object' && Object.getPrototypeOf(value) === Object.prototype) {
    /** @type {Record<string, any>} */
    const out = {};
    for (const key of Object.keys(value)) out[key] = plain(value[key]);
    return out;
  }
  return value;
}

/**
 * @typedef {object} ChatFlowHost
 * @property {ChatView} chat  the chat on screen
 * @property {any} cv  the canvas state of the chat on screen
 * @property {() => any[]} sessions  the signed-in user's stored chats
 * @property {(list: any[]) => void} persist  keeps and writes the user's chats
 * @property {(items: any[]) => Promise<any[]>} upload  uploads local attachments into the Drive
 * @property {typeof exchangeChat} [exchange]
 * @property {typeof fetchTitle} [title]
 * @property {() => void} [syncUrl]
 * @property {(code: string, message?: string) => void} [notify]
 * @property {(error: any, fallback: string) => void} [attachmentFailure]
 * @property {(code: string) => void} [signOut]  after a refused chat, with the notice to show
 * @property {(answer: any, text: string) => void} [applyAnswer]  canvas, chart and folder of an answer on screen
 * @property {() => void} [revise]  the pending deck revision, on screen
 * @property {() => Promise<void>} [settle]  waits for the canvas on screen
 * @property {() => void} [focus]
 * @property {() => void} [scrolled]
 * @property {() => boolean} [signedIn]  false once the user who opened the page has signed out
 */

/** @param {ChatFlowHost} host */
export function createChatFlow(host) {
  const { chat, cv } = host;
  const exchange = host.exchange ?? exchangeChat;
  const title = host.title ?? fetchTitle;
  const notify = host.notify ?? (() => {});
  const call = (name, ...args) => /** @type {any} */ (host)[name]?.(...args);
  // After a sign-out a running send ends quietly: its chat belongs to a user no longer here.
  const signedIn = () => host.signedIn?.() ?? true;
  let requestCounter = 0;
  const requestedTitles = new Set();

  function currentChatId() {
    if (!chat.id) chat.id = chat.serverSessionId || newChatId();
    return chat.id;
  }

  function openChatState(id) {
    return {
      id,
      messages: plain(chat.messages),
      canvasDoc: plain(cv.canvasDoc),
      lastChart: plain(cv.lastChart),
      projects: plain(cv.projects),
      activeProjectId: cv.activeProjectId,
      draftInput: chat.composer,
      draftAttachments: plain(chat.draftAttachments)
    };
  }

  async function requestTitle(id, messages) {
    if (requestedTitles.has(id) || !signedIn()) return;
    requestedTitles.add(id);
    const text = await title(messages, fallbackTitle(messages));
    if (!signedIn()) return;
    const list = host.sessions();
    if (!list.some((r) => r.id === id)) return;
    host.persist(withTitle(list, id, text));
  }

  function saveChatSession(bump = true) {
    if (!chat.messages.length) return;
    const id = currentChatId();
    const saved = saveChatRecord(host.sessions(), openChatState(id), { bump });
    if (!saved) return;
    host.persist(saved.list);
    call('syncUrl');
    if (wantsTitle(saved.record)) void requestTitle(id, saved.record.messages);
  }

  function saveDraft() {
    const idWasSet = chat.id !== '';
    if (!chat.composer.trim() && !chat.draftAttachments.length && !chat.messages.length && !idWasSet) return;
    const id = currentChatId();
    const saved = saveDraftRecord(host.sessions(), openChatState(id), { idWasSet: true });
    if (!saved) return;
    host.persist(saved.list);
    call('syncUrl');
  }

  function stopExchange() {
    chat.busy = false;
    chat.typing = false;
  }

  /**
   * Uploads attachments just added to the draft. Each result replaces its own item; when the
   * chat was left meanwhile, the results join that chat's stored draft instead.
   */
  async function uploadDrafts(items) {
    const id = chat.id;
    const uploaded = await host.upload(items);
    if (chat.id === id) {
      chat.draftAttachments = mergeUploaded(chat.draftAttachments, uploaded);
      saveDraft();
      return;
    }
    const kept = draftUploadedRecord(host.sessions(), id, uploaded);
    if (kept) host.persist(kept.list);
  }

  /** Before another chat is shown: the one being left keeps its draft and its messages. */
  function leave() {
    saveDraft();
    saveChatSession(false);
    // A request still running finishes in the background, into its own chat's record.
    stopExchange();
  }

  /** Shows a stored chat: its messages and its draft (draft attachments as Drive files). */
  function show(record) {
    chat.id = record.id;
    chat.serverSessionId = String(record.id).startsWith('local-') ? '' : record.id;
    chat.messages = (record.messages ?? []).map(normalizeStoredMessage);
    chat.composer = record?.draftInput ?? '';
    chat.draftAttachments = (record?.draftAttachments ?? []).map((a) => ({
      id: a.id,
      name: a.name,
      kind: 'drive',
      mime: a.mime || guessMime(a.name),
      preview: a.preview && !String(a.preview).startsWith('blob:') ? a.preview : ''
    }));
  }

  /** An empty chat on screen, without an id until it is needed. */
  function clear() {
    chat.messages = [];
    chat.serverSessionId = '';
    chat.id = '';
    chat.composer = '';
    chat.draftAttachments = [];
  }

  /** An answer for a chat that is not on screen (or was overtaken by a later send). */
  function storeLateReply(id, text, answer, snapshot, partial = '') {
    if (!signedIn()) return;
    const late = lateReplyRecord(host.sessions(), id, text, answer, snapshot, { clean: stripAiChrome, partial });
    // A chat deleted while its answer was on the way stays deleted.
    if (!late) return;
    host.persist(late.list);
    if (wantsTitle(late.record)) void requestTitle(id, late.record.messages);
    if (chat.id === id && !chat.busy) {
      chat.messages = late.record.messages.map(normalizeStoredMessage);
      call('scrolled');
    }
  }

  async function sendMessage() {
    if (chat.busy) return;
    const text = chat.composer.trim();
    if (!text && chat.draftAttachments.length === 0) return;
    const id = currentChatId();
    call('syncUrl');
    const mine = ++requestCounter;
    chat.busy = true;
    chat.typing = true;
    const shown = () => chat.id === id;
    const current = () => mine === requestCounter && shown();
    // What the question goes out with, taken before the first wait: the chat may be left during it.
    const canvasAtStart = plain(cv.canvasDoc);
    const sessionAtStart = chat.serverSessionId;

    let uploaded;
    try {
      uploaded = await host.upload(plain(chat.draftAttachments));
    } catch (error) {
      if (mine === requestCounter) stopExchange();
      call('attachmentFailure', error, 'Gagal unggah lampiran');
      return;
    }
    // A later send (from any chat) took over; this question stays in its chat's draft.
    if (mine !== requestCounter || !signedIn()) return;
    /** @type {any} */
    const question = { role: 'user', content: text };
    if (uploaded.length) question.attachments = uploaded;

    /** @type {any[]} */
    let conversation;
    let sessionId;
    let canvasDoc;
    if (shown()) {
      chat.messages.push(question);
      cv.pendingRevision = pendingRevisionFrom(text);
      chat.composer = '';
      chat.draftAttachments = [];
      saveChatSession(true);
      call('focus');
      conversation = plain(chat.messages);
      sessionId = chat.serverSessionId;
      canvasDoc = plain(cv.canvasDoc);
    } else {
      // Left during the upload: the question belongs to its own chat's record, not to the screen.
      const sent = sentRecord(host.sessions(), id, storedMessage(question));
      if (!sent) return; // deleted meanwhile
      host.persist(sent.list);
      conversation = sent.record.messages;
      sessionId = sessionAtStart;
      canvasDoc = canvasAtStart;
    }
    const snapshot = conversation.map((m) => normalizeStoredMessage(storedMessage(m)));

    /** @type {any} */
    let bubble = null;
    let bubbleText = '';
    const dropBubble = () => {
      if (!bubble) return;
      const at = chat.messages.indexOf(bubble);
      if (at >= 0) chat.messages.splice(at, 1);
      bubble = null;
    };
    /** The bubble of this answer on screen; after the chat was left and opened again, its saved copy. */
    const liveBubble = () => {
      if (bubble && chat.messages.includes(bubble)) return bubble;
      const last = chat.messages[chat.messages.length - 1];
      if (bubbleText && last?.role === 'assistant' && last.content === bubbleText) {
        last.streaming = true;
        bubble = last;
        return bubble;
      }
      return null;
    };
    const result = await exchange(chatRequestBody(sessionId, conversation, canvasDoc), {
      onDelta: (_, streamed) => {
        if (!current()) return;
        chat.typing = true;
        const visible = streamingText(streamed);
        if (!visible) return;
        const live = liveBubble();
        if (live) live.content = visible;
        else {
          chat.messages.push({ role: 'assistant', content: visible, streaming: true });
          bubble = chat.messages[chat.messages.length - 1];
        }
        bubbleText = visible;
      },
      onStatus: () => {
        if (!current()) return;
        const live = liveBubble();
        if (live && String(live.content ?? '').trim() === '') dropBubble();
      }
    });

    if (result.kind === 'unauthorized') {
      call('signOut', 'E-AUTH-003');
      return;
    }
    if (result.kind === 'failure') {
      if (mine === requestCounter) {
        notify(result.code, result.message);
        if (current()) {
          liveBubble();
          dropBubble();
        }
      }
    } else if (result.kind === 'answer') {
      const answer = result.answer ?? {};
      const live = current() ? liveBubble() : null;
      const finalText = result.streamedForm ? doneText(answer, result.streamed, live?.content ?? bubbleText) : result.text;
      if (current()) {
        if (typeof answer.session_id === 'string' && answer.session_id) chat.serverSessionId = answer.session_id;
        const reply = { role: 'assistant', content: finalText };
        const at = live ? chat.messages.indexOf(live) : -1;
        if (at >= 0) chat.messages[at] = reply;
        else chat.messages.push(reply);
        bubble = null;
        call('applyAnswer', answer, result.streamedForm ? finalText || result.streamed : finalText);
        call('revise');
        attachCanvasToMessage(cv, chat.messages, chat.messages.length - 1);
        saveChatSession(true);
        await call('settle');
      } else {
        // Not current any more (another chat is shown, or a later send started): the answer
        // still belongs to its own chat.
        storeLateReply(id, finalText, answer, snapshot, bubbleText);
      }
    }
    if (current()) {
      call('revise');
      await call('settle');
      if (bubble) delete bubble.streaming;
      stopExchange();
      call('focus');
      call('scrolled');
    }
  }

  return { saveChatSession, saveDraft, sendMessage, uploadDrafts, stopExchange, leave, show, clear };
}
