// The toolbar's view switch.
import { goto } from '$app/navigation';
import { get } from 'svelte/store';
import { appsRoute, currentView, fileDetailBar, sessionRole } from './stores.js';
import { pathForView, viewForRole } from './views.js';

const AI_LAST_CHAT_KEY = 'ld_ai_last_chat';

function lastChatId() {
  try {
    return sessionStorage.getItem(AI_LAST_CHAT_KEY) || '';
  } catch {
    return '';
  }
}

/** Where the switch to a view leads for the given role; the AI view reopens its last chat. */
export function viewTarget(view, role, chatId = '') {
  const next = viewForRole(view, role);
  let target = pathForView(next);
  if (next === 'ai' && chatId) target += `?chat=${encodeURIComponent(chatId)}`;
  return { view: next, target };
}

export function selectView(view) {
  const { view: next, target } = viewTarget(view, get(sessionRole), view === 'ai' ? lastChatId() : '');
  // Clearing the bar first closes an open full-file preview.
  fileDetailBar.set(null);
  if (next !== 'apps') appsRoute.set({ appId: null, opdId: null });
  currentView.set(next);
  if (window.location.pathname + window.location.search !== target) {
    goto(target, { noScroll: true, keepFocus: true });
  }
}
