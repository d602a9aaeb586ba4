// The real desktop program under WebKitWebDriver (run under Xvfb by `npm test`), pointed at the
// fake portal: sign in through its login page, the session reaches the stored state (local.json
// and its journal) with its tokens protected, /health reports it, and a remembered sign-in
// survives a restart.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import { program, signInDesktop, skip, useDesktopRig } from './rig.mjs';
import { eventually, openSession } from './webdriver.mjs';

let rig;

// The stored state as the program would load it: local.json (the last checkpoint) with the
// session changes of its journal after it. A journal line is a 16-digit checksum, a blank and
// a JSON payload whose "s" member, when present, is the new stored session.
function readLocal() {
  const file = join(rig.home, 'local.json');
  const state = existsSync(file) ? JSON.parse(readFileSync(file, 'utf8')) : null;
  const journal = join(rig.home, 'local.journal');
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
    .map((name) => join(rig.home, name))
    .filter((file) => existsSync(file))
    .map((file) => readFileSync(file, 'utf8'))
    .join('\n');
}

// Under automation the driver's web view starts blank; each test opens its page itself.
function startProgram() {
  return openSession(rig.driver, program);
}

async function health(session) {
  return session.runAsync(
    'const done = arguments[arguments.length - 1]; fetch("/health").then((r) => r.json()).then(done, (e) => done({ error: String(e) }));'
  );
}

describe('sign-in in the desktop program', { skip }, () => {
  rig = useDesktopRig('lantara-desktop-test-');

  it('signs in through the lantara scheme and stores the session protected in local.json', async () => {
    const session = await startProgram();
    try {
      await signInDesktop(session, 'admin', 'admin123', { remember: true });

      const login = rig.portal.requests('POST', '/api/v1/auth/login');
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
      assert.equal(rig.portal.requests('POST', '/api/v1/auth/login').length, 1);
      const answer = await health(session);
      assert.equal(answer.session, true);
    } finally {
      await session.close();
    }
  });
});
