// What goes over the wire to the AI service and how its answers are read: the request body, the
// answer envelope (which may arrive as JSON text, whole or half streamed) and attachment marks.
import { canvasKindOf } from './canvasKinds.js';

const FENCE = '```';
const MARK_PATTERN = /\[file:([^\]\n]*)\]\(([^)\s]+)\)/g;
const MESSAGE_MEMBER = /"message"\s*:\s*("(?:[^"\\]|\\.)*")/;
const UUID_SHAPE = /^[0-9a-f]{8}-[0-9a-f]{4}-[1-5][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/i;

const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);
const isText = (value) => typeof value === 'string';

export function isUuidShaped(id) {
  return UUID_SHAPE.test(String(id ?? ''));
}

/** @param {any} chart */
export function chartHasLabels(chart) {
  return isObject(chart) && Array.isArray(chart.labels) && chart.labels.length > 0;
}

/** @param {any} canvas */
export function canvasHasContent(canvas) {
  return isObject(canvas) && isText(canvas.content) && canvas.content !== '';
}

/** Decodes a JSON string literal; a broken one is read with its two common escapes only. */
function decodeJsonString(literal) {
  try {
    return String(JSON.parse(literal));
  } catch {
    return literal.slice(1, -1).replace(/\\n/g, '\n').replace(/\\"/g, '"');
  }
}

function wholeFenceBody(text) {
  const match = /^```(?:json)?[^\S\n]*\n?([\s\S]*?)```$/i.exec(text);
  return match ? match[1].trim() : null;
}

/**
 * The answer inside a value: an envelope object or its JSON text.
 * @returns {{message: string, canvas?: {kind: string, title: string, content: string}, chart: any, navigate: any} | null}
 */
export function parseAiReply(value) {
  if (value === undefined || value === null) return null;
  let object = value;
  if (isText(value)) {
    let text = value.trim();
    if (text === '') return null;
    const body = wholeFenceBody(text);
    if (body !== null) text = body;
    if (!text.startsWith('{')) return null;
    try {
      object = JSON.parse(text);
    } catch {
      const found = MESSAGE_MEMBER.exec(text);
      if (!found) return null;
      return { message: decodeJsonString(found[1]), chart: null, navigate: null };
    }
  }
  if (!isObject(object)) return null;
  const type = isText(object.type) ? object.type.toLowerCase() : '';
  const reply = object.reply;
  const envelope =
    type === 'final' ||
    isText(object.message) ||
    isObject(object.canvas) ||
    (isText(reply) && (reply.trim().startsWith('{') || 'canvas' in object));
  if (!envelope) return null;

  let canvas;
  if (isObject(object.canvas) && object.canvas.content !== undefined && object.canvas.content !== null) {
    const given = object.canvas;
    canvas = {
      kind: canvasKindOf(given.kind || 'text'),
      title: isText(given.title) && given.title !== '' ? given.title : 'Canvas',
      content: String(given.content)
    };
  }
  const chart = object.chart ?? null;
  const navigate = object.navigate ?? null;
  if (isText(object.message)) return { message: object.message, canvas, chart, navigate };
  if (isText(reply)) {
    const inner = parseAiReply(reply);
    if (inner) {
      return {
        message: inner.message,
        canvas: inner.canvas ?? canvas,
        chart: inner.chart ?? chart ?? null,
        navigate: inner.navigate ?? navigate ?? null
      };
    }
    return { message: reply.trim().startsWith('{') ? '' : reply, canvas, chart, navigate };
  }
  return { message: '', canvas, chart, navigate };
}

export function stripCodeFences(text) {
  return String(text ?? '')
    .replace(/```[\s\S]*?```/g, '')
    .trim();
}

export function cleanReplyText(text) {
  return String(text ?? '')
    .replace(/```[\s\S]*?```/g, '')
    .replace(/```[\s\S]*$/, '')
    .replace(/[{}[\]]/g, '')
    .replace(/"type"\s*:\s*"final"/gi, '')
    .replace(/"(canvas|message)"\s*:/gi, '')
    .replace(/\s{2,}/g, ' ')
    .trim();
}

/** The readable part of an answer text, also while it is a half-streamed envelope. */
export function extractReplyText(text) {
  const trimmed = String(text ?? '').trim();
  if (trimmed === '') return '';
  const reply = parseAiReply(trimmed);
  if (reply && reply.message) return cleanReplyText(reply.message);
  const member = MESSAGE_MEMBER.exec(trimmed);
  if (member) return cleanReplyText(decodeJsonString(member[1]));
  const brace = /\{\s*"/.exec(trimmed.slice(1));
  if (brace) {
    const at = brace.index + 1;
    const before = trimmed.slice(0, at).trim();
    const rest = extractReplyText(trimmed.slice(at));
    return rest !== '' ? cleanReplyText(rest) : cleanReplyText(before);
  }
  if (trimmed.startsWith('{') || trimmed.startsWith('[') || trimmed.startsWith(FENCE)) return '';
  return cleanReplyText(trimmed);
}

export function displayText(content) {
  const trimmed = String(content ?? '').trim();
  if (trimmed === '') return '';
  const reply = parseAiReply(trimmed);
  if (reply && reply.message) return cleanReplyText(reply.message);
  const extracted = extractReplyText(trimmed);
  if (extracted !== '') return extracted;
  return cleanReplyText(stripCodeFences(trimmed));
}

// ---- attachment marks ----

export function attachmentMark(attachment) {
  return `[file:${attachment.name}](${attachment.id})`;
}

/** @param {string} content  @param {Array<{id: string, name: string}> | undefined} attachments */
export function withAttachmentMarks(content, attachments) {
  let text = String(content ?? '').trim();
  for (const attachment of attachments ?? []) {
    const mark = attachmentMark(attachment);
    if (text.includes(mark) || (attachment.id && text.includes(String(attachment.id)))) continue;
    text = text === '' ? mark : `${text} ${mark}`;
  }
  return text;
}

export function stripAttachmentMarks(text) {
  return String(text ?? '')
    .replace(MARK_PATTERN, ' ')
    .replace(/[ \t]+\n/g, '\n')
    .replace(/\n{3,}/g, '\n\n')
    .replace(/[ \t]{2,}/g, ' ')
    .trim();
}

export function parseAttachmentMarks(text) {
  const attachments = [];
  const seen = new Set();
  for (const match of String(text ?? '').matchAll(MARK_PATTERN)) {
    if (seen.has(match[2])) continue;
    seen.add(match[2]);
    attachments.push({ id: match[2], name: match[1], kind: 'drive' });
  }
  return { text: stripAttachmentMarks(text), attachments };
}

// ---- request body ----

function canvasBlock(tag, head, canvas) {
  return `\n\n[${tag} kind=${canvas.kind} title=${canvas.title}${head}]\n${canvas.content}\n[/${tag}]`;
}

const REVISE_NOTE =
  '. Jika user minta revisi, WAJIB kirim ulang canvas lengkap yang sudah diubah (jangan klaim saja).';

/**
 * The whole conversation as the service reads it: marks for attachments, the canvas of each
 * answer and the canvas on screen after the last question.
 */
export function buildChatMessages(messages, canvasDoc) {
  const last = messages.length - 1;
  return messages.map((message, index) => {
    let content =
      message.role === 'user'
        ? withAttachmentMarks(message.content, message.attachments)
        : String(message.content ?? '');
    if (message.role === 'assistant' && canvasHasContent(message.canvas)) {
      content += canvasBlock('CANVAS_AKTIF', '', message.canvas);
    }
    if (index === last && message.role === 'user' && canvasHasContent(canvasDoc)) {
      content += canvasBlock('CANVAS_SEKARANG', REVISE_NOTE, canvasDoc);
    }
    return { role: message.role, content };
  });
}

export function chatRequestBody(sessionId, messages, canvasDoc) {
  /** @type {{session_id?: string, stream: boolean, messages: Array<{role: string, content: string}>}} */
  const body = { stream: false, messages: buildChatMessages(messages, canvasDoc) };
  if (sessionId) body.session_id = sessionId;
  return JSON.stringify(body);
}

export function titleRequestBody(messages) {
  return JSON.stringify({
    messages: messages.map((m) => ({
      role: m.role,
      content: m.role === 'user' ? withAttachmentMarks(m.content, m.attachments) : String(m.content ?? '')
    }))
  });
}

/** The text of a whole (not streamed) answer object. */
export function answerText(answer) {
  if (!isObject(answer)) return '';
  const reply =
    parseAiReply(answer) ?? parseAiReply(answer.reply) ?? parseAiReply(answer.message);
  if (reply) return reply.message;
  if (isText(answer.reply) && !answer.reply.startsWith('{')) return answer.reply;
  return '';
}

// ---- stored messages ----

const IMAGE_EXT = /\.(png|jpe?g|gif|webp|bmp|svg)$/i;

export function guessMime(name, fallback = '') {
  const ext = (/\.([^.]+)$/.exec(String(name ?? '').toLowerCase()) ?? [])[1] ?? '';
  if (['png', 'jpg', 'jpeg', 'gif', 'webp', 'bmp', 'svg'].includes(ext)) return `image/${ext}`;
  if (ext === 'pdf') return 'application/pdf';
  if (['mp4', 'webm', 'mov', 'mkv'].includes(ext)) return 'video/mp4';
  if (['mp3', 'wav', 'ogg', 'm4a'].includes(ext)) return 'audio/mpeg';
  if (['txt', 'md', 'csv', 'json', 'xml', 'log', 'htm', 'html', 'yml', 'yaml', 'tsv'].includes(ext)) return 'text/plain';
  return fallback;
}

export function isDriveAttachment(attachment) {
  return Boolean(attachment) && (attachment.kind === 'drive' || isUuidShaped(attachment.id));
}

export function isImageAttachment(attachment) {
  return String(attachment?.mime ?? '').startsWith('image/') || IMAGE_EXT.test(String(attachment?.name ?? ''));
}

/** The stored form of an attachment: no object URLs, no file. */
export function storedAttachment(attachment) {
  /** @type {{id: string, name: string, kind: string, mime: string, preview?: string}} */
  const stored = {
    id: attachment.id,
    name: attachment.name,
    kind: isDriveAttachment(attachment) ? 'drive' : attachment.kind,
    mime: attachment.mime || guessMime(attachment.name)
  };
  if (attachment.preview && !String(attachment.preview).startsWith('blob:')) stored.preview = attachment.preview;
  return stored;
}

export function storedMessage(message) {
  /** @type {any} */
  const stored = { role: message.role, content: message.content ?? '' };
  if (message.attachments?.length) stored.attachments = message.attachments.map(storedAttachment);
  if (message.canvas) stored.canvas = message.canvas;
  if (message.chart) stored.chart = message.chart;
  return stored;
}

export function normalizeStoredMessage(message) {
  const m = { ...message };
  delete m.streaming;
  if (m.role === 'user') {
    if (Array.isArray(m.attachments) && m.attachments.length > 0) {
      m.content = stripAttachmentMarks(m.content);
      return m;
    }
    const parsed = parseAttachmentMarks(m.content);
    if (parsed.attachments.length > 0) m.attachments = parsed.attachments;
    m.content = parsed.text;
    return m;
  }
  if (m.role === 'assistant') {
    const reply = parseAiReply(m.content);
    if (reply) {
      m.content = reply.message || '';
      if (canvasHasContent(reply.canvas)) m.canvas = reply.canvas;
      if (chartHasLabels(reply.chart)) m.chart = reply.chart;
    }
  }
  return m;
}

export function isMessageVisible(message) {
  if (message.role === 'user') {
    return stripAttachmentMarks(message.content) !== '' || (message.attachments?.length ?? 0) > 0;
  }
  return canvasHasContent(message.canvas) || chartHasLabels(message.chart) || displayText(message.content) !== '';
}

/** What a streaming bubble shows of the text so far: nothing while it is still JSON scaffolding. */
export function streamingText(streamed) {
  const shown = displayText(extractReplyText(streamed));
  return /[{}[\]]/.test(shown) ? '' : shown;
}

/** The final text of a streamed answer, from its done event, the streamed text and the bubble. */
export function doneText(data, streamed, bubble) {
  const reply = parseAiReply(data) ?? parseAiReply(data?.reply) ?? parseAiReply(streamed);
  const candidates = [
    reply?.message,
    isText(data?.reply) && !data.reply.startsWith('{') ? data.reply : '',
    extractReplyText(streamed),
    String(bubble ?? '').startsWith('{') ? extractReplyText(bubble) : bubble
  ];
  return displayText(candidates.find((c) => isText(c) && c.trim() !== '') ?? '');
}
