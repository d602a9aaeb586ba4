import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { eventually, openSignedIn, shot, signIn, storage, toast, useRig } from './support.mjs';

const rig = useRig();

const path = (page) => new URL(page.url()).pathname;
const toolbarLabels = (page) =>
  page.getByTestId('view-toolbar').locator('button').evaluateAll((buttons) => buttons.map((b) => b.title));

async function signedIn(username, password, options = {}) {
  const opened = await rig.newPage(options);
  await signIn(opened.page, username, password);
  await opened.page.getByTestId('app-frame').waitFor();
  return opened;
}

describe('frame, views and role gate', () => {
  it('shows an administrator eight view buttons and the dashboard at /', async () => {
    const { page, context } = await signedIn('admin', 'admin123');
    assert.equal(path(page), '/');
    assert.deepEqual(await toolbarLabels(page), [
      'Dashboard', 'Kotak Surat', 'Daftar', 'Kotak', 'Aplikasi', 'AI Agent', 'API key', 'Profil'
    ]);
    assert.equal(await page.getByTestId('app-frame').getAttribute('data-role'), 'admin');
    assert.equal(await page.getByTestId('main-page').getAttribute('data-view'), 'dashboard');
    assert.equal(await page.getByRole('link', { name: 'Lantara Data' }).getAttribute('href'), '/');
    await page.goto('/keys');
    await page.getByTestId('app-frame').waitFor();
    assert.equal(path(page), '/keys');
    await context.close();
  });

  it('shows an OPD user six buttons and lands on /grid', async () => {
    const { page, context } = await signedIn('opd.tevalo', 'opd123');
    await eventually(() => path(page) === '/grid', 'role gate to /grid');
    assert.deepEqual(await toolbarLabels(page), ['Kotak Surat', 'Daftar', 'Kotak', 'Aplikasi', 'AI Agent', 'Profil']);
    assert.equal(await page.getByTestId('main-page').getAttribute('data-view'), 'grid');
    assert.equal(await page.getByRole('link', { name: 'Lantara Data' }).getAttribute('href'), '/grid');
    await context.close();
  });

  it('sends an OPD user on an administrator path to /grid, replacing the history entry', async () => {
    const { page, context } = await signedIn('opd.tevalo', 'opd123');
    await page.goto('/mail');
    await page.getByTestId('app-frame').waitFor();
    await page.goto('/keys');
    await eventually(() => path(page) === '/grid', 'role gate to /grid');
    assert.equal(await page.getByTestId('view-grid').getAttribute('aria-pressed'), 'true');
    await page.goBack();
    await eventually(() => path(page) === '/mail', 'back to /mail, not /keys');
    await context.close();
  });

  it('asks for /me once per page load across view switches', async () => {
    const { page, context } = await signedIn('admin', 'admin123');
    // The settings page asks the portal who is signed in each time it loads (its own check of the
    // role), together with the key list; the frame's own /me requests are the rest.
    const frameMe = () => rig.portal.requests('GET', '/api/v1/me').length - rig.portal.requests('GET', '/api/v1/api-keys').length;
    for (const view of ['mail', 'list', 'grid', 'apps', 'profile', 'keys', 'dashboard']) {
      await page.getByTestId(`view-${view}`).click();
      await eventually(
        async () => (await page.getByTestId('main-page').getAttribute('data-view')) === view,
        `view ${view}`
      );
    }
    assert.equal(path(page), '/');
    await eventually(() => rig.portal.requests('GET', '/api/v1/api-keys').length === 2, 'the settings page loaded twice');
    assert.equal(frameMe(), 1);
    await page.goBack();
    await eventually(() => path(page) === '/keys', 'history of view switches');
    await eventually(() => rig.portal.requests('GET', '/api/v1/api-keys').length === 3, 'the keys page loaded again');
    assert.equal(frameMe(), 1);
    await page.reload();
    await page.getByTestId('app-frame').waitFor();
    await eventually(() => rig.portal.requests('GET', '/api/v1/api-keys').length === 4, 'the keys page after the reload');
    assert.equal(frameMe(), 2);
    await context.close();
  });

  it('sends every path to /login without a token', async () => {
    const { page, context } = await rig.newPage();
    for (const target of ['/', '/grid', '/keys', '/grafik', '/apps/3f2b8c1e-9d4a-4b6e-8f00-1a2b3c4d5e6f']) {
      await page.goto(target);
      await eventually(() => path(page) === '/login', `${target} to /login`);
      await page.getByTestId('login-page').waitFor();
    }
    assert.equal(rig.portal.requests('GET', '/api/v1/me').length, 0);
    await context.close();
  });

  it('refreshes an expired access token exactly once and retries once', async () => {
    const { page, context } = await signedIn('admin', 'admin123');
    const before = await storage(page);
    rig.portal.clearLog();
    rig.portal.expireAccessTokens();
    await page.reload();
    await page.getByTestId('app-frame').waitFor();
    assert.equal(rig.portal.requests('POST', '/api/v1/auth/refresh').length, 1);
    const me = rig.portal.requests('GET', '/api/v1/me');
    assert.equal(me.length, 2);
    assert.equal(me[0].headers.authorization, `Bearer ${before.session.access}`);
    const afterRefresh = await storage(page);
    assert.notEqual(afterRefresh.session.access, before.session.access);
    assert.equal(me[1].headers.authorization, `Bearer ${afterRefresh.session.access}`);
    assert.equal(path(page), '/');
    await context.close();
  });

  it('a refused refresh clears the tokens and leads to /login', async () => {
    const { page, context } = await signedIn('admin', 'admin123');
    rig.portal.clearLog();
    rig.portal.expireAccessTokens();
    rig.portal.settings.refuseRefresh = true;
    await page.reload();
    await eventually(() => path(page) === '/login', 'sign-out to /login');
    await page.getByTestId('login-page').waitFor();
    assert.deepEqual(await storage(page), {
      local: { access: null, refresh: null },
      session: { access: null, refresh: null }
    });
    assert.equal(rig.portal.requests('POST', '/api/v1/auth/refresh').length, 1);
    await context.close();
  });

  it('a refresh answer without an access token counts as refused', async () => {
    const { page, context } = await signedIn('admin', 'admin123');
    rig.portal.expireAccessTokens();
    rig.portal.settings.refreshWithoutAccess = true;
    await page.reload();
    await eventually(() => path(page) === '/login', 'sign-out to /login');
    const stored = await storage(page);
    assert.equal(stored.session.access, null);
    await context.close();
  });

  it('lets a failed /me show the frame as for an OPD user', async () => {
    const { page, context } = await signedIn('admin', 'admin123');
    rig.portal.script({ method: 'GET', path: '/api/v1/me', status: 500, body: null });
    await page.goto('/mail');
    await page.getByTestId('app-frame').waitFor();
    assert.equal(await page.getByTestId('app-frame').getAttribute('data-role'), 'opd');
    assert.equal((await toolbarLabels(page)).length, 6);
    await context.close();
  });
});

