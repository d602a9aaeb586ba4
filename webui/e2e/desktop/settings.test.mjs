// Profile photo and API keys in the real desktop program: the JSON bodies the pages send pass the
// desktop's forwarding unchanged, and the raw key the portal returns reaches the one-time view.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { program, signInDesktop, skip, useDesktopRig } from './rig.mjs';
import { eventually, openSession } from './webdriver.mjs';

const setValue = (session, testid, value) =>
  session.run(
    'const el = document.querySelector(`[data-testid="${arguments[0]}"]`); el.value = arguments[1]; el.dispatchEvent(new Event("input", { bubbles: true })); el.dispatchEvent(new Event("change", { bubbles: true }));',
    [testid, value]
  );

describe('profile and API keys in the desktop program', { skip }, () => {
  const rig = useDesktopRig('lantara-desktop-settings-');

  it('sends an OPD user’s photo through the desktop', async () => {
    const session = await openSession(rig.driver, program);
    try {
      await signInDesktop(session, 'opd.tevalo', 'opd123');
      await session.go('lantara://localhost/profile');
      await eventually(() => session.find('[data-testid="profile-quota"]'), 'the profile panel');
      // A picture made in the page stands in for the file chooser, which automation cannot drive.
      await session.run(`
        const canvas = document.createElement('canvas');
        canvas.width = canvas.height = 48;
        const g = canvas.getContext('2d');
        g.fillStyle = '#1a7a4c';
        g.fillRect(0, 0, 48, 48);
        const bytes = Uint8Array.from(atob(canvas.toDataURL('image/png').split(',')[1]), (c) => c.charCodeAt(0));
        const input = document.querySelector('[data-testid="profile-avatar-input"]');
        const files = new DataTransfer();
        files.items.add(new File([bytes], 'foto.png', { type: 'image/png' }));
        input.files = files.files;
        input.dispatchEvent(new Event('change', { bubbles: true }));`);
      const sent = await eventually(() => rig.portal.requests('PATCH', '/api/v1/me')[0], 'the photo request');
      const body = JSON.parse(sent.body);
      assert.deepEqual(Object.keys(body), ['avatar_b64']);
      assert.match(body.avatar_b64, /^data:image\/png;base64,[A-Za-z0-9+/]+=*$/);
      const shown = await eventually(
        () => session.run('return document.querySelector(\'[data-testid="profile-avatar"] img\')?.getAttribute("src") ?? "";'),
        'the new photo shown'
      );
      assert.equal(shown, body.avatar_b64);
    } finally {
      await session.close();
    }
  });

  it('issues an API key through the desktop and shows it once', async () => {
    const session = await openSession(rig.driver, program);
    try {
      await signInDesktop(session, 'admin', 'admin123');
      await session.go('lantara://localhost/keys');
      await session.click(await eventually(() => session.find('[data-testid="api-key-generate"]'), 'the generate button'));
      await eventually(() => session.find('[data-testid="api-key-modal"]'), 'the create dialog');
      await setValue(session, 'api-key-name', 'Integrasi Desktop');
      await setValue(session, 'api-key-scope', 'all');
      await setValue(session, 'api-key-username', 'bot.desktop');
      await setValue(session, 'api-key-password', 'Rahasia#1');
      await session.click(await session.find('[data-testid="api-key-submit"]'));
      const raw = await eventually(
        () => session.run('return document.querySelector(\'[data-testid="api-key-raw"]\')?.textContent.trim() ?? "";'),
        'the one-time view'
      );
      assert.ok(rig.portal.areas.keys.accepts(raw), 'the key shown is the key the portal issued');
      assert.deepEqual(rig.portal.requests('POST', '/api/v1/api-keys').map((r) => JSON.parse(r.body)), [
        { name: 'Integrasi Desktop', scope_mode: 'all', opd_ids: [], user_ids: [], username: 'bot.desktop', password: 'Rahasia#1', allow_ai_chat: false }
      ]);
    } finally {
      await session.close();
    }
  });
});
