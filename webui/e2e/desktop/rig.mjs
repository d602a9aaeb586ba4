// Shared rig of the desktop tests: the fake portal, a data home of the test's own and
// WebKitWebDriver set up to start the built program against that portal.
import { existsSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before } from 'node:test';
import { createFakePortal } from '../fake-portal.mjs';
import { eventually, openSession, ownAccessibilityBus, removeDataHome, startDriver } from './webdriver.mjs';

export const program = resolve(
  process.env.LANTARA_DESKTOP_PROGRAM ?? fileURLToPath(new URL('../../../build/src/lantara-data', import.meta.url))
);
export const skip = existsSync(program) ? false : `desktop program not built (${program})`;

/**
 * Starts the portal and the driver. `home` is the test's temporary folder; the program keeps its
 * state in `dataHome(home)` (the folder itself unless a test wants room beside it); `env(home)`
 * adds or replaces environment entries of the program.
 */
export async function startDesktopRig(prefix, { dataHome = (home) => home, env = () => ({}) } = {}) {
  const portal = createFakePortal();
  const port = await portal.start(0);
  const home = mkdtempSync(join(tmpdir(), prefix));
  let driver;
  try {
    driver = await startDriver({
      ...process.env,
      ...(await ownAccessibilityBus(home)),
      LANTARA_DATA_HOME: dataHome(home),
      LANTARA_DATA_API_BASE: `http://127.0.0.1:${port}/api/v1`,
      XDG_STATE_HOME: join(home, 'state'),
      XDG_CONFIG_HOME: join(home, 'config'),
      XDG_CACHE_HOME: join(home, 'cache'),
      NO_PROXY: '127.0.0.1,localhost',
      no_proxy: '127.0.0.1,localhost',
      ...env(home)
    });
  } catch (error) {
    await portal.stop();
    await removeDataHome(home);
    throw error;
  }
  return {
    portal,
    driver,
    home,
    async stop() {
      await driver.stop();
      await portal.stop();
      await removeDataHome(home);
    }
  };
}

/** The rig for the enclosing suite: filled in before its tests, stopped after them. */
export function useDesktopRig(prefix, options) {
  const rig = {};
  before(async () => {
    Object.assign(rig, await startDesktopRig(prefix, options));
  });
  after(async () => {
    await rig.stop?.();
  });
  return rig;
}

/**
 * A rig with the program open and signed in as an OPD user; `prepare(rig)` runs first, to put
 * files into the portal or beside the data home before the program reads them.
 */
export async function startSignedIn(prefix, { prepare, user = 'opd.tevalo', password = 'opd123', ...options } = {}) {
  const rig = await startDesktopRig(prefix, options);
  let session;
  const stop = async () => {
    await session?.close();
    await rig.stop();
  };
  try {
    await prepare?.(rig);
    session = await openSession(rig.driver, program);
    await signInDesktop(session, user, password);
  } catch (error) {
    await stop();
    throw error;
  }
  return { rig, session, stop };
}

/** Signs in through the program's login form and waits for the main frame. */
export async function signInDesktop(session, username, password, { remember = false } = {}) {
  await session.go('lantara://localhost/login');
  const user = await eventually(() => session.find('[data-testid="login-username"]'), 'the login form');
  await session.type(user, username);
  await session.type(await session.find('[data-testid="login-password"]'), password);
  if (remember) await session.click(await session.find('[data-testid="login-remember"]'));
  await session.click(await session.find('[data-testid="login-submit"]'));
  await eventually(() => session.find('[data-testid="app-frame"]'), 'the main frame');
}
