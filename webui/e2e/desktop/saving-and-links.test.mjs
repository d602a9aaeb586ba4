// Saving a previewed PDF and opening outside addresses in the real desktop program: the built-in
// PDF viewer's own save button saves like the preview bar's "Unduh" (same name, same folder), and
// an outside address that no program on the computer can open is said so in the window.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { promisify } from 'node:util';
import { after, before, describe, it } from 'node:test';
import { program, signInDesktop, skip, startSignedIn } from './rig.mjs';
import { eventually } from './webdriver.mjs';

const keys = resolve(program, '..', 'tests', 'lantara_ui_keys');
const run = promisify(execFile);
const windowKeys = (...args) => run(keys, args, { timeout: 30000 });

let signedIn;
let rig;
let session;
const downloads = () => join(rig.home, 'Unduhan');
const fileNamed = (name) => [...rig.portal.files.entries()].find(([, f]) => f.logical_name === name);

function withoutWebHandlers() {
  const entries = [];
  for (const dir of ['/usr/share/applications', '/usr/local/share/applications']) {
    if (!existsSync(dir)) continue;
    for (const name of readdirSync(dir).filter((n) => n.endsWith('.desktop'))) {
      if (/^MimeType=.*x-scheme-handler\/https?;/m.test(readFileSync(join(dir, name), 'utf8'))) entries.push(name);
    }
  }
  const list = entries.map((name) => `${name};`).join('');
  return `[Removed Associations]\nx-scheme-handler/http=${list}\nx-scheme-handler/https=${list}\n`;
}

describe('saving and outside addresses in the desktop program', { skip }, () => {
  before(async () => {
    signedIn = await startSignedIn('lantara-desktop-saving-', {
      dataHome: (home) => join(home, 'data'),
      // A download folder of the test's own, and no program for web addresses: every desktop
      // entry that declares one loses it in the user's own associations.
      env: (home) => {
        mkdirSync(join(home, 'config'), { recursive: true });
        writeFileSync(join(home, 'config', 'user-dirs.dirs'), `XDG_DOWNLOAD_DIR="${join(home, 'Unduhan')}"\n`);
        writeFileSync(join(home, 'config', 'mimeapps.list'), withoutWebHandlers());
        return {};
      }
    });
    ({ rig, session } = signedIn);
    await eventually(() => session.find('[data-drive-item]'), 'the drive listing', 20000);
  });

  after(() => signedIn?.stop());

  it('saves a PDF from the built-in viewer\'s own button under the drive\'s name, beside what "Unduh" saved', async () => {
    const name = 'Standar Pelayanan Publik.pdf';
    const [pdfId, pdf] = fileNamed(name);
    await session.go(`lantara://localhost/grid?folder=${pdf.folder_id}&file=${pdfId}`);
    const frame = await eventually(() => session.find('iframe[title="PDF"]'), 'the PDF frame', 15000);
    await session.click(await session.find('button.tool[title="Unduh"]'));
    const saved = join(downloads(), name);
    await eventually(() => existsSync(saved) && readFileSync(saved).equals(pdf.content), 'the file saved by "Unduh"', 15000);

    await session.frame(frame);
    const viewer = await eventually(() => session.find('iframe'), 'the viewer inside the PDF frame', 15000);
    await session.frame(viewer);
    // The viewer's button saves only once its document has loaded: before, a click does nothing.
    await eventually(() => session.find('#viewer .page[data-loaded="true"]'), 'the first page drawn by the viewer', 15000);
    const save = await eventually(() => session.find('#download'), "the viewer's save button", 15000);
    await session.click(save);
    await session.frame();
    const second = join(downloads(), 'Standar Pelayanan Publik (1).pdf');
    await eventually(() => existsSync(second) && readFileSync(second).equals(pdf.content), "the file saved by the viewer's button", 15000).catch((error) => {
      throw new Error(`${error.message}; the download folder holds ${JSON.stringify(readdirSync(downloads()))}`);
    });
    assert.deepEqual(readdirSync(downloads()).sort(), ['Standar Pelayanan Publik (1).pdf', name]);
  });

  it('says in the window when no program can open an application\'s address', async () => {
    await session.go('lantara://localhost/apps');
    await eventually(() => session.find('[data-testid="apps-grid"]'), 'the catalogue', 15000);
    await session.run(`
      const card = [...document.querySelectorAll('[data-testid="apps-card"]')].find((c) => c.textContent.includes('Layanan Aspirasi Warga'));
      card.querySelector('[data-testid="apps-card-main"]').click();`);
    await eventually(() => session.find('[data-testid="apps-viewer"]'), 'the application viewer', 15000);
    await session.click(await session.find('button.tool[title="Unduh"]'));
    await windowKeys('wait', 'Alamat tidak dapat dibuka');
    await windowKeys('close', 'Alamat tidak dapat dibuka');
    await windowKeys('gone', 'Alamat tidak dapat dibuka');
    // The page stays as it was.
    assert.ok(await session.find('[data-testid="apps-viewer"]'));
  });

  it("says so for the dashboard's portal link too", async () => {
    await session.run('sessionStorage.clear(); localStorage.clear();');
    await signInDesktop(session, 'admin.kominfo', 'admin123');
    await session.go('lantara://localhost/');
    const link = await eventually(() => session.find('[data-testid="dashboard-portal-link"]'), 'the dashboard link', 15000);
    await session.click(link);
    await windowKeys('wait', 'Alamat tidak dapat dibuka');
    await windowKeys('close', 'Alamat tidak dapat dibuka');
    await windowKeys('gone', 'Alamat tidak dapat dibuka');
    assert.ok(await session.find('[data-testid="dashboard-portal-link"]'));
  });
});
