// Signing in: check the fields, ask the portal for a token pair, keep it and hand it to the desktop.
import { sendSessionToAgent } from '../agent/agent.js';
import { apiRequest } from '../api/client.js';
import { storeTokens } from '../api/tokens.js';
import { notifyError } from '../notices/notices.js';
import { forgetLogin, rememberLogin } from './remembered.js';

/**
 * The pair of a login answer; a missing or empty access token makes the sign-in fail, so no
 * token text such as "undefined" is ever stored. A missing refresh token is kept as none.
 */
export function tokenPairFromLogin(body) {
  const access = body !== null && typeof body === 'object' ? body.access_token : undefined;
  if (typeof access !== 'string' || access === '') throw new Error('login answer without access_token');
  const refresh = typeof body.refresh_token === 'string' && body.refresh_token !== '' ? body.refresh_token : null;
  return { access_token: access, refresh_token: refresh };
}

/**
 * @param {{username: string, password: string, remember: boolean}} form
 * @returns {Promise<boolean>} true when signed in (the caller opens the main page)
 */
export async function signIn({ username, password, remember }) {
  const name = String(username ?? '').trim();
  if (name === '' || !password) {
    notifyError('E-AUTH-001');
    return false;
  }
  try {
    const answer = await apiRequest('/api/v1/auth/login', {
      method: 'POST',
      auth: false,
      body: JSON.stringify({ username: name, password })
    });
    const pair = tokenPairFromLogin(answer);
    storeTokens(pair.access_token, pair.refresh_token, remember);
    if (remember) rememberLogin(name);
    else forgetLogin();
    const handOver = { access_token: pair.access_token };
    if (pair.refresh_token) handOver.refresh_token = pair.refresh_token;
    void sendSessionToAgent(handOver);
    return true;
  } catch {
    notifyError('E-AUTH-002');
    return false;
  }
}
