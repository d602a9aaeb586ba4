// The API key settings' rules: labels of the list and detail, the dialogs' form and the request
// they send. The raw key never passes through here: it lives only in the dialog that shows it.

function text(value) {
  return typeof value === 'string' ? value : '';
}

export function scopeLabel(scope) {
  if (scope === 'all') return 'Semua';
  if (scope === 'multi') return 'Beberapa';
  return 'Satu';
}

/** A revoked key is no longer shown; a key with an empty or null revocation time is live. */
export function liveKeys(items) {
  return (Array.isArray(items) ? items : []).filter(
    (key) => key && typeof key === 'object' && (key.revoked_at === undefined || key.revoked_at === null || key.revoked_at === '')
  );
}

export function keyOpdText(key) {
  if (key?.scope_mode === 'all') return 'Semua OPD';
  const names = (Array.isArray(key?.opd_names) ? key.opd_names : []).filter((n) => typeof n === 'string' && n !== '');
  if (names.length > 0) return names.join(', ');
  const ids = (Array.isArray(key?.opd_ids) ? key.opd_ids : []).filter((id) => id !== null && id !== undefined && id !== '');
  return ids.length > 0 ? ids.join(', ') : '-';
}

export function detailValue(value) {
  if (value === undefined || value === null || value === '') return '-';
  if (Array.isArray(value)) return value.length > 0 ? value.join(', ') : '-';
  if (typeof value === 'boolean') return value ? 'ya' : 'tidak';
  return String(value);
}

const DATE_FORMAT = new Intl.DateTimeFormat('id-ID', { day: '2-digit', month: 'short', year: 'numeric' });

export function formatKeyDate(value) {
  if (typeof value !== 'string' || value === '') return '-';
  const date = new Date(value);
  return Number.isNaN(date.getTime()) ? '-' : DATE_FORMAT.format(date);
}

/**
 * @typedef {{name: string, scope: string, opdId: string, opdIds: string[], panelOpen: boolean,
 *   search: string, username: string, password: string, ai: 'tolak' | 'izin'}} KeyForm
 */

/** @returns {KeyForm} */
export function emptyKeyForm(opds) {
  const first = Array.isArray(opds) && opds.length > 0 ? text(opds[0]?.id) : '';
  return { name: '', scope: 'one', opdId: first, opdIds: [], panelOpen: false, search: '', username: '', password: '', ai: 'tolak' };
}

/** The edit dialog's form for a listed key; the password always starts empty. */
export function keyFormFrom(key, opds) {
  const ids = Array.isArray(key?.opd_ids) ? key.opd_ids.map(String) : [];
  const firstOpd = Array.isArray(opds) && opds.length > 0 ? text(opds[0]?.id) : '';
  const scope = key?.scope_mode === 'multi' || key?.scope_mode === 'all' || key?.scope_mode === 'one' ? key.scope_mode : 'one';
  return {
    name: text(key?.name),
    scope,
    opdId: ids[0] ?? firstOpd,
    opdIds: [...ids],
    panelOpen: false,
    search: '',
    username: text(key?.username),
    password: '',
    /** @type {'tolak' | 'izin'} */
    ai: key?.allow_ai_chat ? 'izin' : 'tolak'
  };
}

/** @param {KeyForm} form */
export function apiKeyRequest(form) {
  let opdIds = [];
  if (form.scope === 'one') opdIds = form.opdId ? [form.opdId] : [];
  else if (form.scope === 'multi') opdIds = [...form.opdIds];
  return {
    name: text(form.name).trim() || 'API key',
    scope_mode: form.scope,
    opd_ids: opdIds,
    user_ids: [],
    username: text(form.username).trim(),
    password: text(form.password),
    allow_ai_chat: form.ai === 'izin'
  };
}

/** Why the create dialog cannot be sent, or null. */
export function createKeyProblem(form) {
  if (text(form.username).trim() === '' || text(form.password) === '') return 'Username dan password API key wajib';
  return null;
}

/** Why the edit dialog cannot be sent, or null (an empty password keeps the stored one). */
export function editKeyProblem(form) {
  return text(form.username).trim() === '' ? 'Username API key wajib' : null;
}
