// A development server of the web UI's sources for pages that mount one component alone
// (e2e/harness/*.html), next to the built application that the other tests use.
import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { createServer } from 'vite';

const WEBUI = resolve(fileURLToPath(new URL('../..', import.meta.url)));

export async function startHarness() {
  const server = await createServer({
    configFile: false,
    root: WEBUI,
    logLevel: 'error',
    // The files the desktop serves beside the UI (the logo, the signature image).
    publicDir: resolve(WEBUI, 'static'),
    plugins: [svelte({ configFile: false, hot: false })],
    server: { host: '127.0.0.1', port: 0, strictPort: false, hmr: false, watch: null },
    // Bundled up front, so that the page is never reloaded halfway for a newly found library.
    optimizeDeps: {
      entries: ['e2e/harness/*.html'],
      include: ['@js-preview/docx', '@js-preview/excel', 'pptx-preview', 'mammoth', '@e965/xlsx', 'dompurify']
    }
  });
  await server.listen();
  const address = server.httpServer?.address();
  const port = typeof address === 'object' && address ? address.port : 0;
  return { url: `http://127.0.0.1:${port}`, stop: () => server.close() };
}
