// The real desktop program under WebKitWebDriver (run under Xvfb by `npm test`), pointed at the
// fake portal: sign in through its login page, the session reaches the stored state (local.json
// and its journal) with its tokens protected, /health reports it, and a remembered sign-in
// survives a restart.
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, it } from 'node:test';
import { createFakePortal } from '../fake-portal.mjs';
import { eventually, openSession, ownAccessibilityBus, startDriver } from './webdriver.mjs';

const program = resolve(
  process.env.LANTARA_DESKTOP_PROGRAM ?? fileURLToPath(new URL('../../../build/src/lantara-data', import.meta.url))
);
const skip = existsSync(program) ? false : `desktop program not built (${program})`;
const START = 'lantara://localhost/login';

let portal;
let driver;
let home;

// The stored state as the program would load it: local.json (the last checkpoint) with the
// session changes of its journal after it. A journal line is a 16-digit checksum, a blank and
// a JSON payload whose "s" member, when present, is the new stored session.
function readLocal() {
  const file = join(home, 'local.json');
  const state = existsSync(file) ? JSON.parse(readFileSync(file, 'utf8')) : null;
  const journal = join(home, 'local.journal');
  if (!existsSync(journal)) return state;
  let session = state?.session;
  for (const line of readFileSync(journal, 'utf8').split('\n')) {
    if (line.length < 18) continue;
    let payload;
    try {
      payload = JSON.parse(line.slice(17));
    } catch {
      continue; // a torn last line
    }
    if ('s' in payload) session = payload.s;
  }
  return { ...(state ?? {}), session };
}

function storedText() {
  return ['local.json', 'local.journal']
    .map((name) => join(home, name))
    .filter((file) => existsSync(file))
    .map((file) => readFileSync(file, 'utf8'))
    .join('\n');
}

// Under automation the driver's web view starts blank; each test opens its page itself.
function startProgram() {
  return openSession(driver, program);
}

async function health(session) {
  return session.runAsync(
    'const done = arguments[arguments.length - 1]; fetch("/health").then((r) => r.json()).then(done, (e) => done({ error: String(e) }));'
  );
}

describe('sign-in in the desktop program', { skip }, () => {
  before(async () => {
    portal = createFakePortal();
    const port = await portal.start(0);
    home = mkdtempSync(join(tmpdir(), 'lantara-desktop-test-'));
    driver = await startDriver({
      ...process.env,
      ...(await ownAccessibilityBus(home)),
      LANTARA_DATA_HOME: join(home),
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
    // The web process may still be writing its shader cache for a moment after the program ended.
    // Each attempt lists the folder afresh: a retried rmdir alone never sees the new files.
    for (let attempt = 1; home; attempt += 1) {
      try {
        rmSync(home, { recursive: true, force: true });
        break;
      } catch (error) {
        if (attempt >= 50) throw error;
        await new Promise((done) => setTimeout(done, 200));
      }
    }
  });

  it('signs in through the lantara scheme and stores the session protected in local.json', async () => {
    const session = await startProgram();
    try {
      await session.go(START);
      const user = await eventually(() => session.find('[data-testid="login-username"]'), 'the login form');
      await session.type(user, 'admin');
      await session.type(await session.find('[data-testid="login-password"]'), 'admin123');
      await session.click(await session.find('[data-testid="login-remember"]'));
      await session.click(await session.find('[data-testid="login-submit"]'));
      await eventually(() => session.find('[data-testid="app-frame"]'), 'the main frame');

      const login = portal.requests('POST', '/api/v1/auth/login');
      assert.equal(login.length, 1);
      assert.deepEqual(JSON.parse(login[0].body), { username: 'admin', password: 'admin123' });

      const tokens = await session.run(
        'return { access: localStorage.getItem("ld_access"), refresh: localStorage.getItem("ld_refresh") };'
      );
      assert.match(tokens.access, /^acc-/);

      const stored = await eventually(() => readLocal()?.session, 'the session in local.json');
      assert.equal(typeof stored.access_token, 'string');
      assert.notEqual(stored.access_token, tokens.access);
      const text = storedText();
      assert.ok(!text.includes(tokens.access), 'access token in the clear');
      assert.ok(!text.includes(tokens.refresh), 'refresh token in the clear');
      assert.equal(stored.expires_at, null);
      // the desktop read the profile with the handed token
      assert.equal(stored.user_id, 'u-admin');
      assert.equal(stored.display_name, 'Administrator');

      const answer = await health(session);
      assert.equal(answer.ok, true);
      assert.equal(answer.session, true);
    } finally {
      await session.close();
    }
  });

  it('keeps a remembered sign-in across a restart of the program', async () => {
    const session = await startProgram();
    try {
      await session.go('lantara://localhost/');
      await eventually(() => session.find('[data-testid="app-frame"]'), 'the main frame without a new sign-in');
      assert.equal(portal.requests('POST', '/api/v1/auth/login').length, 1);
      const answer = await health(session);
      assert.equal(answer.session, true);
    } finally {
      await session.close();
    }
  });
});
