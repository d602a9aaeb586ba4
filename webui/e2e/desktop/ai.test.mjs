// The AI chat in the real desktop program (WebKitGTK under WebKitWebDriver): a streamed answer
// travels through the lantara scheme's forwarding (as a stream or whole, as the web view gets
// it) and is shown, and its canvas opens.
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, it } from 'node:test';
import { createFakePortal } from '../fake-portal.mjs';
import { eventually, openSession, ownAccessibilityBus, removeDataHome, startDriver } from './webdriver.mjs';

const program = resolve(
  process.env.LANTARA_DESKTOP_PROGRAM ?? fileURLToPath(new URL('../../../build/src/lantara-data', import.meta.url))
);
const skip = existsSync(program) ? false : `desktop program not built (${program})`;

let portal;
let driver;
let home;

describe('AI chat in the desktop program', { skip }, () => {
  before(async () => {
    portal = createFakePortal();
    const port = await portal.start(0);
    home = mkdtempSync(join(tmpdir(), 'lantara-desktop-ai-'));
    driver = await startDriver({
      ...process.env,
      ...(await ownAccessibilityBus(home)),
      LANTARA_DATA_HOME: home,
      LANTARA_DATA_API_BASE: `http://127.0.0.1:${port}/api/v1`,
      XDG_STATE_HOME: join(home, 'state'),
      XDG_CONFIG_HOME: join(home, 'config'),
      XDG_CACHE_HOME: join(home, 'cache'),
      NO_PROXY: '127.0.0.1,localhost',
      no_proxy: '127.0.0.1,localhost'
    });
  });

  after(async () => {
    await driver?.stop();
    await portal?.stop();
    await removeDataHome(home);
  });

  it('shows a streamed answer that came through the lantara scheme, with its canvas', async () => {
    const session = await openSession(driver, program);
    try {
      await session.go('lantara://localhost/login');
      await session.type(await eventually(() => session.find('[data-testid="login-username"]'), 'the login form'), 'opd.tevalo');
      await session.type(await session.find('[data-testid="login-password"]'), 'opd123');
      await session.click(await session.find('[data-testid="login-submit"]'));
      await eventually(() => session.find('[data-testid="app-frame"]'), 'the main frame');
      await session.click(await eventually(() => session.find('[data-testid="view-ai"]'), 'the AI button'));
      await eventually(() => session.find('[data-testid="ai-chat-page"]'), 'the AI page');

      portal.areas.ai.script({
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
      const [request] = portal.areas.ai.state.chats;
      assert.deepEqual(request.messages, [{ role: 'user', content: 'Buat rekap serapan anggaran' }]);
      const sent = portal.requests('POST', '/api/v1/ai/chat')[0];
      assert.match(sent.headers.authorization, /^Bearer acc-/);
    } finally {
      await session.close();
    }
  });
});
