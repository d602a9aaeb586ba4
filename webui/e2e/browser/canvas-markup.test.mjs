// Markdown the assistant writes cannot smuggle in markup that runs: neither in the canvas preview
// nor in the HTML file it is saved as, opened from disk.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, describe, it } from 'node:test';
import { eventually, openSignedIn, useRig } from './support.mjs';

const rig = useRig();
const tmp = mkdtempSync(join(tmpdir(), 'ld-canvas-markup-'));
after(() => rmSync(tmp, { recursive: true, force: true }));

const HOSTILE_MARKDOWN = [
  '# Laporan Kegiatan',
  'Ringkasan kegiatan bulan ini.',
  '![[x](/nope.png)](#/onerror=document.body.dataset.pwned=1//)',
  '[![y](/nope-2.png)](#/onerror=document.body.dataset.pwned=2//)',
  '| Gambar | Catatan |',
  '|---|---|',
  '| ![[z](/nope-3.png)](#/onerror=document.body.dataset.pwned=3//) | [**a**](#/onmouseover=document.body.dataset.pwned=4//) |',
  '- ![[w](/nope-4.png)](#/onload=document.body.dataset.pwned=5//)'
].join('\n');

/** In a page or frame: the elements that carry an event handler, once every image has settled. */
async function handlersIn(frame) {
  await frame.waitForFunction(() => [...document.images].every((img) => img.complete), null, { timeout: 5000 });
  // An error handler runs in the task after the image failed: give it that turn.
  await frame.evaluate(() => new Promise((done) => setTimeout(done, 50)));
  return frame.evaluate(() => ({
    heading: document.querySelector('h1')?.textContent ?? null,
    images: document.images.length,
    handlers: [...document.querySelectorAll('*')].flatMap((el) => el.getAttributeNames().filter((n) => /^on/i.test(n)).map((n) => `${el.localName}[${n}]`)),
    pwned: document.body.dataset.pwned ?? null
  }));
}

describe('Markdown canvas with marks nested to open a handler', () => {
  it('runs nothing in the preview nor in the saved HTML opened from disk', async () => {
    const { page, context, errors } = await openSignedIn(rig, 'opd.tevalo', 'opd123');
    await page.goto('/ai');
    await page.getByTestId('ai-chat-page').waitFor();
    rig.portal.areas.ai.script({ json: { type: 'final', message: 'Laporan siap.', canvas: { kind: 'markdown', title: 'Laporan Kegiatan', content: HOSTILE_MARKDOWN } } });
    await page.getByTestId('ai-composer').fill('Buat laporan kegiatan');
    await page.getByTestId('ai-send').click();
    const frameEl = page.getByTestId('ai-canvas-frame');
    await frameEl.waitFor({ timeout: 10000 });
    const frame = await (await frameEl.elementHandle()).contentFrame();
    await eventually(async () => (await frame.locator('h1').count()) > 0, 'the preview shows the report');
    const preview = await handlersIn(frame);
    assert.deepEqual(preview, { heading: 'Laporan Kegiatan', images: 5, handlers: [], pwned: null }, 'canvas preview');

    await page.getByTestId('ai-canvas-save-open').click();
    const dialog = page.getByTestId('ai-canvas-save');
    await dialog.getByRole('radio', { name: 'HTML' }).click();
    const [download] = await Promise.all([page.waitForEvent('download', { timeout: 20000 }), dialog.getByTestId('ai-canvas-save-go').click()]);
    const file = join(tmp, download.suggestedFilename());
    writeFileSync(file, readFileSync(await download.path()));
    const opened = await context.newPage();
    await opened.goto(`file://${file}`);
    const saved = await handlersIn(opened.mainFrame());
    assert.deepEqual(saved, { heading: 'Laporan Kegiatan', images: 5, handlers: [], pwned: null }, 'saved HTML from disk');
    assert.deepEqual(errors, []);
    await context.close();
  });
});
