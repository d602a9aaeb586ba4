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
    (profile) => {
      currentUser.set(profile);
      const role = profile !== null && typeof profile === 'object' ? profile.role : undefined;
      sessionRole.set(role === 'admin' ? 'admin' : 'opd');
      return profile;
    },
    (error) => {
      // Forget the failed request so that the next caller asks again.
      if (meRequest === request) meRequest = null;
      sessionRole.set(null);
      currentUser.set(null);
      throw error;
    }
  );
  meRequest = request;
  return request;
}
