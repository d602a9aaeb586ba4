// The chats kept in the browser: the stored list and its rules (what a save, a draft, a title, a
// rename, an archive and a late answer do to it), the open chat's address and the storage writes,
// which shed the bulky copies when the browser's quota is reached.
import { canvasKindOf } from './canvasKinds.js';
import {
  canvasHasContent,
  chartHasLabels,
  isDriveAttachment,
  normalizeStoredMessage,
  parseAiReply,
  storedAttachment,
  storedMessage
} from './wire.js';

export const SESSION_LIMIT = 40;
export const SESSIONS_KEY = 'ld_ai_sessions_v1';
export const LAST_CHAT_KEY = 'ld_ai_last_chat';
export const TITLE_MAX = 48;

const copy = (value) => (value === undefined || value === null ? value : JSON.parse(JSON.stringify(value)));
const cleanTitle = (text) => String(text ?? '').replace(/\s+/g, ' ').trim();

export function newChatId(now = Date.now()) {
  try {
    if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  } catch {
    // an insecure context has no randomUUID
  }
  return `local-${now}-${Math.random().toString(36).slice(2, 8).padEnd(6, '0')}`;
}

// ---- storage ----

export function isQuotaError(error) {
  const e = /** @type {any} */ (error);
  return Boolean(e) && (e.name === 'QuotaExceededError' || e.name === 'NS_ERROR_DOM_QUOTA_REACHED' || e.code === 22 || e.code === 1014);
}