describe('routes', () => {
  it('shows the main page at view paths, redirects the old ones, and 404 elsewhere', async () => {
    const { page, context } = await signedIn('admin', 'admin123');
    await page.goto('/apps/abc');
    await page.getByTestId('main-page').waitFor();
    assert.equal(path(page), '/apps/abc');
    assert.equal(await page.getByTestId('main-page').getAttribute('data-view'), 'apps');
    for (const old of ['/berkas', '/opd', '/users']) {
      await page.goto(old);
      await eventually(() => path(page) === '/', `${old} to /`);
    }
    await page.goto('/tidak-ada');
    await page.getByTestId('error-page').waitFor();
    assert.equal(await page.locator('[data-testid="error-page"] h1').textContent(), '404');
    await context.close();
  });

  it('draws the stored chart on a canvas at /grafik inside the frame', async () => {
    const { page, context } = await signedIn('admin', 'admin123');
    await page.getByTestId('view-mail').click();
    await page.evaluate(() =>
      sessionStorage.setItem(
        'ld_chart_spec',
        JSON.stringify({ type: 'Pie', title: 'Surat per OPD', labels: ['A', 'B'], datasets: [{ data: ['12', 3] }] })
      )
    );
    // A link inside the page: the router navigates without a reload, so the view stays as it was.
    await page.evaluate(() => {
      const link = document.createElement('a');
      link.href = '/grafik';
      link.textContent = 'grafik';
      document.querySelector('main').appendChild(link);
      link.click();
    });
    await page.getByTestId('grafik-page').waitFor();
    assert.equal(await page.locator('[data-testid="grafik-page"] h1').textContent(), 'Surat per OPD');
    assert.equal(await page.getByTestId('view-mail').getAttribute('aria-pressed'), 'true');
    const canvas = page.locator('[data-testid="chart-box"] canvas');
    await canvas.waitFor();
    const painted = await eventually(
      () =>
        canvas.evaluate((el) => {
          if (el.width < 8 || el.height < 8) return false;
          const data = el.getContext('2d').getImageData(0, 0, el.width, el.height).data;
          let inked = 0;
          for (let i = 3; i < data.length; i += 4) if (data[i] > 0) inked += 1;
          return inked > 1000;
        }),
      'chart pixels'
    );
    assert.equal(painted, true);
    await page.evaluate(() => sessionStorage.setItem('ld_chart_spec', '{'));
    await page.reload();
    await page.getByTestId('chart-empty').waitFor();
    assert.equal(await page.locator('[data-testid="grafik-page"] h1').textContent(), 'Grafik');
    await context.close();
  });
});

