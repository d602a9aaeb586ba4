// The AI chat in the real desktop program (WebKitGTK under WebKitWebDriver): a streamed answer
// travels through the lantara scheme's forwarding (as a stream or whole, as the web view gets
// it) and is shown, and its canvas opens.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { program, signInDesktop, skip, useDesktopRig } from './rig.mjs';
import { eventually, openSession } from './webdriver.mjs';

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
});
