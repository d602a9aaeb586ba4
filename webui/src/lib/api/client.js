// The web UI's one road to the portal's API: JSON requests with a single refresh-and-retry on 401,
// file content downloads, and uploads with progress.
import { apiBase, pageProofHeaders } from './origins.js';
import { keepSignOutNotice } from './signOutNotice.js';
import {
  clearTokens,
  getAccessToken,
  getRefreshToken,
  storeTokens,
  tokensRemembered
} from './tokens.js';

/** Error whose `status` carries the HTTP status of the refused answer (0 for none). */
export class ApiRequestError extends Error {
  constructor(message, status = 0, body = null) {
    super(message);
    this.name = 'ApiRequestError';
    this.status = status;
    this.body = body;
  }
}

/** Empty text → null, JSON → its value, any other text → {error: text}. */
export function parseBodyText(text) {
  if (text == null || text === '') return null;
  try {
    return JSON.parse(text);
  } catch {
    return { error: text };
  }
}

export async function readJsonBody(response) {
  return parseBodyText(await response.text());
}

/** A member of a body that may be anything JSON can hold (null, a number, a list). */
function member(body, name) {
  if (body === null || typeof body !== 'object' || Array.isArray(body)) return undefined;
  return body[name];
}

function textMember(body, name) {
  const value = member(body, name);
  return typeof value === 'string' ? value : '';
}

export function errorText(body, status) {
  return textMember(body, 'error') || `HTTP ${status}`;
}

export function isSessionError(status, body) {
  if (status === 401) return true;
  const text = (textMember(body, 'error') || textMember(body, 'message')).toLowerCase();
  return (
    text.includes('token tidak valid') ||
    text.includes('token expired') ||
    text.includes('token wajib') ||
    text.includes('refresh tidak valid') ||
    (text.includes('jwt') && text.includes('expired'))
  );
}

let loggingOut = false;

/** The full page load of the sign-out, replaceable in tests (jsdom cannot load pages). */
export const pageLoader = {
  load(url) {
    window.location.assign(url);
  }
};

/** Test hook: a new page load starts with the sign-out flag cleared. */
export function resetLogoutFlag() {
  loggingOut = false;
}

/**
 * Signs the user out and loads the sign-in page. A notice given here (why the user was signed
 * out) is shown by the sign-in page after that load.
 * @param {{code: string, message?: string}} [notice]
 */
export function forceLogout(notice) {
  if (typeof window === 'undefined') {
    clearTokens();
    return;
  }
  if (loggingOut) return;
  loggingOut = true;
  clearTokens();
  if (window.location.pathname.startsWith('/login')) {
    loggingOut = false;
    return;
  }
  if (notice) keepSignOutNotice(notice);
  pageLoader.load('/login');
}

/** Exchanges the stored refresh token for a new pair; true on success, never throws. */
export async function refreshTokens() {
  try {
    const refresh = getRefreshToken();
    if (!refresh) return false;
    const response = await fetch(`${apiBase()}/api/v1/auth/refresh`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', ...pageProofHeaders() },
      body: JSON.stringify({ refresh_token: refresh })
    });
    const body = await readJsonBody(response);
    if (response.status < 200 || response.status > 299) return false;
    // Without a usable access token the answer renews nothing: storing it would sign the user out.
    const access = member(body, 'access_token');
    if (typeof access !== 'string' || access === '') return false;
    const next = member(body, 'refresh_token');
    const remember = tokensRemembered();
    storeTokens(access, typeof next === 'string' && next !== '' ? next : refresh, remember);
    return true;
  } catch {
    return false;
  }
}

/**
 * @param {string} path  API path beginning with /api/v1
 * @param {RequestInit & {auth?: boolean}} options
 */
export async function apiRequest(path, options = {}) {
  const { auth, headers: given, ...init } = options;
  const useAuth = auth !== false;
  const headers = new Headers(given ?? {});
  for (const [name, value] of Object.entries(pageProofHeaders())) headers.set(name, value);
  if (!headers.has('Content-Type') && init.body !== undefined && init.body !== null) {
    headers.set('Content-Type', 'application/json');
  }
  if (useAuth) {
    const token = getAccessToken();
    if (token) headers.set('Authorization', `Bearer ${token}`);
  }
  const url = `${apiBase()}${path}`;
  let response = await fetch(url, { ...init, headers });
  if (response.status === 401 && useAuth && (await refreshTokens())) {
    headers.set('Authorization', `Bearer ${getAccessToken()}`);
    response = await fetch(url, { ...init, headers });
  }
  const body = await readJsonBody(response);
  if (response.status < 200 || response.status > 299) {
    if (useAuth && isSessionError(response.status, body)) forceLogout();
    throw new ApiRequestError(errorText(body, response.status), response.status, body);
  }
  return body;
}

function contentUrl(fileId, asDownload) {
  // Ids may come from the address bar: one must never reach another path of the API.
  return `${apiBase()}/api/v1/sync/files/${encodeURIComponent(String(fileId))}/content${asDownload ? '?download=1' : ''}`;
}

