// The JavaScript a first page load fetches, per route, from the built client manifest: the two
// client entries, the root layout and the route's own nodes, with everything they import
// statically. Lazily imported libraries (previewers, converters, charts) are left out, as the
// browser leaves them. Run after `npm run build`:  node scripts/first-load.mjs
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';

export const FIRST_LOAD_BUDGET_BYTES = 300 * 1024;

const WEBUI = resolve(fileURLToPath(new URL('..', import.meta.url)));

/** @returns {{routes: {route: string, files: number, bytes: number, gzip: number}[], largest: {route: string, gzip: number}}} */
export function firstLoadSizes(webui = WEBUI) {
  const output = resolve(webui, '.svelte-kit', 'output', 'client');
  const manifest = JSON.parse(readFileSync(resolve(output, '.vite', 'manifest.json'), 'utf8'));
  const app = readFileSync(resolve(webui, '.svelte-kit', 'generated', 'client-optimized', 'app.js'), 'utf8');
  const dictionary = /export const dictionary = (\{[\s\S]*?\});/.exec(app);
  if (!dictionary) throw new Error('route dictionary not found in the generated client');
  /** @type {Record<string, number[]>} */
  const routes = JSON.parse(dictionary[1].replace(/,\s*}/, '}'));
  const entries = Object.keys(manifest).filter((key) => manifest[key].isEntry && !key.includes('/nodes/'));
  const nodeKey = (n) => Object.keys(manifest).find((key) => key.endsWith(`/nodes/${n}.js`));
  const gzipOf = new Map();
  const sizeOf = (file) => {
    if (!gzipOf.has(file)) {
      const data = readFileSync(resolve(output, file));
      gzipOf.set(file, { bytes: data.length, gzip: gzipSync(data, { level: 9 }).length });
    }
    return gzipOf.get(file);
  };
  const result = Object.entries(routes).map(([route, nodes]) => {
    const seen = new Set();
    const visit = (key) => {
      if (!key || seen.has(key)) return;
      seen.add(key);
      for (const next of manifest[key]?.imports ?? []) visit(next);
    };
    for (const key of entries) visit(key);
    for (const n of [0, ...nodes.map((n) => Math.abs(n))]) visit(nodeKey(n));
    const files = [...seen].map((key) => manifest[key].file).filter((file) => file.endsWith('.js'));
    const total = files.reduce((sum, file) => ({ bytes: sum.bytes + sizeOf(file).bytes, gzip: sum.gzip + sizeOf(file).gzip }), { bytes: 0, gzip: 0 });
    return { route, files: files.length, ...total };
  });
  const largest = result.reduce((most, entry) => (entry.gzip > most.gzip ? entry : most), { route: '', gzip: 0 });
  return { routes: result, largest: { route: largest.route, gzip: largest.gzip } };
}

const kb = (n) => `${(n / 1024).toFixed(1)} KB`;

export function describeFirstLoad(sizes) {
  const lines = sizes.routes.map((r) => `  ${r.route.padEnd(18)} ${String(r.files).padStart(3)} files  ${kb(r.bytes).padStart(9)}  gzip ${kb(r.gzip)}`);
  return [`First page load JavaScript (budget ${kb(FIRST_LOAD_BUDGET_BYTES)} gzip):`, ...lines, `  largest: ${sizes.largest.route} ${kb(sizes.largest.gzip)} gzip`].join('\n');
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const sizes = firstLoadSizes();
  console.log(describeFirstLoad(sizes));
  if (sizes.largest.gzip >= FIRST_LOAD_BUDGET_BYTES) process.exit(1);
}