/** @param {Storage | null | undefined} storage */
export function readSessions(storage) {
  let parsed;
  try {
    parsed = JSON.parse(storage?.getItem(SESSIONS_KEY) ?? 'null');
  } catch {
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  return parsed
    .filter((r) => r !== null && typeof r === 'object' && typeof r.id === 'string')
    .map((r) => ({ ...r, messages: Array.isArray(r.messages) ? r.messages.map(normalizeStoredMessage) : [] }));
}

/** A record without what can be rebuilt or spared: the answers' canvas copies and old versions. */
export function slimRecord(record) {
  return {
    ...record,
    messages: (record.messages ?? []).map((m) => {
      const { canvas, ...rest } = m;
      return rest;
    }),
    canvasProjects: (record.canvasProjects ?? []).map((p) => {
      const shown = p.versions?.[p.versionIndex] ?? p.versions?.[p.versions.length - 1];
      return { ...p, versions: shown ? [shown] : [], versionIndex: 0 };
    })
  };
}

/**
 * Writes the first 40 records of each user. 'ok' when written in full, 'slimmed' when only the slimmed copy
 * fitted, 'full' when even that did not fit (the user must be told), 'unavailable' when the
 * storage refuses for another reason (ignored, as in private windows).
 * @param {Storage | null | undefined} storage
 */
export function writeSessions(storage, list) {
  if (!storage) return 'unavailable';
  const head = headPerUser(list);
  try {
    storage.setItem(SESSIONS_KEY, JSON.stringify(head));
    return 'ok';
  } catch (error) {
    if (!isQuotaError(error)) return 'unavailable';
  }
  try {
    storage.setItem(SESSIONS_KEY, JSON.stringify(head.map(slimRecord)));
    return 'slimmed';
  } catch (error) {
    return isQuotaError(error) ? 'full' : 'unavailable';
  }
}

// ---- titles ----

const words = (text) => String(text ?? '').split(/\s+/).filter(Boolean);

export function fallbackTitle(messages) {
  const question = String(messages.find((m) => m.role === 'user')?.content ?? '').trim();
  const answer = String(
    [...messages].reverse().find((m) => m.role === 'assistant' && String(m.content ?? '').trim() !== '')?.content ?? ''
  ).trim();
  let picked = [...words(answer).slice(0, 4), ...words(question).slice(0, 3)];
  if (question.length > 40 && picked.length <= 3) picked = words(answer).slice(0, 5);
  const title = picked.join(' ');
  return (title || 'Percakapan').slice(0, TITLE_MAX);
}

export function isTitled(record) {
  return Boolean(record) && ((record.titleCustom && record.title) || (record.titleGenerated && record.title));
}

/** A title is asked for once per chat, and only once the chat has an answer. */
export function wantsTitle(record) {
  if (!record || record.titleCustom || record.titleGenerated) return false;
  return (record.messages ?? []).some((m) => m.role === 'assistant' && String(m.content ?? '').trim() !== '');
}

export function titleFromAnswer(answer, fallback) {
  const title = answer && typeof answer.title === 'string' ? answer.title.trim() : '';
  return title ? title.slice(0, TITLE_MAX) : fallback;
}

// ---- the open chat's record ----

/**
 * @typedef {{id: string, messages: any[], canvasDoc: any, lastChart: any, projects: any[],
 *   activeProjectId: string, draftInput: string, draftAttachments: any[]}} OpenChat
 */

function put(list, record, first) {
  if (first) return [record, ...list.filter((r) => r.id !== record.id)];
  return list.map((r) => (r.id === record.id ? record : r));
}

function sharedFields(stored, chat) {
  return {
    archived: stored?.archived,
    titleCustom: stored?.titleCustom,
    titleGenerated: stored?.titleGenerated,
    canvasDoc: copy(chat.canvasDoc) ?? copy(stored?.canvasDoc) ?? null,
    lastChart: copy(chat.lastChart) ?? copy(stored?.lastChart) ?? null,
    canvasProjects: chat.projects?.length ? copy(chat.projects) : copy(stored?.canvasProjects) ?? [],
    activeProjectId: chat.activeProjectId || stored?.activeProjectId || '',
    draftInput: chat.draftInput ?? '',
    draftAttachments: (chat.draftAttachments ?? []).filter(isDriveAttachment).map(storedAttachment)
  };
}

function dropUndefined(record) {
  for (const key of Object.keys(record)) if (record[key] === undefined) delete record[key];
  return record;
}

/**
 * The list after saving the open chat; null when it has no messages.
 * @param {any[]} list  @param {OpenChat} chat
 */
export function saveChatRecord(list, chat, { bump = true, now = Date.now() } = {}) {
  if (!chat.messages.length) return null;
  const stored = list.find((r) => r.id === chat.id);
  const title = cleanTitle(isTitled(stored) ? stored.title : fallbackTitle(chat.messages)) || 'Percakapan';
  const record = dropUndefined({
    id: chat.id,
    title,
    updated: bump || !stored ? now : stored.updated,
    created: stored?.created ?? now,
    messages: chat.messages.map(storedMessage),
    ...sharedFields(stored, chat)
  });
  return { list: put(list, record, bump || !stored), record };
}

/** The list after saving the draft of the open chat; null when there is nothing to keep. */
export function saveDraftRecord(list, chat, { idWasSet = false, now = Date.now() } = {}) {
  const hasText = String(chat.draftInput ?? '').trim() !== '';
  if (!hasText && !chat.draftAttachments?.length && !chat.messages.length && !idWasSet) return null;
  const stored = list.find((r) => r.id === chat.id);
  const storedMessages = stored?.messages?.length ? stored.messages : null;
  let title;
  if (isTitled(stored) || (storedMessages && stored.title)) title = stored.title;
  else title = String(chat.draftInput ?? '').trim().slice(0, TITLE_MAX) || stored?.title || 'Draf';
  const record = dropUndefined({
    id: chat.id,
    title,
    updated: now,
    created: stored?.created ?? now,
    messages: storedMessages ?? chat.messages.map(storedMessage),
    ...sharedFields(stored, chat)
  });
  return { list: put(list, record, true), record };
}

function inPlace(list, id, change) {
  return list.map((r) => (r.id === id ? { ...r, ...change(r) } : r));
}

export function withTitle(list, id, title, now = Date.now()) {
  return inPlace(list, id, () => ({ title, titleGenerated: true, updated: now }));
}

export function renamed(list, id, text, now = Date.now()) {
  const title = String(text ?? '').trim().slice(0, TITLE_MAX) || 'Percakapan';
  return inPlace(list, id, () => ({ title, titleCustom: true, updated: now }));
}

export function archived(list, id, flag, now = Date.now()) {
  return inPlace(list, id, () => ({ archived: flag, updated: now }));
}

export function removed(list, id) {
  return list.filter((r) => r.id !== id);
}

/**
 * An answer that completed after its chat stopped being current, put into that chat's record.
 * Null when the record is gone: a deleted chat must not come back with its answer.
 */
export function lateReplyRecord(list, chatId, text, answer, snapshot, { now = Date.now(), clean = (/** @type {string} */ t) => t, partial = '' } = {}) {
  const stored = list.find((r) => r.id === chatId);
  if (!stored) return null;
  let base = (stored.messages?.length ? stored.messages : snapshot ?? []).map(normalizeStoredMessage);
  // The streamed part of this answer, saved when its chat was left, gives way to the whole answer.
  const tail = base[base.length - 1];
  if (partial && tail?.role === 'assistant' && tail.content === partial) base = base.slice(0, -1);
  const last = base[base.length - 1];
  const messages =
    last && last.role === 'assistant' && last.content === text ? base : [...base, { role: 'assistant', content: text }];
  const reply =
    parseAiReply(answer) ?? parseAiReply(answer?.reply) ?? parseAiReply(answer?.message) ?? null;
  const canvas = reply?.canvas ?? (answer && typeof answer.canvas === 'object' ? answer.canvas : null);
  const chart = reply?.chart ?? answer?.chart ?? null;
  const record = { ...stored, messages: messages.map(storedMessage), updated: now };
  if (canvasHasContent(canvas)) {
    record.canvasDoc = {
      kind: canvasKindOf(canvas.kind || 'text'),
      title: canvas.title || 'Canvas',
      content: clean(String(canvas.content))
    };
  }
  if (chartHasLabels(chart)) record.lastChart = copy(chart);
  record.title = stored.title || String(text ?? '').slice(0, TITLE_MAX) || 'Percakapan';
  return { list: put(list, record, true), record };
}

/**
 * A question sent from a chat that was left while its attachments were uploading: it goes into
 * that chat's record, whose draft it was. Null when the record is gone (deleted meanwhile).
 */
export function sentRecord(list, chatId, question, now = Date.now()) {
  const stored = list.find((r) => r.id === chatId);
  if (!stored) return null;
  const messages = [...(stored.messages ?? []).map(storedMessage), question];
  const title = isTitled(stored) ? stored.title : cleanTitle(fallbackTitle(messages)) || 'Percakapan';
  const record = { ...stored, title, messages, draftInput: '', draftAttachments: [], updated: now };
  return { list: put(list, record, true), record };
}

/** Attachments uploaded for the draft of a chat that was left meanwhile, added to its stored draft. */
export function draftUploadedRecord(list, chatId, uploaded) {
  const stored = list.find((r) => r.id === chatId);
  if (!stored) return null;
  const draft = [...(stored.draftAttachments ?? [])];
  for (const item of uploaded) {
    if (isDriveAttachment(item) && !draft.some((a) => a.id === item.id)) draft.push(storedAttachment(item));
  }
  const record = { ...stored, draftAttachments: draft };
  return { list: put(list, record, false), record };
}

// ---- whose chats ----

/**
 * One browser profile may serve several portal users one after another: each record names the
 * user who made it. Records written before that named nobody; the first user to load them takes
 * them. Without a known user (the profile could not be read) only such unnamed records are shown.
 * @returns {{mine: any[], others: any[], claimed: boolean}}
 */
export function splitByUser(list, userId) {
  const id = String(userId ?? '');
  const mine = [];
  const others = [];
  let claimed = false;
  for (const record of list) {
    const owner = typeof record.userId === 'string' ? record.userId : '';
    if (owner === id) mine.push(record);
    else if (owner === '' && id !== '') {
      mine.push({ ...record, userId: id });
      claimed = true;
    } else others.push(record);
  }
  return { mine, others, claimed };
}

/**
 * The signed-in user's chats from the store, with the unnamed ones taken (and written back at
 * once, so that the next user does not take them too).
 * @param {Storage | null | undefined} storage
 */
export function loadUserSessions(storage, userId) {
  const { mine, others, claimed } = splitByUser(readSessions(storage), userId);
  if (claimed) writeSessions(storage, joinUsers(mine, others, userId));
  return { mine, others };
}

/** The records to store: the user's (named as theirs), then everyone else's as they were. */
export function joinUsers(mine, others, userId) {
  const id = String(userId ?? '');
  const named = id ? mine.map((r) => (r.userId === id ? r : { ...r, userId: id })) : mine;
  return [...named, ...others];
}

/** The first 40 records of each user, in stored order: one user's chats never push out another's. */
export function headPerUser(list, limit = SESSION_LIMIT) {
  const counts = new Map();
  return list.filter((record) => {
    const owner = typeof record.userId === 'string' ? record.userId : '';
    const seen = counts.get(owner) ?? 0;
    counts.set(owner, seen + 1);
    return seen < limit;
  });
}

// ---- the address ----

/** Where the address must point for the open chat; null when it already does. */
export function chatAddress(pathname, search, chatId) {
  const trimmed = String(pathname ?? '').replace(/\/+$/, '') || '/';
  const path = trimmed.endsWith('/ai') ? trimmed : '/ai';
  const query = chatId ? `?chat=${encodeURIComponent(chatId)}` : '';
  const target = path + query;
  return target === String(pathname ?? '') + String(search ?? '') ? null : target;
}

/** The chat a fresh page opens: the address's, else the one last shown in this tab. */
export function restoreTarget(search, lastChat) {
  const fromAddress = new URLSearchParams(String(search ?? '')).get('chat') ?? '';
  if (fromAddress) return { id: fromAddress, fromAddress: true };
  return { id: String(lastChat ?? ''), fromAddress: false };
}
