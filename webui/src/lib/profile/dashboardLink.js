// Where the portal's own web dashboard lives: a setting of the build, like the API origin.
// The default is the same built-in address the desktop writes into a new config.json.

export const BUILTIN_DASHBOARD_URL = 'https://dashboard.lantaradata.go.id';

/** Only an http(s) address may become a link; anything else falls back to the built-in one. */
export function dashboardUrlFrom(value) {
  const text = String(value ?? '').trim().replace(/\/+$/, '');
  if (text === '') return BUILTIN_DASHBOARD_URL;
  try {
    const url = new URL(text);
    return url.protocol === 'https:' || url.protocol === 'http:' ? text : BUILTIN_DASHBOARD_URL;
  } catch {
    return BUILTIN_DASHBOARD_URL;
  }
}

export const DASHBOARD_URL = dashboardUrlFrom(import.meta.env?.VITE_LANTARA_DASHBOARD_URL);
