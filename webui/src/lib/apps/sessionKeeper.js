// Keeps the open application's server-side session alive: one refresh at once, then one a minute.
// At most one timer runs; opening another application or closing the viewer stops it.
import { apiRequest } from '../api/client.js';
import { APP_SESSION_REFRESH_MS } from './appUrl.js';

/**
 * @param {{request?: typeof apiRequest, now?: () => number, every?: number}} [io]
 */
export function createSessionKeeper(io = {}) {
  const request = io.request ?? apiRequest;
  const now = io.now ?? (() => Date.now());
  const every = io.every ?? APP_SESSION_REFRESH_MS;
  /** @type {ReturnType<typeof setInterval> | null} */
  let timer = null;
  // Bumped by every start and stop: a start whose first refresh outlived it starts no timer.
  let generation = 0;

  /** @param {string} id @param {(lastSessionAt: string) => void} onanswer */
  async function refresh(id, onanswer) {
    try {
      const answer = await request(`/api/v1/apps/${encodeURIComponent(id)}/session/refresh`, {
        method: 'POST',
        body: JSON.stringify({ keep: true, at: now() })
      });
      const at = answer && typeof answer === 'object' ? answer.last_session_at : undefined;
      if (typeof at === 'string') onanswer(at);
    } catch {
      // A session that cannot be kept alive only means the application may ask to sign in again.
    }
  }

  function stop() {
    generation += 1;
    if (timer !== null) clearInterval(timer);
    timer = null;
  }

  return {
    /** @param {string} id @param {(lastSessionAt: string) => void} onanswer */
    async start(id, onanswer) {
      stop();
      const mine = generation;
      await refresh(id, onanswer);
      if (mine !== generation) return;
      timer = setInterval(() => void refresh(id, onanswer), every);
    },
    stop,
    get running() {
      return timer !== null;
    }
  };
}
