// Client of the desktop program's local paths. Every call reports failure as a value.
import { DEFAULT_AGENT_ORIGIN, isDesktopHost, pageProofHeaders } from '../api/origins.js';

export function agentBase() {
  return isDesktopHost() ? '' : DEFAULT_AGENT_ORIGIN;
}

/** True when a call can reach a desktop agent at all (inside the desktop, or an origin was configured). */
export function agentReachable() {
  return isDesktopHost() || DEFAULT_AGENT_ORIGIN !== '';
}

export function agentUrl(path) {
  const base = agentBase();
  if (base) return base + path;
  if (path === '/pick-folder') return '/api/pick-folder';
  if (path === '/pick-file') return '/api/pick-file';
  return path;
}

function ok(status) {
  return status >= 200 && status <= 299;
}

/** @returns {Promise<object | null>} the desktop's health answer, or null when it is absent */
export async function agentHealth(timeoutMs = 800) {
  if (!agentReachable()) return null;
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), timeoutMs);
  try {
    const response = await fetch(agentUrl('/health'), { signal: controller.signal });
    if (!ok(response.status)) return null;
    return JSON.parse(await response.text());
  } catch {
    return null;
  } finally {
    clearTimeout(timer);
  }
}

/** @param {{access_token: string, refresh_token?: string | null}} pair */
export async function sendSessionToAgent(pair) {
  // Outside the desktop, with no agent configured, the tokens go nowhere.
  if (!agentReachable()) return false;
  const body = { access_token: pair?.access_token };
  if (typeof pair?.refresh_token === 'string' && pair.refresh_token !== '') body.refresh_token = pair.refresh_token;
  try {
    const response = await fetch(agentUrl('/session'), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', ...pageProofHeaders() },
      body: JSON.stringify(body)
    });
    return ok(response.status);
  } catch {
    return false;
  }
}

const NO_AGENT = 'Agen desktop tidak aktif';

function text(value) {
  return value == null ? '' : String(value);
}

/** @returns {Promise<{ok: boolean, answer?: any, error?: string}>} */
async function pick(path) {
  if (!agentReachable()) return { ok: false, error: NO_AGENT };
  let response;
  try {
    response = await fetch(agentUrl(path), { method: 'POST', headers: pageProofHeaders() });
  } catch {
    return { ok: false, error: NO_AGENT };
  }
  let answer = {};
  try {
    const parsed = JSON.parse(await response.text());
    if (parsed !== null && typeof parsed === 'object' && !Array.isArray(parsed)) answer = parsed;
  } catch {
    answer = {};
  }
  if (answer.cancelled) return { ok: false, error: 'dibatalkan' };
  if (!ok(response.status) || answer.ok === false) {
    const error = text(answer.message) || text(answer.error) || text(response.statusText) || 'gagal';
    return { ok: false, error };
  }
  return { ok: true, answer };
}

/** @returns {Promise<{ok: true, path?: string} | {ok: false, error: string}>} */
export async function pickLocalFolder() {
  const result = await pick('/pick-folder');
  return result.ok ? { ok: true, path: result.answer.path } : { ok: false, error: result.error };
}

/** @returns {Promise<{ok: true, paths: string[]} | {ok: false, error: string}>} */
export async function pickLocalFiles() {
  const result = await pick('/pick-file');
  return result.ok
    ? { ok: true, paths: Array.isArray(result.answer.paths) ? result.answer.paths : [] }
    : { ok: false, error: result.error };
}

/**
 * The files below a folder the user dropped onto the desktop's window (its web view gives the page
 * only the folder's name); null outside the desktop or when the latest drop holds no such folder.
 * @param {string} name
 * @returns {Promise<Array<{id: number, rel: string, size: number}> | null>}
 */
export async function droppedFolderFiles(name) {
  if (!isDesktopHost()) return null;
  try {
    const response = await fetch(agentUrl('/dropped-folder'), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', ...pageProofHeaders() },
      body: JSON.stringify({ name })
    });
    if (!ok(response.status)) return null;
    const answer = JSON.parse(await response.text());
    return Array.isArray(answer?.files) ? answer.files : null;
  } catch {
    return null;
  }
}

/** One file listed by droppedFolderFiles, read when its upload's turn comes. @param {number} id */
export async function droppedFileContent(id) {
  const response = await fetch(agentUrl(`/dropped-file?id=${encodeURIComponent(String(id))}`), { headers: pageProofHeaders() });
  if (!ok(response.status)) throw new Error('berkas seretan tidak terbaca');
  return response.blob();
}