/** @returns {Promise<Blob>} */
export async function fetchFileContent(fileId, asDownload = false) {
  const url = contentUrl(fileId, asDownload);
  const send = () =>
    fetch(url, { headers: { Authorization: `Bearer ${getAccessToken()}`, ...pageProofHeaders() } });
  let response = await send();
  if (response.status === 401 && (await refreshTokens())) response = await send();
  if (response.status < 200 || response.status > 299) {
    const text = await response.text();
    let parsed = null;
    let message = `HTTP ${response.status}`;
    try {
      parsed = JSON.parse(text);
      message = textMember(parsed, 'error') || message;
    } catch {
      parsed = null;
    }
    const body = parsed !== null && typeof parsed === 'object' ? parsed : { error: message };
    if (isSessionError(response.status, body)) forceLogout();
    throw new ApiRequestError(message, response.status, body);
  }
  return response.blob();
}

export async function saveFileAs(fileId, fileName) {
  saveBlobAs(await fetchFileContent(fileId, true), fileName);
}

/** Hands content already fetched to the browser's download under the given name. */
export function saveBlobAs(blob, fileName) {
  const url = URL.createObjectURL(blob);
  try {
    const link = document.createElement('a');
    link.href = url;
    link.download = fileName;
    link.rel = 'noopener';
    document.body.appendChild(link);
    link.click();
    link.remove();
  } finally {
    URL.revokeObjectURL(url);
  }
}

/** @param {ArrayBuffer | Uint8Array} buffer */
export async function sha256Hex(buffer) {
  const digest = await crypto.subtle.digest('SHA-256', /** @type {BufferSource} */ (buffer));
  return Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, '0')).join('');
}

/** The create request for a file put into the drive. */
export function fileCreateRequest(fileName, folderId, relPath) {
  const rel = String(relPath ?? '').trim();
  /** @type {{logical_name: string, client_path: string, folder_id?: string}} */
  const request = {
    logical_name: rel !== '' && !rel.includes('/') && !rel.includes('\\') ? rel : fileName,
    client_path: rel !== '' ? rel : fileName
  };
  if (folderId !== undefined && folderId !== null && folderId !== '') request.folder_id = folderId;
  return request;
}

/** Maps the content transfer's progress (0–100) into the upload's overall range after the create step. */
export function overallProgress(p) {
  return Math.min(100, 8 + Math.round(0.92 * p));
}

/** Transfer progress, held below 100 until the server has accepted the content. */
export function transferProgress(loaded, total) {
  return Math.min(99, Math.round((loaded / total) * 100));
}

function putOnce(fileId, bytes, hash, onProgress) {
  return new Promise((resolve, reject) => {
    const xhr = new XMLHttpRequest();
    xhr.open('PUT', contentUrl(fileId, false));
    xhr.setRequestHeader('Authorization', `Bearer ${getAccessToken()}`);
    xhr.setRequestHeader('Content-Type', 'application/octet-stream');
    xhr.setRequestHeader('X-Content-SHA256', hash);
    for (const [name, value] of Object.entries(pageProofHeaders())) xhr.setRequestHeader(name, value);
    xhr.upload.onprogress = (event) => {
      if (event.lengthComputable && event.total > 0) onProgress?.(transferProgress(event.loaded, event.total));
    };
    xhr.onload = () => {
      const body = parseBodyText(xhr.responseText);
      if (xhr.status >= 200 && xhr.status <= 299) {
        onProgress?.(100);
        resolve(body);
        return;
      }
      const status = isSessionError(xhr.status, body) ? 401 : xhr.status;
      reject(new ApiRequestError(errorText(body, xhr.status), status, body));
    };
    xhr.onerror = () => reject(new ApiRequestError('unggah gagal', 0, null));
    // A Uint8Array body: Blob and ArrayBuffer bodies do not survive the desktop's scheme handler.
    xhr.send(bytes);
  });
}

/**
 * @param {string} fileId
 * @param {Uint8Array} bytes
 * @param {string} hash
 * @param {(p: number) => void} [onProgress]
 */
export async function putFileContent(fileId, bytes, hash, onProgress) {
  try {
    return await putOnce(fileId, bytes, hash, onProgress);
  } catch (error) {
    if (!(error instanceof ApiRequestError) || error.status !== 401) throw error;
    if (await refreshTokens()) return putOnce(fileId, bytes, hash, onProgress);
    forceLogout();
    throw error;
  }
}

/**
 * @param {File} file
 * @param {string | null} [folderId]
 * @param {string} [relPath]
 * @param {(p: number) => void} [onProgress]
 */
export async function uploadFile(file, folderId, relPath, onProgress) {
  onProgress?.(1);
  const bytes = new Uint8Array(await file.arrayBuffer());
  const hash = await sha256Hex(bytes);
  onProgress?.(5);
  const created = await apiRequest('/api/v1/sync/files', {
    method: 'POST',
    body: JSON.stringify(fileCreateRequest(file.name, folderId, relPath))
  });
  onProgress?.(8);
  const fileId = member(created, 'file_id');
  try {
    return await putFileContent(String(fileId), bytes, hash, (p) => onProgress?.(overallProgress(p)));
  } catch (error) {
    // The entry made above would stay in the folder as an empty file, and a retry would add a
    // second one of the same name: remove it, without letting that hide the upload's own failure.
    if (fileId !== undefined && fileId !== null && String(fileId) !== '') await discardEntry(String(fileId));
    throw error;
  }
}

async function discardEntry(fileId) {
  try {
    await apiRequest(`/api/v1/sync/files/${encodeURIComponent(fileId)}`, { method: 'DELETE' });
  } catch {
    // Best effort: the user learns of the failed upload either way.
  }
}
