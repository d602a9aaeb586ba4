// `npm test`: unit tests, then browser tests in Chromium, then (when the desktop program has been
// built) the sign-in tests in the real desktop program under Xvfb and WebKitWebDriver.
import { spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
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
run('web UI browser tests (Chromium)', 'node', ['--test', '--test-concurrency=1', 'e2e/browser/']);
if (existsSync(desktopProgram)) {
  run('desktop sign-in tests (WebKitGTK)', 'xvfb-run', ['-a', '-s', '-screen 0 1280x1024x24', 'node', '--test', '--test-concurrency=1', 'e2e/desktop/'], {
    LANTARA_DESKTOP_PROGRAM: desktopProgram
  });
} else {
  console.log(`\n== desktop sign-in tests skipped: ${desktopProgram} is not built`);
}
