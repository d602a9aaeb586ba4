// Page-wide state shared by the frame and the pages, and the one /me request per token.
import { writable } from 'svelte/store';
import { apiRequest } from '../api/client.js';
import { getAccessToken } from '../api/tokens.js';

export const currentView = writable('dashboard');
export const appsRoute = writable({ appId: null, opdId: null });
/** @type {import('svelte/store').Writable<'admin' | 'opd' | null>} */
export const sessionRole = writable(null);
export const currentUser = writable(null);
/** @type {import('svelte/store').Writable<{name: string, onback: () => void, ondownload: () => void, oninfo: () => void} | null>} */
export const fileDetailBar = writable(null);

let meToken = '';
/** @type {Promise<any> | null} */
let meRequest = null;

export function resetMe() {
  meToken = '';
  meRequest = null;
  sessionRole.set(null);
  currentUser.set(null);
}

export function loadMe(force = false) {
  const token = getAccessToken();
  if (!token) {
    resetMe();
    return Promise.resolve(null);
  }
  if (!force && meRequest && meToken === token) return meRequest;
  meToken = token;
  const request = apiRequest('/api/v1/me').then(
    // An answer for a token that was replaced or reset meanwhile (another user signed in) must not
    // overwrite the current user's role.
    (profile) => {
      if (meRequest === request) {
        currentUser.set(profile);
        const role = profile !== null && typeof profile === 'object' ? profile.role : undefined;
        sessionRole.set(role === 'admin' ? 'admin' : 'opd');
      }
      return profile;
    },
    (error) => {
      if (meRequest === request) {
        // Forget the failed request so that the next caller asks again.
        meRequest = null;
        sessionRole.set(null);
        currentUser.set(null);
      }
      throw error;
    }
  );
  meRequest = request;
  return request;
}
