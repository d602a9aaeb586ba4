// Records the router's navigations in unit tests and moves jsdom's address like the router would.
export const navigations = [];

export function goto(target, options = {}) {
  navigations.push({ target, options });
  const url = new URL(target, window.location.href);
  if (options.replaceState) window.history.replaceState({}, '', url);
  else window.history.pushState({}, '', url);
  return Promise.resolve();
}
