// @vitest-environment node
// Users open these files in their office programs: LibreOffice must accept every export format.
// One soffice run converts all of them (its start-up dominates), with a private profile so that
// runs never share or lock each other's settings.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { configureDocuments, exportCanvas } from '../src/lib/documents/index.js';

const STATIC = new URL('../static/', import.meta.url);
const FILES = {
  '/logo-pemda.png': readFileSync(new URL('logo-pemda.png', STATIC)),
  '/ttd-elektronik.png': readFileSync(new URL('ttd-elektronik.png', STATIC))
};
const TITLE = 'Laporan Realisasi Triwulan';
const REPORT = [
  '# Laporan Realisasi Triwulan',
  '',
  'Ringkasan realisasi anggaran per OPD.',
  '',
  '## Tabel Realisasi',
  '',
  '| OPD | Pagu | Realisasi |',
  '|---|---|---|',
  '| Dinas Pendidikan | 1200 | 950 |',
  '| Badan Keuangan Daerah | 800 | 640 |',
  '',
  '```chart',
  '{"type":"bar","title":"Realisasi","labels":["Pendidikan","Keuangan"],"datasets":[{"label":"Realisasi","data":[950,640]}]}',
  '```',
  '',
  '### Catatan',
  'Angka dalam juta rupiah.'
].join('\n');
const FORMATS = ['md', 'html', 'docx', 'xlsx', 'pptx', 'pdf'];

const dir = mkdtempSync(join(tmpdir(), 'ld-office-'));
/** @type {Record<string, string>} */
const converted = {};

beforeAll(async () => {
  configureDocuments({
    fetch: async (path) => (FILES[path] ? new Response(FILES[path], { status: 200, headers: { 'content-type': 'image/png' } }) : new Response('', { status: 404 }))
  });
  const inputs = [];
  for (const format of FORMATS) {
    const out = await exportCanvas(format, TITLE, REPORT, { kind: format === 'pptx' ? 'pptx' : 'docx' });
    // One base name per format, so the converted PDFs do not overwrite each other.
    const file = join(dir, `${format}-${out.filename}`);
    writeFileSync(file, new Uint8Array(await out.blob.arrayBuffer()));
    inputs.push(file);
  }
  configureDocuments();
  const outdir = join(dir, 'pdf');
  execFileSync(
    'soffice',
    [`-env:UserInstallation=file://${join(dir, 'profile')}`, '--headless', '--norestore', '--convert-to', 'pdf', '--outdir', outdir, ...inputs],
    { stdio: 'pipe', timeout: 90_000 }
  );
  for (const format of FORMATS) {
    const file = join(outdir, `${format}-Laporan-Realisasi-Triwulan.pdf`);
    converted[format] = existsSync(file) ? execFileSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8' }) : null;
  }
}, 120_000);

afterAll(() => rmSync(dir, { recursive: true, force: true }));

describe('exports opened by LibreOffice', () => {
  it.each(FORMATS)('%s converts to a PDF holding the title and the table cells', (format) => {
    const text = converted[format];
    expect(text, `${format} was not converted`).not.toBeNull();
    const words = text.replace(/\s+/g, ' ');
    expect(words).toContain(TITLE);
    for (const cell of ['Dinas Pendidikan', 'Badan Keuangan Daerah', '1200', '640']) expect(words).toContain(cell);
  });
});
