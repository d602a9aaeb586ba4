// Older addresses of the drive and the settings, now all on the main page.
/** @type {import('@sveltejs/kit').ParamMatcher} */
export function match(param) {
  return param === 'berkas' || param === 'opd' || param === 'users';
}
