// Single-page application: everything renders in the browser (or the desktop's web view).
export const ssr = false;
export const prerender = false;
export const trailingSlash = 'never';