describe('chart in a box without size', () => {
  it('draws once the hidden box becomes visible', async () => {
    const { page, context } = await signedIn('admin', 'admin123');
    await page.evaluate(() =>
      sessionStorage.setItem('ld_chart_spec', JSON.stringify({ type: 'line', labels: ['a', 'b', 'c'], datasets: [{ data: [1, 5, 2] }] }))
    );
    // Hide the chart's card before the page draws, as a closed tab would.
    await page.addInitScript(() => {
      document.addEventListener('DOMContentLoaded', () => {
        const style = document.createElement('style');
        style.id = 'hide-card';
        style.textContent = '.grafik-page .card { display: none !important; }';
        document.head.appendChild(style);
      });
    });
    await page.goto('/grafik');
    const canvas = page.locator('[data-testid="chart-box"] canvas');
    await canvas.waitFor({ state: 'attached' });
    await page.waitForTimeout(300);
    const drawnWhileHidden = await canvas.evaluate((el) => el.hasAttribute('style'));
    assert.equal(drawnWhileHidden, false, 'Chart.js styles the canvas only when it draws');
    await page.evaluate(() => document.getElementById('hide-card').remove());
    await eventually(() => canvas.evaluate((el) => el.hasAttribute('style') && el.width >= 8), 'chart drawn after showing');
    await context.close();
  });
});

describe('in desktop emulation (lantara.localhost)', () => {
  it('signs in on the page origin and hands the session to the desktop', async () => {
    const { page, context, requests } = await signedIn('admin', 'admin123', { desktop: true });
    await eventually(() => rig.portal.desktopSessions.length >= 1, 'session hand-over');
    const stored = await storage(page);
    assert.deepEqual(rig.portal.desktopSessions[0], {
      access_token: stored.session.access,
      refresh_token: stored.session.refresh
    });
    const sessionPosts = rig.portal.requests('POST', '/session');
    assert.ok(sessionPosts.every((r) => r.desktop && r.headers.authorization === undefined));
    const apiOrigins = new Set(requests.filter((u) => u.includes('/api/v1/')).map((u) => new URL(u).host));
    assert.deepEqual([...apiOrigins], [`lantara.localhost:${rig.portal.port}`]);
    await context.close();
  });
});

