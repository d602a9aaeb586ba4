import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { eventually, signIn, storage, toast, useRig } from './support.mjs';

const rig = useRig();

describe('sign-in page in a browser', () => {
  it('refuses empty fields with E-AUTH-001 and sends nothing', async () => {
    const { page, context } = await rig.newPage();
    await page.goto('/login');
    await page.getByTestId('login-username').fill('   ');
    await page.getByTestId('login-password').fill('x');
    await page.getByTestId('login-submit').click();
    await toast(page).waitFor();
    assert.equal(await toast(page).textContent(), '[E-AUTH-001] Username dan password wajib');
    assert.equal(rig.portal.requests('POST', '/api/v1/auth/login').length, 0);
    await context.close();
  });

  it('reports wrong credentials as E-AUTH-002 and keeps the fields', async () => {
    const { page, context } = await rig.newPage();
    await signIn(page, 'admin', 'salah');
    await toast(page).waitFor();
    assert.equal(await toast(page).textContent(), '[E-AUTH-002] Login gagal');
    assert.equal(await page.getByTestId('login-username').inputValue(), 'admin');
    assert.equal(await page.getByTestId('login-password').inputValue(), 'salah');
    assert.equal(new URL(page.url()).pathname, '/login');
    await context.close();
  });

  it('keeps a remembered sign-in in localStorage and the name for the next visit', async () => {
    const { page, context } = await rig.newPage();
    await signIn(page, 'admin', 'admin123', { remember: true });
    await page.getByTestId('app-frame').waitFor();
    const stored = await storage(page);
    assert.match(stored.local.access, /^acc-/);
    assert.match(stored.local.refresh, /^ref-/);
    assert.equal(stored.session.access, null);
    await page.goto('/login');
    assert.equal(await page.getByTestId('login-username').inputValue(), 'admin');
    assert.equal(await page.getByTestId('login-remember').isChecked(), true);
    assert.equal(await page.getByTestId('login-password').inputValue(), '');
    // unticking forgets the name at once
    await page.getByTestId('login-remember').uncheck();
    assert.equal(await page.evaluate(() => localStorage.getItem('ld_remember')), null);
    await context.close();
  });

  it('keeps a sign-in that is not remembered in sessionStorage only', async () => {
    const { page, context } = await rig.newPage();
    await signIn(page, 'opd.tevalo', 'opd123');
    await page.getByTestId('app-frame').waitFor();
    const stored = await storage(page);
    assert.match(stored.session.access, /^acc-/);
    assert.equal(stored.local.access, null);
    assert.equal(stored.local.refresh, null);
    await context.close();
  });

  it('reports a dropped connection or a server failure as E-AUTH-002 and stores nothing', async () => {
    const { page, context } = await rig.newPage();
    rig.portal.script({ method: 'POST', path: '/api/v1/auth/login', drop: true });
    await signIn(page, 'admin', 'admin123');
    await toast(page).waitFor();
    assert.equal(await toast(page).textContent(), '[E-AUTH-002] Login gagal');
    rig.portal.reset();
    rig.portal.script({ method: 'POST', path: '/api/v1/auth/login', status: 200, body: { token: 'x' } });
    await page.getByTestId('login-submit').click();
    await eventually(async () => rig.portal.requests('POST', '/api/v1/auth/login').length === 1, 'second login');
    await page.waitForTimeout(200);
    assert.equal(new URL(page.url()).pathname, '/login');
    assert.deepEqual(await storage(page), {
      local: { access: null, refresh: null },
      session: { access: null, refresh: null }
    });
    await context.close();
  });

  it('sends one login for a double Enter', async () => {
    const { page, context } = await rig.newPage();
    rig.portal.script({ method: 'POST', path: '/api/v1/auth/login', delay: 400 });
    await page.goto('/login');
    await page.getByTestId('login-username').fill('admin');
    await page.getByTestId('login-password').fill('admin123');
    await page.getByTestId('login-password').press('Enter');
    await page.getByTestId('login-password').press('Enter');
    await page.getByTestId('app-frame').waitFor();
    assert.equal(rig.portal.requests('POST', '/api/v1/auth/login').length, 1);
    await context.close();
  });

  it('masks the password as a password input until the eye shows it', async () => {
    const { page, context } = await rig.newPage();
    await page.goto('/login');
    const field = page.getByTestId('login-password');
    assert.equal(await field.getAttribute('type'), 'password');
    assert.equal(await page.getByTestId('login-eye').getAttribute('aria-label'), 'Tampilkan password');
    await page.getByTestId('login-eye').click();
    assert.equal(await field.getAttribute('type'), 'text');
    assert.equal(await page.getByTestId('login-eye').getAttribute('aria-label'), 'Sembunyikan password');
    await page.getByTestId('login-eye').click();
    assert.equal(await field.getAttribute('type'), 'password');
    await context.close();
  });

  it('posts the tokens to no desktop agent outside the desktop', async () => {
    const { page, context, requests } = await rig.newPage();
    await signIn(page, 'admin', 'admin123');
    await page.getByTestId('main-page').waitFor();
    await page.waitForTimeout(300);
    const stray = requests.filter((url) => {
      const u = new URL(url);
      return u.port === '17865' || ['/session', '/health', '/pick-folder', '/pick-file'].includes(u.pathname);
    });
    assert.deepEqual(stray, []);
    assert.equal(rig.portal.desktopSessions.length, 0);
    await context.close();
  });

  it('notices replace each other and vanish after ten seconds', async () => {
    const { page, context } = await rig.newPage();
    await page.clock.install();
    await page.goto('/login');
    await page.getByTestId('login-submit').click();
    await toast(page).waitFor();
    await page.clock.fastForward(4000);
    await page.getByTestId('login-username').fill('admin');
    await page.getByTestId('login-password').fill('salah');
    await page.getByTestId('login-submit').click();
    await eventually(async () => (await toast(page).textContent()) === '[E-AUTH-002] Login gagal', 'second notice');
    assert.equal(await page.getByTestId('corner-toast').count(), 1);
    // the first notice's timer no longer counts
    await page.clock.fastForward(7000);
    assert.equal(await toast(page).count(), 1);
    await page.clock.fastForward(3100);
    await toast(page).waitFor({ state: 'detached' });
    await context.close();
  });
});
