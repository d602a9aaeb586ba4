// The views of the main page and how they map to and from paths.

export const VIEWS = Object.freeze(['dashboard', 'mail', 'list', 'grid', 'apps', 'ai', 'keys', 'profile']);
export const ADMIN_VIEWS = Object.freeze(['dashboard', 'keys']);

export const APP_ID_PATTERN = /^[0-9a-f]{8}-[0-9a-f]{4}-[1-5][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/i;
export const VIEW_PATH_PATTERN = /^\/(dashboard|mail|list|grid|apps|ai|keys|profile)(\/[^/]+)?\/?$/;

export const isBrowser = true;

export function isView(name) {
  return typeof name === 'string' && name !== '' && VIEWS.includes(name);
}

export function isAdminView(view) {
  return ADMIN_VIEWS.includes(view);
}

export function pathForView(view, appId) {
  if (view === 'dashboard') return '/';
  if (view === 'grid') return '/grid';
  if (view === 'apps' && appId) return `/apps/${appId}`;
  return `/${view}`;
}

function segments(path) {
  return String(path ?? '')
    .replace(/\/+$/, '')
    .split('/')
    .filter((part) => part !== '');
}

export function viewFromPath(path) {
  const trimmed = String(path ?? '').replace(/\/+$/, '');
  const first = segments(trimmed)[0];
  if (isView(first)) return first;
  if (trimmed === '') return 'dashboard';
  return null;
}

export function appIdFromPath(path) {
  const [first, second] = segments(path);
  if (first === 'apps' && second && APP_ID_PATTERN.test(second)) return second;
  return null;
}

/** The view a user of the given role may see in place of the asked one. */
export function viewForRole(view, role) {
  return role !== 'admin' && isAdminView(view) ? 'grid' : view;
}
