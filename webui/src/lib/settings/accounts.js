// The accounts settings' rules: who is listed and in which order, the names shown, and the
// requests that the add and edit dialogs send.
import { avatarProblem } from '../profile/avatar.js';

/** @typedef {{method: string, path: string, body: Record<string, unknown>}} PlannedRequest */
/** @typedef {{code: string, message: string}} Refusal */

function text(value) {
  return typeof value === 'string' ? value : '';
}

export function roleWord(role) {
  return role === 'admin' ? 'Admin' : 'OPD';
}

/** Administrators first, then OPD accounts, each in the server's order; other roles are not shown. */
export function orderAccounts(items) {
  const list = Array.isArray(items) ? items.filter((item) => item && typeof item === 'object') : [];
  return [...list.filter((a) => a.role === 'admin'), ...list.filter((a) => a.role === 'opd')];
}

/** The name of the account's OPD as this page knows it, "-" when there is none. */
export function accountOpdName(account, opds = []) {
  if (!account?.opd_id) return text(account?.display_name) || text(account?.name) || '-';
  const listed = (Array.isArray(opds) ? opds : []).find((opd) => opd?.id === account.opd_id);
  return text(listed?.nama) || text(account.opd?.nama) || text(account.display_name) || text(account.name) || '-';
}

export function accountDisplayName(account, opds = []) {
  const own = text(account?.display_name) || text(account?.name) || text(account?.username);
  if (account?.role !== 'opd') return own;
  const opdName = accountOpdName(account, opds);
  return opdName !== '-' ? opdName : own;
}

export function accountActive(account) {
  return account?.aktif === false ? 'nonaktif' : 'aktif';
}

/** A signed-in user who is not an administrator sees only the own account. */
export function ownAccount(me) {
  const aktif = typeof me?.aktif === 'boolean' ? me.aktif : typeof me?.opd?.aktif === 'boolean' ? me.opd.aktif : true;
  const opdId = me?.opd_id ?? me?.opd?.id ?? undefined;
  return { ...me, ...(opdId ? { opd_id: opdId } : {}), aktif };
}

/** The OPD list of such a user when the OPD list cannot be read: the user's own OPD. */
export function ownOpds(me) {
  return me?.opd && typeof me.opd === 'object' && me.opd.id ? [me.opd] : [];
}

/**
 * @param {{role: string, name: string, username: string, password: string}} form
 * @returns {{refusal: Refusal} | {request: PlannedRequest}}
 */
export function addAccountRequest(form) {
  const username = text(form.username).trim();
  const name = text(form.name).trim();
  const password = text(form.password);
  if (username === '' || password === '') return { refusal: { code: 'E-AUTH-001', message: 'Username dan password wajib' } };
  if (name === '') return { refusal: { code: 'E-ADM-004', message: 'Nama wajib' } };
  if (form.role === 'admin') {
    return {
      request: {
        method: 'POST',
        path: '/api/v1/users',
        body: { username, password, role: 'admin', display_name: name, name, must_change_password: false }
      }
    };
  }
  return { request: { method: 'POST', path: '/api/v1/opds/with-account', body: { nama: name, username, password } } };
}

/** The edit dialog's fields for an account. */
export function editForm(account, opds = []) {
  const name = account?.role === 'opd' ? accountOpdName(account, opds) : text(account?.display_name) || text(account?.name);
  return { name, username: text(account?.username), password: '', photo: text(account?.avatar_b64) };
}

/** The photo refusal of the edit dialog, or null. */
export function editPhotoRefusal(file) {
  const problem = avatarProblem(file);
  if (problem === 'type') return { code: 'E-ADM-002', message: 'File harus gambar' };
  if (problem === 'size') return { code: 'E-ADM-002', message: 'Foto maksimal 280 KB' };
  return null;
}

function changesOf(account, form) {
  /** @type {Record<string, string>} */
  const changes = {};
  const username = text(form.username).trim();
  if (username !== '' && username !== text(account.username)) changes.username = username;
  const password = text(form.password).trim();
  if (password !== '') changes.password = password;
  if (text(form.photo) !== text(account.avatar_b64)) changes.avatar_b64 = text(form.photo);
  return changes;
}

/**
 * The requests that save the edit dialog, in the order they must be sent (each after the last).
 * @param {any} account  the listed account being edited
 * @param {{name: string, username: string, password: string, photo: string}} form
 * @param {any[]} opds
 * @param {boolean} asAdmin  whether the signed-in user is an administrator
 * @returns {{refusal: Refusal} | {requests: PlannedRequest[]}}
 */
export function editRequests(account, form, opds, asAdmin) {
  const changes = changesOf(account, form);
  if (!asAdmin) {
    // Users change their own account through /me; the name belongs to the administrator.
    return { requests: Object.keys(changes).length > 0 ? [{ method: 'PATCH', path: '/api/v1/me', body: changes }] : [] };
  }
  const name = text(form.name).trim();
  if (name === '') return { refusal: { code: 'E-ADM-002', message: 'Nama wajib' } };
  const userPath = `/api/v1/users/${encodeURIComponent(account.id)}`;
  if (account.role !== 'opd') {
    return { requests: [{ method: 'PATCH', path: userPath, body: { ...changes, display_name: name, name } }] };
  }
  // Every OPD account carries its OPD; one that does not has nothing this dialog can rename.
  if (!account.opd_id) return { requests: [] };
  /** @type {PlannedRequest[]} */
  const requests = [];
  if (Object.keys(changes).length > 0) requests.push({ method: 'PATCH', path: userPath, body: changes });
  if (name !== accountOpdName(account, opds)) {
    requests.push({ method: 'PATCH', path: `/api/v1/opds/${encodeURIComponent(account.opd_id)}`, body: { nama: name } });
  }
  requests.push({ method: 'PATCH', path: userPath, body: { display_name: name, name } });
  return { requests };
}
