// A minimal W3C WebDriver client for WebKitWebDriver (Debian's webkit2gtk-driver): just the
// commands the desktop tests use.
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';

export function freePort() {
  return new Promise((done, fail) => {
    const server = createServer();
    server.once('error', fail);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => done(port));
    });
  });
}

async function call(base, method, path, body) {
  const response = await fetch(base + path, {
    method,
    headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body)
  });
  const answer = await response.json().catch(() => ({}));
  if (!response.ok) {
    const v = answer?.value ?? {};
    throw new Error(`WebDriver ${method} ${path}: ${response.status} ${v.error ?? ''} ${v.message ?? ''}`);
  }
  return answer.value;
}

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

/** Starts WebKitWebDriver on a free loopback port with the given environment. */
export async function startDriver(env) {
  const port = await freePort();
  const child = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
    env,
    stdio: ['ignore', 'pipe', 'pipe']
  });
  let output = '';
  child.stdout.on('data', (d) => (output += d));
  child.stderr.on('data', (d) => (output += d));
  const base = `http://127.0.0.1:${port}`;
  const until = Date.now() + 10000;
  for (;;) {
    try {
      const ready = await call(base, 'GET', '/status');
      if (ready) break;
    } catch {
      // not listening yet
    }
    if (child.exitCode !== null || Date.now() > until) {
      child.kill();
      throw new Error(`WebKitWebDriver did not start: ${output}`);
    }
    await new Promise((done) => setTimeout(done, 100));
  }
  return {
    base,
    /** the driver's own process; the program it starts is its child */
    pid: child.pid,
    output: () => output,
    stop() {
      return new Promise((done) => {
        if (child.exitCode !== null) return done();
        child.once('exit', () => done());
        child.kill('SIGTERM');
      });
    }
  };
}

/** Opens a session that starts the given program (a WebKitGTK application) under automation. */
export async function openSession(driver, binary, args = ['--automation']) {
  const value = await call(driver.base, 'POST', '/session', {
    capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } } }
  });
  const id = value.sessionId;
  const at = (path) => `/session/${id}${path}`;
  const session = {
    id,
    go: (url) => call(driver.base, 'POST', at('/url'), { url }),
    url: () => call(driver.base, 'GET', at('/url')),
    async find(css) {
      const found = await call(driver.base, 'POST', at('/element'), { using: 'css selector', value: css });
      return found[ELEMENT];
    },
    async findAll(css) {
      const found = await call(driver.base, 'POST', at('/elements'), { using: 'css selector', value: css });
      return found.map((f) => f[ELEMENT]);
    },
    type: (element, text) => call(driver.base, 'POST', at(`/element/${element}/value`), { text }),
    click: (element) => call(driver.base, 'POST', at(`/element/${element}/click`), {}),
    text: (element) => call(driver.base, 'GET', at(`/element/${element}/text`)),
    /** Into a frame (an element of the current one), or back to the top with none. */
    frame: (element) => call(driver.base, 'POST', at('/frame'), { id: element === undefined ? null : { [ELEMENT]: element } }),
    run: (script, args = []) => call(driver.base, 'POST', at('/execute/sync'), { script, args }),
    runAsync: (script, args = []) => call(driver.base, 'POST', at('/execute/async'), { script, args }),
    /** Where the window lies on the screen and its size: {x, y, width, height}. */
    windowRect: () => call(driver.base, 'GET', at('/window/rect')),
    /** The web view's picture as PNG bytes. */
    screenshot: async () => Buffer.from(await call(driver.base, 'GET', at('/screenshot')), 'base64'),
    close: () => call(driver.base, 'DELETE', at('')).catch(() => undefined)
  };
  return session;
}

/** Polls until check() gives a truthy value, within a few seconds. */
export async function eventually(check, what, ms = 10000) {
  const until = Date.now() + ms;
  let last;
  for (;;) {
    try {
      const value = await check();
      if (value) return value;
    } catch (error) {
      last = error;
    }
    if (Date.now() > until) throw new Error(`timed out waiting for ${what}${last ? `: ${last.message}` : ''}`);
    await new Promise((done) => setTimeout(done, 100));
  }
}

/**
 * Removes a test's data home. The web process may still be writing its shader cache for a moment
 * after the program ended, so each attempt lists the folder afresh.
 */
export async function removeDataHome(home, attempts = 50) {
  const { rmSync } = await import('node:fs');
  for (let attempt = 1; home; attempt += 1) {
    try {
      rmSync(home, { recursive: true, force: true });
      return;
    } catch (error) {
      if (attempt >= attempts) throw error;
      await new Promise((done) => setTimeout(done, 200));
    }
  }
}

/**
 * Environment entries that give a program its own accessibility bus address under its data home.
 * The display's bus may name a folder that an earlier test on the same display removed; WebKit's
 * web-process sandbox then fails to start and no session can be created.
 */
export async function ownAccessibilityBus(home) {
  const { mkdirSync } = await import('node:fs');
  const { join } = await import('node:path');
  mkdirSync(join(home, 'at-spi'), { recursive: true });
  return { AT_SPI_BUS_ADDRESS: `unix:path=${join(home, 'at-spi', 'bus')}` };
}
