// A large portal answer read by the page in the real desktop program: the program's own peak
// memory (VmHWM of its process, not of WebKit's web process) must not grow with the answer.
import assert from 'node:assert/strict';
import { readFileSync, readdirSync, readlinkSync, writeFileSync } from 'node:fs';
import { after, before, describe, it } from 'node:test';
import { program, skip, startSignedIn } from './rig.mjs';
import { eventually } from './webdriver.mjs';

const MiB = 1024 * 1024;
const SIZE = 1024 * MiB;
const BOUND = 256 * MiB;

let signedIn;
let rig;
let session;

function childrenOf(pid) {
  const found = [];
  for (const task of readdirSync(`/proc/${pid}/task`)) {
    try {
      found.push(...readFileSync(`/proc/${pid}/task/${task}/children`, 'utf8').split(' ').filter(Boolean).map(Number));
    } catch {
      // the thread ended meanwhile
    }
  }
  return found;
}

/** The program's process among the driver's descendants. */
function programPid(driverPid) {
  const queue = [driverPid];
  while (queue.length) {
    const pid = queue.shift();
    try {
      if (readlinkSync(`/proc/${pid}/exe`) === program) return pid;
    } catch {
      // gone, or not ours to read
    }
    queue.push(...childrenOf(pid));
  }
  return undefined;
}

function statusKiB(pid, field) {
  const line = readFileSync(`/proc/${pid}/status`, 'utf8').split('\n').find((l) => l.startsWith(`${field}:`));
  return Number(line.split(/\s+/)[1]);
}

describe('a large answer in the desktop program', { skip }, () => {
  before(async () => {
    signedIn = await startSignedIn('lantara-desktop-large-');
    ({ rig, session } = signedIn);
    await eventually(() => session.find('[data-drive-item]'), 'the drive listing', 20000);
  });

  after(() => signedIn?.stop());

  it("keeps the program's peak memory bounded while the page reads a 1 GiB answer with a stream reader", async () => {
    const root = rig.portal.areas.drive.rootOf('opd-tevalo');
    const big = rig.portal.areas.drive.addFile({ folder_id: root.id, name: 'Arsip Besar.bin', generated: SIZE });
    const pid = programPid(rig.driver.pid);
    assert.ok(pid, 'the program runs under the driver');
    writeFileSync(`/proc/${pid}/clear_refs`, '5');
    const before = statusKiB(pid, 'VmHWM');
    await session.run(
      `window.__big = { read: 0, done: false, error: '' };
       (async () => {
         const token = sessionStorage.getItem('ld_access') || localStorage.getItem('ld_access');
         const response = await fetch('/api/v1/sync/files/' + arguments[0] + '/content',
           { headers: { Authorization: 'Bearer ' + token, 'X-Lantara-Page': '1' } });
         const reader = response.body.getReader();
         for (;;) {
           const { done, value } = await reader.read();
           if (done) break;
           window.__big.read += value.byteLength;
         }
         window.__big.done = true;
       })().catch((e) => { window.__big.error = String(e); window.__big.done = true; });`,
      [big.file_id]
    );
    const outcome = await eventually(async () => {
      const state = await session.run('return window.__big;');
      return state.done ? state : null;
    }, 'the page to read the answer', 120000);
    const grownMiB = (statusKiB(pid, 'VmHWM') - before) / 1024;
    console.log(`program VmHWM before ${(before / 1024).toFixed(0)} MiB, grown by ${grownMiB.toFixed(0)} MiB while the page read ${outcome.read / MiB} MiB`);
    assert.equal(outcome.error, '');
    assert.equal(outcome.read, SIZE);
    assert.ok(grownMiB * MiB <= BOUND, `the program's peak memory grew by ${grownMiB.toFixed(0)} MiB`);
  });
});
