// Corner notices: failures carry an E-AREA-NNN code with a default text, successes the code OK.
// A notice travels as a window event so that any part of the page can raise one.

export const NOTICE_EVENT = 'lantara-admin-notify';
export const ERROR_NOTICE_MS = 10000;
export const OK_NOTICE_MS = 10000;

export const errorCodes = Object.freeze({
  LOGIN_EMPTY: 'E-AUTH-001',
  LOGIN_FAIL: 'E-AUTH-002',
  SESSION: 'E-AUTH-003',
  LOAD: 'E-ADM-001',
  SAVE: 'E-ADM-002',
  DELETE: 'E-ADM-003',
  CREATE: 'E-ADM-004',
  KEY: 'E-ADM-005',
  PREVIEW: 'E-ADM-006',
  DETAIL: 'E-ADM-007',
  SHARE: 'E-ADM-008',
  UNSHARE: 'E-ADM-009',
  FOLDER: 'E-ADM-010',
  FOLDER_READY: 'E-ADM-011',
  UPLOAD: 'E-ADM-012',
  BIND: 'E-ADM-013',
  PHOTO_TYPE: 'E-ADM-014',
  PHOTO_SIZE: 'E-ADM-015',
  PHOTO_READ: 'E-ADM-016',
  PHOTO_SAVE: 'E-ADM-017',
  OFFICE_PREVIEW: 'E-OFF-002',
  AI_CHAT: 'E-AI-001',
  AI_STREAM: 'E-AI-002',
  AI_HTTP: 'E-AI-003',
  AI_RUN: 'E-AI-004',
  GENERIC: 'E-SYS-001'
});

export const errorMessages = Object.freeze({
  'E-AUTH-001': 'Username dan password wajib',
  'E-AUTH-002': 'Login gagal',
  'E-AUTH-003': 'Sesi berakhir',
  'E-ADM-001': 'Gagal muat',
  'E-ADM-002': 'Gagal simpan',
  'E-ADM-003': 'Gagal hapus',
  'E-ADM-004': 'Gagal buat akun',
  'E-ADM-005': 'Gagal generate key',
  'E-ADM-006': 'Gagal pratinjau',
  'E-ADM-007': 'Gagal detail',
  'E-ADM-008': 'Gagal bagikan',
  'E-ADM-009': 'Gagal cabut',
  'E-ADM-010': 'Gagal buka folder',
  'E-ADM-011': 'Folder belum siap',
  'E-ADM-012': 'Gagal unggah',
  'E-ADM-013': 'Gagal ikat berkas',
  'E-ADM-014': 'Foto harus berupa gambar',
  'E-ADM-015': 'Foto terlalu besar (maks 280 KB)',
  'E-ADM-016': 'Gagal baca foto',
  'E-ADM-017': 'Gagal simpan foto',
  'E-OFF-002': 'Gagal pratinjau dokumen',
  'E-AI-001': 'AI gagal',
  'E-AI-002': 'AI stream gagal',
  'E-AI-003': 'AI tidak merespons',
  'E-AI-004': 'AI run ID hilang',
  'E-AI-005': 'AI sedang sibuk, coba lagi sebentar',
  'E-AI-006': 'AI belum dikonfigurasi',
  'E-SYS-001': 'Terjadi kesalahan'
});

/** @typedef {{kind: 'error' | 'ok', code: string, message: string, ms: number}} Notice */

/** @param {Notice} notice */
export function emitNotice(notice) {
  if (typeof window === 'undefined') return;
  window.dispatchEvent(new CustomEvent(NOTICE_EVENT, { detail: notice }));
}

/** @param {(notice: Notice) => void} handler  @returns {() => void} */
export function onNotice(handler) {
  if (typeof window === 'undefined') return () => {};
  const listener = (event) => handler(/** @type {CustomEvent} */ (event).detail);
  window.addEventListener(NOTICE_EVENT, listener);
  return () => window.removeEventListener(NOTICE_EVENT, listener);
}

function asText(value) {
  return value == null ? '' : String(value);
}

export function notifyError(code, message) {
  const given = asText(message).trim();
  const text = given || errorMessages[code] || errorMessages['E-SYS-001'];
  emitNotice({ kind: 'error', code, message: text, ms: ERROR_NOTICE_MS });
}

export function notifyOk(message, code = 'OK') {
  emitNotice({ kind: 'ok', code, message: asText(message), ms: OK_NOTICE_MS });
}

export function formatNotice(code, text) {
  const clean = asText(text).replace(/\s+/g, ' ').trim();
  return clean ? `[${code}] ${clean}` : `[${code}]`;
}

export function classifyAiError(errorOrText) {
  let text;
  if (typeof errorOrText === 'string') text = errorOrText;
  else if (errorOrText != null && typeof errorOrText === 'object' && 'message' in errorOrText)
    text = asText(errorOrText.message);
  else text = asText(errorOrText);
  const lower = text.toLowerCase();
  if (lower.includes('run id')) return { code: 'E-AI-004', message: errorMessages['E-AI-004'] };
  if (lower.includes('validation_error') || lower.includes('cursor stream'))
    return { code: 'E-AI-002', message: errorMessages['E-AI-002'] };
  return { code: 'E-AI-001', message: errorMessages['E-AI-001'] };
}
