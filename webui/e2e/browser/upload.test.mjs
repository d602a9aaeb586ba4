import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { after, before, describe, it } from 'node:test';
import { signIn, startRig } from './support.mjs';

let rig;
before(async () => {
  rig = await startRig();
});
after(async () => {
  await rig?.stop();
});

describe('uploadFile in Chromium', () => {
  it('creates the file, sends the bytes with their hash and reports progress up to 100', async () => {
    const { page, context } = await rig.newPage();
    await signIn(page, 'admin', 'admin123');
    await page.getByTestId('app-frame').waitFor();
    const result = await page.evaluate(async () => {
      const { uploadFile } = await import('/__src/lib/api/client.js');
      const bytes = new Uint8Array(6 * 1024 * 1024);
      for (let i = 0; i < bytes.length; i += 1) bytes[i] = (i * 31) & 0xff;
      const file = new File([bytes], 'laporan.bin');
      const progress = [];
      const answer = await uploadFile(file, 'folder-1', 'Arsip/2024/laporan.bin', (p) => progress.push(p));
      return { answer, progress };
    });
    const { answer, progress } = result;
    // Chromium reports the transfer as it goes: at least one step between the create and the end.
    assert.ok(progress.length > 4, `progress ${progress}`);
    assert.deepEqual(progress.slice(0, 3), [1, 5, 8]);
    assert.equal(progress.at(-1), 100);
    for (let i = 1; i < progress.length; i += 1) assert.ok(progress[i] >= progress[i - 1], `progress ${progress}`);
    assert.ok(progress.slice(3, -1).every((p) => p >= 8 && p <= 99), `progress ${progress}`);
    const stored = rig.portal.files.get(answer.file_id);
    assert.equal(stored.logical_name, 'laporan.bin');
    assert.equal(stored.client_path, 'Arsip/2024/laporan.bin');
    assert.equal(stored.folder_id, 'folder-1');
    assert.equal(stored.content.length, 6 * 1024 * 1024);
    assert.equal(stored.sha256, createHash('sha256').update(stored.content).digest('hex'));
    await context.close();
  });

  it('fails with the server error text when the content is refused', async () => {
    const { page, context } = await rig.newPage();
    await signIn(page, 'admin', 'admin123');
    await page.getByTestId('app-frame').waitFor();
    rig.portal.script({ method: 'PUT', path: '/api/v1/sync/files/file-2/content', status: 400, body: { error: 'checksum tidak cocok' } });
    const message = await page.evaluate(async () => {
      const { uploadFile } = await import('/__src/lib/api/client.js');
      try {
        await uploadFile(new File(['isi'], 'a.txt'));
        return 'resolved';
      } catch (error) {
        return error.message;
      }
    });
    assert.equal(message, 'checksum tidak cocok');
    await context.close();
  });
});