describe('the corner notice beside the controls needed next', () => {
  const WIDTHS = [360, 720, 900, 1280];
  const overlaps = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
  /** Whether a click at the control's centre reaches the control itself. */
  const reachable = (locator) =>
    locator.evaluate((node) => {
      const box = node.getBoundingClientRect();
      const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
      return hit !== null && node.contains(hit);
    });

  async function clear(page, control, what) {
    await eventually(async () => {
      const [notice, target] = await Promise.all([toast(page).boundingBox(), control.boundingBox()]);
      return notice && target && !overlaps(notice, target) && (await reachable(control));
    }, `${what} clear of the notice`);
  }

  it('stays off the AI composer while a failed answer is reported, at every width', async () => {
    const { page, context, errors } = await openSignedIn(rig, 'opd.tevalo', 'opd123', { viewport: { width: 1280, height: 800 } });
    await page.goto('/ai');
    await page.getByTestId('ai-chat-page').waitFor();
    rig.portal.areas.ai.script({ status: 500, json: { error: 'layanan AI sedang gangguan' } });
    await page.getByTestId('ai-composer').fill('Ringkas laporan keuangan');
    await page.getByTestId('ai-send').click();
    await toast(page).waitFor();
    await page.getByTestId('ai-composer').fill('Coba lagi');
    for (const width of WIDTHS) {
      await page.setViewportSize({ width, height: 800 });
      const composer = page.getByTestId('ai-composer-box');
      await eventually(async () => !overlaps(await toast(page).boundingBox(), await composer.boundingBox()), `composer at ${width} px clear of the notice`);
      // Where the page's own layout leaves the send button outside the window, only the
      // composer's part inside it can be checked.
      const send = await page.getByTestId('ai-send').boundingBox();
      if (send.x + send.width <= width) await clear(page, page.getByTestId('ai-send'), `send button at ${width} px`);
      await shot(page, `notice-ai-composer-${width}.png`);
    }
    // The user sends again while the notice is still shown.
    rig.portal.areas.ai.script({ json: { message: 'Baik, ini ringkasannya.' } });
    await page.getByTestId('ai-send').click({ timeout: 2000 });
    await page.getByTestId('ai-assistant-message').filter({ hasText: 'Baik, ini ringkasannya.' }).waitFor();
    assert.equal(await toast(page).count(), 1, 'the notice was still shown');
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('rises above the drive detail sheet\'s "Unduh" when the sheet opens under it, at every width', async () => {
    const { page, context, errors } = await openSignedIn(rig, 'opd.tevalo', 'opd123', { viewport: { width: 900, height: 800 } });
    const file = page.locator('[data-drive-item][data-drive-type="file"]', { hasText: 'Data Pegawai.xlsx' });
    await file.waitFor();
    // Any notice of the page, raised just before the user opens a file's details.
    await page.evaluate(() =>
      window.dispatchEvent(new CustomEvent('lantara-admin-notify', { detail: { kind: 'error', code: 'E-ADM-002', message: 'Gagal simpan: nama berkas sudah dipakai di folder ini', ms: 60000 } }))
    );
    await toast(page).waitFor();
    await file.hover();
    const toggle = await file.getByTestId('item-menu-toggle').boundingBox();
    await page.mouse.move(toggle.x + toggle.width / 2, toggle.y + toggle.height / 2);
    await page.getByTestId('item-menu-view').click();
    const download = page.getByTestId('detail-panel').getByRole('button', { name: 'Unduh' });
    await download.waitFor();
    for (const width of WIDTHS) {
      await page.setViewportSize({ width, height: 800 });
      await clear(page, download, `"Unduh" at ${width} px`);
      await shot(page, `notice-drive-sheet-${width}.png`);
    }
    await page.setViewportSize({ width: 900, height: 800 });
    await clear(page, download, '"Unduh" at 900 px again');
    const [saved] = await Promise.all([page.waitForEvent('download'), download.click({ timeout: 2000 })]);
    assert.equal(saved.suggestedFilename(), 'Data Pegawai.xlsx');
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('stays off a dialog\'s buttons when the dialog refuses what was filled in, at every width', async () => {
    const { page, context, errors } = await openSignedIn(rig, 'opd.tevalo', 'opd123', { viewport: { width: 1280, height: 760 } });
    await page.getByTestId('view-mail').click();
    await page.getByRole('button', { name: 'Tulis Surat' }).click();
    await page.getByTestId('mail-send').click();
    await toast(page).waitFor();
    const dialog = page.getByTestId('mail-compose');
    for (const width of WIDTHS) {
      await page.setViewportSize({ width, height: 760 });
      await clear(page, page.getByTestId('mail-send'), `"Kirim Surat" at ${width} px`);
      await clear(page, dialog.getByRole('button', { name: 'Batal' }), `"Batal" at ${width} px`);
      await shot(page, `notice-mail-compose-${width}.png`);
    }
    assert.deepEqual(errors, []);
    await context.close();
  });
});
