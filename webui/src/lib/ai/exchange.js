// The AI service's two requests, sent straight with the bearer token: no refresh and no retry
// (a refused chat signs the user out; a refused title keeps the fallback).
import { apiBase, pageProofHeaders } from '../api/origins.js';
import { getAccessToken } from '../api/tokens.js';
import { classifyAiError } from '../notices/notices.js';
import { isEventStream, readEventStream } from './stream.js';
import { answerText, titleRequestBody } from './wire.js';

function post(path, body) {
  return fetch(`${apiBase()}${path}`, {
    method: 'POST',
    headers: {
      'Content-Type': 'application/json',
      Authorization: `Bearer ${getAccessToken()}`,
      // the desktop reads a request body only from the page that proves itself
      ...pageProofHeaders()
    },
    body
  });
}

async function jsonOf(response) {
  try {
    const value = JSON.parse(await response.text());
    return value !== null && typeof value === 'object' ? value : {};
  } catch {
    return {};
  }
}

/**
 * A failure as the notice shows it.
 * @returns {{kind: 'failure', code: string, message: string, text: string}}
 */
export function aiFailure(text, code = '') {
  const classified = classifyAiError(text);
  return { kind: /** @type {'failure'} */ ('failure'), code: code || classified.code, message: classified.message, text: String(text ?? '') };
}

/**
 * Sends one chat request and reads its answer to the end.
 * @param {string} body
 * @param {{onHeaders?: () => void, onDelta?: (piece: string, streamed: string) => void, onStatus?: () => void}} handlers
 * @returns {Promise<{kind: 'answer', answer: any, text: string, streamed: string, streamedForm: boolean}
 *   | {kind: 'ended', streamed: string} | {kind: 'unauthorized'} | {kind: 'failure', code: string, message: string, text: string}>}
 */
export async function exchangeChat(body, handlers = {}) {
  let response;
  try {
    response = await post('/api/v1/ai/chat', body);
  } catch (error) {
    return aiFailure(error);
  }
  handlers.onHeaders?.();
  if (response.status < 200 || response.status > 299) {
    const parsed = await jsonOf(response);
    if (response.status === 401) return { kind: 'unauthorized' };
    const text = (typeof parsed.error === 'string' && parsed.error) || (typeof parsed.message === 'string' && parsed.message) || `HTTP ${response.status}`;
    return aiFailure(text);
  }
  if (!isEventStream(response) || !response.body) {
    let answer;
    try {
      answer = JSON.parse(await response.text());
    } catch (error) {
      return aiFailure(error);
    }
    return { kind: 'answer', answer, text: answerText(answer), streamed: '', streamedForm: false };
  }
  let streamed = '';
  /** @type {any} */
  let outcome = null;
  try {
    await readEventStream(response.body, ({ event, data }) => {
      if (outcome) return;
      if (event === 'delta') {
        const piece = typeof data?.text === 'string' ? data.text : '';
        if (piece === '') return;
        streamed += piece;
        handlers.onDelta?.(piece, streamed);
      } else if (event === 'status') {
        streamed = '';
        handlers.onStatus?.();
      } else if (event === 'done') {
        outcome = { kind: 'answer', answer: data ?? {}, text: '', streamed, streamedForm: true };
      } else if (event === 'error') {
        const text = (typeof data?.error === 'string' && data.error) || (typeof data?.message === 'string' && data.message) || data;
        outcome = aiFailure(typeof text === 'string' ? text : JSON.stringify(text), typeof data?.code === 'string' ? data.code : '');
      }
    });
  } catch (error) {
    return outcome ?? aiFailure(error);
  }
  return outcome ?? { kind: 'ended', streamed };
}

/** The generated title, or the fallback on any failure. */
export async function fetchTitle(messages, fallback) {
  try {
    const response = await post('/api/v1/ai/title', titleRequestBody(messages));
    if (response.status < 200 || response.status > 299) return fallback;
    const answer = await jsonOf(response);
    const title = typeof answer.title === 'string' ? answer.title.trim() : '';
    return title ? title.slice(0, 48) : fallback;
  } catch {
    return fallback;
  }
}
