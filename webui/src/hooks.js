import { VIEW_PATH_PATTERN } from '$lib/shell/views.js';

// View paths (/grid, /apps/<id>, ...) show the main page; the address bar keeps the path.
/** @type {import('@sveltejs/kit').Reroute} */
export function reroute({ url }) {
  if (VIEW_PATH_PATTERN.test(url.pathname)) return '/';
}
