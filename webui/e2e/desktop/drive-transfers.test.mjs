// Files into and out of the drive in the real desktop program (WebKitGTK under Xvfb): PDF and picture previews through
// the web view's own viewers, files taken through the drop catcher, and "Pilih folder" opening the
// program's native dialog (a cancelled one is silent).
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, it } from 'node:test';
import { program, skip, startSignedIn } from './rig.mjs';
import { eventually } from './webdriver.mjs';

const keys = resolve(program, '..', 'tests', 'lantara_ui_keys');
const ARTIFACTS = resolve(fileURLToPath(new URL('../../../build/test-artifacts', import.meta.url)));

let rig;
let session;
let signedIn;

const drive = () => rig.portal.areas.drive;
const root = () => drive().rootOf('opd-tevalo');
const fileNamed = (name) => [...rig.portal.files.entries()].find(([, f]) => f.logical_name === name);
const toastText = () => session.run('return document.querySelector("[data-testid=corner-toast]")?.innerText ?? "";');

async function shot(name) {
  mkdirSync(ARTIFACTS, { recursive: true });
  writeFileSync(join(ARTIFACTS, name), await session.screenshot());
}

// Run without blocking: the fake portal answers the program from this same process meanwhile.
const run = promisify(execFile);
async function windowKeys(...args) {
  await run(keys, args, { timeout: 30000 });
}

describe('drive transfers in the desktop program', { skip }, () => {
  before(async () => {
    // The program's data home is a folder inside the test's own, which also holds the files to drop.
    signedIn = await startSignedIn('lantara-desktop-drive-', { dataHome: (home) => join(home, 'data') });
    ({ rig, session } = signedIn);
    await eventually(() => session.find('[data-drive-item]'), 'the drive listing', 20000);
  });

  after(() => signedIn?.stop());

  it('previews a PDF in the built-in viewer and a picture', async () => {
    const [pdfId, pdf] = fileNamed('Standar Pelayanan Publik.pdf');
    await session.go(`lantara://localhost/grid?folder=${pdf.folder_id}&file=${pdfId}`);
    await eventually(() => session.find('iframe[title="PDF"]'), 'the PDF frame', 15000);
    // The viewer draws on its own time; its load event is not waited for.
    await new Promise((done) => setTimeout(done, 3000));
    await shot('desktop-preview-pdf.png');
    const [imageId, image] = fileNamed('Foto Kantor Dinas.png');
    await session.go(`lantara://localhost/grid?folder=${image.folder_id}&file=${imageId}`);
    await eventually(
      () => session.run('const img = document.querySelector(".file-preview img"); return !!img && img.complete && img.naturalWidth > 0;'),
      'the picture',
      15000
    );
    await shot('desktop-preview-image.png');
  });

  it('uploads files taken by the drop catcher laid over the drive', async () => {
    await session.go(`lantara://localhost/grid?folder=${root().id}`);
    await eventually(() => session.find('[data-drive-item]'), 'the listing', 15000);
    const dir = join(rig.home, 'drop');
    mkdirSync(dir, { recursive: true });
    writeFileSync(join(dir, 'Notulen Rapat.txt'), 'Notulen rapat koordinasi.\n');
    // What a drag over the section does first: the catcher input comes up over it.
    await session.run(`
      const section = document.querySelector('section[aria-label="Berkas"]');
      const event = new Event('dragover', { bubbles: true, cancelable: true });
      Object.defineProperty(event, 'dataTransfer', { value: { types: [], dropEffect: 'none' } });
      section.dispatchEvent(event);`);
    const catcher = await eventually(() => session.find('[data-testid="drop-catcher"]'), 'the drop catcher');
    await session.type(catcher, join(dir, 'Notulen Rapat.txt'));
    const uploaded = await eventually(() => fileNamed('Notulen Rapat.txt')?.[1]?.content, 'the upload', 15000);
    assert.equal(String(uploaded), 'Notulen rapat koordinasi.\n');
    assert.deepEqual(rig.portal.areas.uploads.binds.map((b) => [b.kind, b.local_path]), [['file', 'Notulen Rapat.txt']]);
    assert.equal(fileNamed('Notulen Rapat.txt')[1].folder_id, root().id);
  });

  it('opens the native folder dialog for "Pilih folder", and a cancelled dialog says nothing and reloads nothing', async () => {
    await session.go(`lantara://localhost/grid?folder=${root().id}`);
    await eventually(() => session.find('[data-drive-item]'), 'the listing', 15000);
    const loadsBefore = rig.portal.requests('GET', `/api/v1/folders/${root().id}`).length;
    await session.click(await session.find('[data-testid="bind-folder"]'));
    const title = 'Pilih folder lokal untuk sinkron';
    await windowKeys('wait', title);
    await shot('desktop-bind-dialog.png');
    await windowKeys('close', title);
    await eventually(() => session.run('return !document.querySelector("[data-testid=bind-folder]").disabled;'), 'the pick to end', 15000);
    await new Promise((done) => setTimeout(done, 500));
    assert.equal(await toastText(), '');
    assert.equal(rig.portal.requests('GET', `/api/v1/folders/${root().id}`).length, loadsBefore);
  });
});
