// Why the user was signed out, carried across the full page load of a forced sign-out: a notice
// raised just before it would be lost with the page, so it is kept once in this tab's session
// storage and shown by the sign-in page, which removes it.
export const SIGNOUT_NOTICE_KEY = 'ld_signout_notice';

const tab = () => (typeof sessionStorage === 'undefined' ? null : sessionStorage);

/** @param {{code: string, message?: string}} notice */
export function keepSignOutNotice(notice) {
  try {
    tab()?.setItem(SIGNOUT_NOTICE_KEY, JSON.stringify({ code: String(notice.code), message: String(notice.message ?? '') }));
  } catch {
    // without a storage the sign-in page just shows no reason
  }
}

/** The kept notice, once; null when there is none or it does not read as one. */
export function takeSignOutNotice() {
  let raw = null;
  try {
    raw = tab()?.getItem(SIGNOUT_NOTICE_KEY) ?? null;
    tab()?.removeItem(SIGNOUT_NOTICE_KEY);
  } catch {
    return null;
  }
  if (!raw) return null;
  try {
    const value = JSON.parse(raw);
    // Only the error codes of the sign-out are shown: the key is no channel for other texts.
    if (typeof value?.code !== 'string' || !/^E-AUTH-\d{3}$/.test(value.code)) return null;
    return { code: value.code, message: typeof value.message === 'string' ? value.message : '' };
  } catch {
    return null;
  }
}
