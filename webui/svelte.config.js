import adapter from '@sveltejs/adapter-static';

/** @type {import('@sveltejs/kit').Config} */
const config = {
  kit: {
    // Single-page build: every unknown path loads index.html, the client router takes over.
    adapter: adapter({ pages: 'build', assets: 'build', fallback: 'index.html', strict: false }),
    // Nested routes (/apps/<id>) must load /_app/... from the root, not relative to themselves.
    paths: { base: '', relative: false }
  }
};

export default config;
