// Shared rig of the browser tests: Debian's Chromium driven by playwright-core, and the fake portal.
import { existsSync, mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, beforeEach } from 'node:test';
import { chromium } from 'playwright-core';
import { createFakePortal } from '../fake-portal.mjs';

const CANDIDATES = [process.env.CHROMIUM_PATH, '/usr/bin/chromium', '/usr/bin/chromium-browser'].filter(Boolean);

export function chromiumPath() {
  const found = CANDIDATES.find((path) => existsSync(path));
  if (!found) throw new Error('Chromium not found: install the chromium package (scripts/deps.sh does)');
  return found;
}

export async function startRig() {
  // The web UI's source modules are served too, so that tests can call them inside Chromium.
  const portal = createFakePortal({ serveSources: true });
  await portal.start(0);
  const browser = await chromium.launch({
    executablePath: chromiumPath(),
    // The loopback portal must never be reached through a proxy of the machine.
    args: ['--no-sandbox', '--no-proxy-server', '--disable-gpu', '--disable-dev-shm-usage']
  });
  return {
    portal,
    browser,
    async newPage({ desktop = false } = {}) {
      const context = await browser.newContext({ baseURL: desktop ? portal.desktopUrl : portal.url });
      const page = await context.newPage();
      const requests = [];
      page.on('request', (request) => requests.push(request.url()));
      const errors = [];
      page.on('pageerror', (error) => errors.push(error));
      return { context, page, requests, errors };
    },
    async stop() {
      await browser.close();
      await portal.stop();
    }
  };
}

/**
 * The rig of a test file: started before its tests, stopped after them, and the portal reset to
 * its demo state before each test.
 */
export function useRig() {
  const rig = {};
  before(async () => {
    Object.assign(rig, await startRig());
  });
  after(async () => {
    await rig.stop?.();
  });
  beforeEach(() => rig.portal.reset());
  return rig;
}

/** Where the tests' screenshots go (build/test-artifacts of the checkout). */
export const ARTIFACTS = resolve(fileURLToPath(new URL('../../../build/test-artifacts', import.meta.url)));

export async function shot(page, name) {
  mkdirSync(ARTIFACTS, { recursive: true });
  await page.screenshot({ path: resolve(ARTIFACTS, name) });
}

/** A new page of the rig, signed in through the login form and showing the main frame. */
export async function openSignedIn(rig, username, password, { viewport = { width: 1280, height: 800 }, desktop = false, clock = false } = {}) {
  const opened = await rig.newPage({ desktop });
  await opened.page.setViewportSize(viewport);
  if (clock) await opened.page.clock.install();
  await signIn(opened.page, username, password);
  await opened.page.getByTestId('app-frame').waitFor();
  return opened;
}

export const toast = (page) => page.getByTestId('corner-toast');

export async function signIn(page, username, password, { remember = false } = {}) {
  await page.goto('/login');
  await page.getByTestId('login-username').fill(username);
  await page.getByTestId('login-password').fill(password);
  if (remember) await page.getByTestId('login-remember').check();
  await page.getByTestId('login-submit').click();
}

export async function storage(page) {
  return page.evaluate(() => ({
    local: { access: localStorage.getItem('ld_access'), refresh: localStorage.getItem('ld_refresh') },
    session: { access: sessionStorage.getItem('ld_access'), refresh: sessionStorage.getItem('ld_refresh') }
  }));
}

/** Polls until check() is truthy, within a few seconds. */
export async function eventually(check, what = 'condition', ms = 5000) {
  const until = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > until) throw new Error(`timed out waiting for ${what}`);
    await new Promise((done) => setTimeout(done, 50));
  }
}
