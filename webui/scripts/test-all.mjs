// `npm test`: the type check, unit tests, then browser tests in Chromium, then (when the desktop
// program has been built) the tests in the real desktop program under Xvfb and WebKitWebDriver.
import { spawnSync } from 'node:child_process';
import { existsSync, readdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const webui = resolve(fileURLToPath(new URL('..', import.meta.url)));
const desktopProgram = resolve(process.env.LANTARA_DESKTOP_PROGRAM ?? resolve(webui, '..', 'build', 'src', 'lantara-data'));

function run(title, command, args, env = {}) {
  console.log(`\n== ${title}`);
  const result = spawnSync(command, args, { cwd: webui, stdio: 'inherit', env: { ...process.env, ...env } });
  if (result.status !== 0) {
    console.error(`${title}: failed (${result.status ?? result.signal})`);
    process.exit(result.status || 1);
  }
}

run('web UI type check (svelte-check)', 'npm', ['run', 'check']);
run('web UI unit tests', 'npx', ['vitest', 'run']);
if (!existsSync(resolve(webui, 'build', 'index.html'))) run('web UI build', 'npm', ['run', 'build']);
// Each browser test file has a portal and a browser of its own, so a few run side by side.
run('web UI browser tests (Chromium)', 'node', ['--test', '--test-concurrency=3', 'e2e/browser/']);
if (existsSync(desktopProgram)) {
  // Each file gets a display of its own: a web view leaves its accessibility bus address on the
  // display's root window, and once that test's folders are gone the next web process's sandbox
  // cannot start with it. Keys typed through XTest cannot reach another file's window either.
  const files = readdirSync(resolve(webui, 'e2e', 'desktop'))
    .filter((name) => name.endsWith('.test.mjs'))
    .sort();
  for (const name of files) {
    run(`desktop tests (WebKitGTK): ${name}`, 'xvfb-run', ['-a', '-s', '-screen 0 1280x1024x24', 'node', '--test', '--test-concurrency=1', `e2e/desktop/${name}`], {
      LANTARA_DESKTOP_PROGRAM: desktopProgram
    });
  }
} else {
  console.log(`\n== desktop sign-in tests skipped: ${desktopProgram} is not built`);
}
