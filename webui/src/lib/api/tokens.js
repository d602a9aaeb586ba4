// The signed-in user's token pair in browser storage: localStorage when the sign-in was
// remembered, sessionStorage otherwise.

export const ACCESS_KEY = 'ld_access';
export const REFRESH_KEY = 'ld_refresh';

function read(storage, key) {
  try {
    return storage?.getItem(key) ?? '';
  } catch {
    return '';
  }
}

function local() {
  return typeof localStorage === 'undefined' ? null : localStorage;
}

function session() {
  return typeof sessionStorage === 'undefined' ? null : sessionStorage;
}

export function getAccessToken() {
  return read(local(), ACCESS_KEY) || read(session(), ACCESS_KEY) || '';
}

export function getRefreshToken() {
  return read(local(), REFRESH_KEY) || read(session(), REFRESH_KEY) || '';
}

/** True when the current pair sits in localStorage (a remembered sign-in). */
export function tokensRemembered() {
  return Boolean(read(local(), ACCESS_KEY) || read(local(), REFRESH_KEY));
}

export function clearTokens() {
  for (const storage of [local(), session()]) {
    try {
      storage?.removeItem(ACCESS_KEY);
      storage?.removeItem(REFRESH_KEY);
    } catch {
      // A storage that refuses access holds nothing of ours.
    }
  }
}

/**
 * @param {string} access
 * @param {string | null | undefined} refresh  none or empty: no refresh token is stored
 * @param {boolean} remember
 */
export function storeTokens(access, refresh, remember) {
  clearTokens();
  const storage = remember ? local() : session();
  if (!storage) return;
  storage.setItem(ACCESS_KEY, String(access));
  if (typeof refresh === 'string' && refresh !== '') storage.setItem(REFRESH_KEY, refresh);
}
