// Where the page sends its API and desktop-agent calls. Inside the desktop program both go to the
// page's own origin (the desktop forwards /api/v1 and answers its local paths itself).

export const DESKTOP_SCHEME = 'lantara';
export const DESKTOP_HOST = `${DESKTOP_SCHEME}.localhost`;

function trimOrigin(value) {
  return String(value ?? '').trim().replace(/\/+$/, '');
}

/** Origin of the portal's API for pages outside the desktop; empty means the page's own origin. */
export const DEFAULT_API_ORIGIN = trimOrigin(import.meta.env?.VITE_LANTARA_API_ORIGIN);

/**
 * Origin of a desktop agent for pages outside the desktop. Empty by default: nothing of this
 * system listens on a loopback port, and tokens must not be posted to whatever process does.
 */
export const DEFAULT_AGENT_ORIGIN = trimOrigin(import.meta.env?.VITE_LANTARA_AGENT_ORIGIN);

/** @param {{hostname?: string, protocol?: string} | null | undefined} loc */
export function isDesktopLocation(loc) {
  if (!loc) return false;
  const host = String(loc.hostname ?? '').toLowerCase();
  if (host === DESKTOP_HOST || host.endsWith(`.${DESKTOP_HOST}`)) return true;
  return String(loc.protocol ?? '').toLowerCase() === `${DESKTOP_SCHEME}:`;
}

export function isDesktopHost() {
  return isDesktopLocation(typeof location === 'undefined' ? null : location);
}

export function apiBase() {
  return isDesktopHost() ? '' : DEFAULT_API_ORIGIN;
}

/**
 * Header by which the desktop program knows a request comes from this page: it adds the stored
 * session, hands over tokens, opens pickers and reads request bodies only for requests carrying
 * it. Frames of other origins cannot send it (no-cors requests carry no such header, and CORS
 * requests carry their Origin, which the desktop refuses). Sent only inside the desktop.
 */
export const PAGE_PROOF_HEADER = 'X-Lantara-Page';

/** @returns {Record<string, string>} the proof header inside the desktop, nothing elsewhere */
export function pageProofHeaders() {
  return isDesktopHost() ? { [PAGE_PROOF_HEADER]: '1' } : {};
}
