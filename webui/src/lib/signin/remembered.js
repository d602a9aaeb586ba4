// The remembered user name of the sign-in page. Only the name is kept, never the password.

export const REMEMBER_KEY = 'ld_remember';
export const OLD_REMEMBER_KEY = 'ld_remember_user';

function storage() {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

/** @returns {{username?: unknown, [k: string]: unknown} | null} the stored record as found */
export function readRememberedRecord() {
  const store = storage();
  if (!store) return null;
  const raw = store.getItem(REMEMBER_KEY);
  if (raw !== null) {
    try {
      const parsed = JSON.parse(raw);
      return parsed !== null && typeof parsed === 'object' && !Array.isArray(parsed) ? parsed : null;
    } catch {
      return null;
    }
  }
  const old = store.getItem(OLD_REMEMBER_KEY);
  return old !== null ? { username: old } : null;
}

/** @returns {{username: string} | null} */
export function readRememberedLogin() {
  const record = readRememberedRecord();
  if (!record) return null;
  return { username: typeof record.username === 'string' ? record.username : '' };
}

export function rememberLogin(username) {
  const store = storage();
  if (!store) return;
  store.setItem(REMEMBER_KEY, JSON.stringify({ username }));
  store.removeItem(OLD_REMEMBER_KEY);
}

export function forgetLogin() {
  const store = storage();
  if (!store) return;
  store.removeItem(REMEMBER_KEY);
  store.removeItem(OLD_REMEMBER_KEY);
}

/** True when the stored record holds members besides the user name and must be written back. */
export function rememberedNeedsRewrite() {
  const store = storage();
  if (!store) return false;
  const raw = store.getItem(REMEMBER_KEY);
  if (raw === null) return false;
  const record = readRememberedRecord();
  return record !== null && Object.keys(record).some((key) => key !== 'username');
}
