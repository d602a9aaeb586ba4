// The drive in the real desktop program: signed in through the lantara scheme, the web UI's folder
// requests go to the scheme's own origin and the desktop forwards them, with the user's token, to
// the fake portal.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { program, signInDesktop, skip, useDesktopRig } from './rig.mjs';
import { eventually, openSession } from './webdriver.mjs';

describe('the drive in the desktop program', { skip }, () => {
  const rig = useDesktopRig('lantara-desktop-drive-');

  it('opens the own root, lists a folder and keeps the address in step', async () => {
    const session = await openSession(rig.driver, program);
    try {
      await signInDesktop(session, 'opd.tevalo', 'opd123');

      const folders = rig.portal.areas.drive.folders;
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
      const listed = rig.portal.requests('GET', `/api/v1/folders/${laporan}`);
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
