// The AI chat in the real desktop program (WebKitGTK under WebKitWebDriver): a streamed answer
// travels through the lantara scheme's forwarding (as a stream or whole, as the web view gets
// it) and is shown, and its canvas opens; files dropped on the composer by a real drag (the GTK
// drag source of the tests) are attached and reach the assistant.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { describe, it } from 'node:test';
import { program, signInDesktop, skip, useDesktopRig } from './rig.mjs';
import { eventually, openSession } from './webdriver.mjs';

const dragSource = resolve(program, '..', 'tests', 'lantara_drag_source');
const ARTIFACTS = resolve(fileURLToPath(new URL('../../../build/test-artifacts', import.meta.url)));
// Run without blocking: the fake portal answers the program from this same process meanwhile.
const run = promisify(execFile);

describe('AI chat in the desktop program', { skip }, () => {
  const rig = useDesktopRig('lantara-desktop-ai-');

  it('shows a streamed answer that came through the lantara scheme, with its canvas', async () => {
    const session = await openSession(rig.driver, program);
    try {
      await signInDesktop(session, 'opd.tevalo', 'opd123');
      await session.click(await eventually(() => session.find('[data-testid="view-ai"]'), 'the AI button'));
      await eventually(() => session.find('[data-testid="ai-chat-page"]'), 'the AI page');

      rig.portal.areas.ai.script({
        chunk: 7,
        chunkDelay: 5,
        events: [
          { event: 'delta', data: { text: '{"type":"final","message":"Rekap serapan ' } },
          { event: 'delta', data: { text: 'anggaran siap é😀."' } },
          {
            event: 'done',
            data: { type: 'final', message: 'Rekap serapan anggaran siap é😀.', canvas: { kind: 'markdown', title: 'Rekap Serapan', content: '# Rekap Serapan\n\n| OPD | Serapan |\n|---|---|\n| Dinas Pendidikan | 72,3% |' } }
          }
        ]
      });
      await session.type(await session.find('[data-testid="ai-composer"]'), 'Buat rekap serapan anggaran');
      await session.click(await session.find('[data-testid="ai-send"]'));
      const bubble = await eventually(async () => {
        const found = await session.findAll('[data-testid="ai-assistant-message"]:not([data-streaming])');
        return found.length ? found[0] : null;
      }, 'the answer');
      assert.equal(await session.text(bubble), 'Rekap serapan anggaran siap é😀.');
      await eventually(() => session.find('[data-testid="ai-canvas-frame"]'), 'the canvas');
      const [request] = rig.portal.areas.ai.state.chats;
      assert.deepEqual(request.messages, [{ role: 'user', content: 'Buat rekap serapan anggaran' }]);
      const sent = rig.portal.requests('POST', '/api/v1/ai/chat')[0];
      assert.match(sent.headers.authorization, /^Bearer acc-/);
    } finally {
      await session.close();
    }
  });

  it('attaches the files dropped on the composer, says a dropped folder is not attached, and sends the files to the assistant', async () => {
    const session = await openSession(rig.driver, program);
    try {
      await signInDesktop(session, 'opd.tevalo', 'opd123');
      await session.click(await eventually(() => session.find('[data-testid="view-ai"]'), 'the AI button'));
      await eventually(() => session.find('[data-testid="ai-composer"]'), 'the composer');

      const dir = join(rig.home, 'seret-ai');
      mkdirSync(join(dir, 'Arsip Surat'), { recursive: true });
      writeFileSync(join(dir, 'Arsip Surat', 'surat-1.txt'), 'surat pertama\n');
      const budget = 'kegiatan,pagu\nPelatihan guru,125000000\nRehab sekolah,480000000\n';
      // Every byte value, so nothing on the way may treat the content as text.
      const scan = Buffer.from(Array.from({ length: 3000 }, (_, i) => (i * 13) % 256));
      writeFileSync(join(dir, 'Anggaran 2025.csv'), budget);
      writeFileSync(join(dir, 'Pindaian Nota.pdf'), scan);

      const win = await session.windowRect();
      const box = await session.run(
        'const r = document.querySelector(\'[data-testid="ai-composer-box"]\').getBoundingClientRect(); return {x: r.x, y: r.y, w: r.width, h: r.height};'
      );
      const x = Math.round(win.x + box.x + box.w / 2);
      const y = Math.round(win.y + box.y + box.h / 2);
      await run(dragSource, [String(x), String(y), join(dir, 'Anggaran 2025.csv'), join(dir, 'Arsip Surat'), join(dir, 'Pindaian Nota.pdf')], { timeout: 40000 });

      const chips = () => session.run('return Array.from(document.querySelectorAll("[data-testid=ai-chip]"), (e) => e.innerText.replace("×", "").trim());');
      await eventually(async () => (await chips()).length === 2, 'the two chips', 15000);
      assert.deepEqual(await chips(), ['Anggaran 2025.csv', 'Pindaian Nota.pdf']);
      const storedId = (name) => [...rig.portal.files].find(([, f]) => f.logical_name === name)?.[0];
      const stored = (name) => rig.portal.files.get(storedId(name));
      await eventually(() => stored('Anggaran 2025.csv')?.content && stored('Pindaian Nota.pdf')?.content, 'both uploads', 15000);
      assert.equal(String(stored('Anggaran 2025.csv').content), budget);
      assert.ok(Buffer.from(stored('Pindaian Nota.pdf').content).equals(scan));
      assert.equal(stored('surat-1.txt'), undefined);
      const toast = await eventually(() => session.run('return document.querySelector("[data-testid=corner-toast]")?.innerText ?? "";'), 'the folder notice');
      assert.equal(toast, '[E-SYS-001] Folder tidak bisa dilampirkan. Lampirkan file-nya satu per satu.');
      // Nothing is left lying over the composer: a click reaches the text area again.
      assert.equal(await session.run('return !!document.querySelector("[data-testid=ai-drop-catcher]");'), false);
      await eventually(() => session.run('return document.querySelectorAll("[data-testid=ai-chip].pending").length === 0;'), 'the chips in the Drive');
      mkdirSync(ARTIFACTS, { recursive: true });
      writeFileSync(join(ARTIFACTS, 'desktop-ai-drop.png'), await session.screenshot());

      rig.portal.areas.ai.script({ events: [{ event: 'done', data: { type: 'final', message: 'Kedua berkas sudah saya baca.' } }] });
      // Sent with Enter: the notice in the corner still lies over the send button.
      await session.type(await session.find('[data-testid="ai-composer"]'), 'Tolong ringkas\uE007');
      await eventually(() => session.find('[data-testid="ai-assistant-message"]:not([data-streaming])'), 'the answer');
      const request = rig.portal.areas.ai.state.chats.at(-1);
      const marks = (name) => `[file:${name}](${storedId(name)})`;
      assert.deepEqual(request.messages, [{ role: 'user', content: `Tolong ringkas ${marks('Anggaran 2025.csv')} ${marks('Pindaian Nota.pdf')}` }]);
    } finally {
      await session.close();
    }
  });
});
