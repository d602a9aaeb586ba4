// The drive in the real desktop program: signed in through the lantara scheme, the web UI's folder
// requests go to the scheme's own origin and the desktop forwards them, with the user's token, to
// the fake portal.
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

describe('the drive in the desktop program', { skip }, () => {
  before(async () => {
    portal = createFakePortal();
    const port = await portal.start(0);
    home = mkdtempSync(join(tmpdir(), 'lantara-desktop-drive-'));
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

  it('opens the own root, lists a folder and keeps the address in step', async () => {
    const session = await openSession(driver, program);
    try {
      await session.go('lantara://localhost/login');
      const user = await eventually(() => session.find('[data-testid="login-username"]'), 'the login form');
      await session.type(user, 'opd.tevalo');
      await session.type(await session.find('[data-testid="login-password"]'), 'opd123');
      await session.click(await session.find('[data-testid="login-submit"]'));

      const folders = portal.areas.drive.folders;
      const laporan = [...folders.values()].find((f) => f.name === 'Laporan Keuangan').id;
      const y2024 = [...folders.values()].find((f) => f.name === '2024').id;
      await eventually(() => session.find(`[data-drive-id="${laporan}"]`), 'the own root listed');
      await session.run(
        'document.querySelector(arguments[0]).dispatchEvent(new MouseEvent("dblclick", { bubbles: true }));',
        [`[data-drive-id="${laporan}"]`]
      );
      await eventually(() => session.find(`[data-drive-id="${y2024}"]`), 'the folder listed');
      const names = await session.run(
        'return [...document.querySelectorAll("[data-drive-item] .tile-name")].map((e) => e.textContent.trim());'
      );
      assert.deepEqual(names, ['2024', '2025', 'Catatan Atas Laporan Keuangan.docx']);
      assert.equal(await eventually(async () => {
        const url = new URL(await session.url());
        return url.search === `?folder=${laporan}` ? url.pathname : '';
      }, 'the address'), '/grid');

      // The listing came through the desktop's forwarding with the signed-in user's token.
      const listed = portal.requests('GET', `/api/v1/folders/${laporan}`);
      assert.equal(listed.length, 1);
      assert.match(String(listed[0].headers.authorization), /^Bearer acc-/);
      assert.equal(listed[0].desktop, false, 'forwarded to the API origin, not served by the page origin');
      const token = await session.run('return sessionStorage.getItem("ld_access");');
      assert.equal(listed[0].headers.authorization, `Bearer ${token}`);
    } finally {
      await session.close();
    }
  });
});
