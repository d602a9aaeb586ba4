import { sveltekit } from '@sveltejs/kit/vite';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';

const testing = process.env.VITEST === 'true';
const here = (path) => fileURLToPath(new URL(path, import.meta.url));

export default defineConfig({
  // Unit tests mount components without the SvelteKit router; its navigation is a recorder.
  plugins: testing ? [svelte({ hot: false })] : [sveltekit()],
  resolve: testing
    ? {
        conditions: ['browser'],
        alias: {
          $lib: here('./src/lib'),
          '$app/navigation': here('./tests/support/navigation.js')
        }
      }
    : undefined,
  test: {
    environment: 'jsdom',
    include: ['tests/**/*.test.js'],
    restoreMocks: true,
    unstubEnvs: true,
    unstubGlobals: true
  }
});
