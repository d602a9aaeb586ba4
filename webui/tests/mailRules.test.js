import { describe, expect, it } from 'vitest';
import { attachmentFileName, sniffExtension } from '$lib/mail/attachmentName.js';
import {
  detailAddressee,
  driveAttachmentKey,
  filterOpds,
  formatMailTime,
  localAttachmentKey,
  mailSendRequest,
  rowAddressee,
  sendTargets,
  toggleChosen,
  withDriveFile,
  withLocalFiles
} from '$lib/mail/mailRules.js';
import { emptyLedger, failedNotice, ledgerFor, mailFingerprint, sentNotice } from '$lib/mail/sendLedger.js';
import { NO_ROOT_MESSAGE, sendMailOnce } from '$lib/mail/sendMail.js';

const file = (name, size, lastModified = 1700000000000) => new File([new Uint8Array(size)], name, { lastModified });
const OPDS = [
  { id: 'o1', nama: 'Dinas Pendidikan' },
  { id: '', nama: 'Tanpa id' },
  { id: 'o2', nama: 'Badan Keuangan Daerah' },
  { id: 'o3', nama: 'Dinas Kesehatan' }
];

describe('send request and targets', () => {
  it('keeps the key order, trims the subject only, and repeats it as the letter', () => {
    const request = mailSendRequest('  Undangan Rapat \n', '  Isi\n\n', 'o1', ['f1', 'f2']);
    expect(JSON.stringify(request)).toBe(
      '{"subject":"Undangan Rapat","body":"  Isi\\n\\n","to_opd_id":"o1","attachment_file_ids":["f1","f2"],' +
        '"attach_letter":true,"letter_title":"Undangan Rapat","letter_content":"  Isi\\n\\n"}'
    );
  });

  it.each([
    ['all', { oneId: 'o2', multiIds: ['o3'] }, ['o1', 'o2', 'o3']],
    ['multi', { oneId: 'o2', multiIds: ['o3', 'o1'] }, ['o3', 'o1']],
    ['one', { oneId: 'o2', multiIds: ['o3'] }, ['o2']],
    ['one', { oneId: '', multiIds: ['o3'] }, []],
    ['multi', { oneId: 'o2', multiIds: [] }, []]
  ])('scope %s with %j sends to %j', (scope, choice, targets) => {
    expect(sendTargets(/** @type {any} */ (scope), { ...choice, opds: OPDS })).toEqual(targets);
  });

  it('searches OPD names case-blind on the trimmed text and toggles choices in order', () => {
    expect(filterOpds(OPDS, '  DINAS ').map((o) => o.id)).toEqual(['o1', 'o3']);
    expect(filterOpds(OPDS, '')).toHaveLength(4);
    expect(filterOpds(OPDS, 'xyz')).toEqual([]);
    expect(toggleChosen(toggleChosen(toggleChosen([], 'o3'), 'o1'), 'o3')).toEqual(['o1']);
  });
});

describe('attachments', () => {
  it('builds keys from the file and the drive id', () => {
    expect(localAttachmentKey(file('surat.pdf', 3, 99), 'ab12z')).toBe('local-surat.pdf-3-99-ab12z');
    expect(localAttachmentKey(file('a', 1))).toMatch(/^local-a-1-1700000000000-[0-9a-z]{5}$/);
    expect(driveAttachmentKey('f-9')).toBe('drive-f-9');
  });

  it('skips a local file of the same name and size, even a different one', () => {
    const one = withLocalFiles([], [file('data.xlsx', 10), file('foto.png', 5)]);
    const again = withLocalFiles(one, [file('data.xlsx', 10, 5), file('data.xlsx', 11)]);
    expect(again.map((item) => [item.name, item.source])).toEqual([
      ['data.xlsx', 'local'],
      ['foto.png', 'local'],
      ['data.xlsx', 'local']
    ]);
    expect(new Set(again.map((item) => item.key)).size).toBe(3);
  });

  it('adds a drive file once, names a nameless one, ignores one without id', () => {
    const first = withDriveFile([], { file_id: 'f1', logical_name: 'RKA.xlsx' });
    expect(first).toMatchObject({ added: true, close: true });
    expect(withDriveFile(first.items, { file_id: 'f1' })).toMatchObject({ added: false, close: true, items: first.items });
    expect(withDriveFile([], { file_id: '' })).toMatchObject({ added: false, close: false });
    expect(withDriveFile([], { file_id: 'f2' }).items[0]).toEqual({ key: 'drive-f2', name: 'Berkas Drive', source: 'drive', fileId: 'f2' });
  });

  const bytes = (text) => new TextEncoder().encode(text);
  it.each([
    [{ logicalName: 'Jadwal Rapat.pdf', type: 'application/octet-stream' }, 'Jadwal Rapat.pdf'],
    [{ logicalName: '../etc/passwd', type: 'application/pdf' }, 'lampiran-surat-1.pdf'],
    [{ type: 'application/pdf; charset=binary' }, 'lampiran-surat-1.pdf'],
    [{ type: 'image/jpeg' }, 'lampiran-surat-1.jpg'],
    [{ type: 'application/octet-stream', head: bytes('%PDF-1.7') }, 'lampiran-surat-1.pdf'],
    [{ type: '', head: bytes('PK\u0003\u0004....[Content_Types].xml word/document.xml') }, 'lampiran-surat-1.docx'],
    [{ type: '', head: bytes('PK\u0003\u0004....xl/workbook.xml') }, 'lampiran-surat-1.xlsx'],
    [{ type: '', head: new Uint8Array([0x89, 0x50, 0x4e, 0x47, 1]) }, 'lampiran-surat-1.png'],
    [{ type: '', head: bytes('just text') }, 'lampiran-surat-1.bin']
  ])('saves %j as %s', (known, name) => {
    expect(attachmentFileName(1, known)).toBe(name);
  });

  it('numbers the name by the attachment place', () => {
    expect(attachmentFileName(3, { type: 'text/plain' })).toBe('lampiran-surat-3.txt');
    expect(sniffExtension(new Uint8Array([]))).toBe('');
  });
});

describe('lines and time', () => {
  it.each([
    [{ to_opd_nama: 'Dinas Kesehatan', to_admin: true }, 'Dinas Kesehatan', 'Dinas Kesehatan'],
    [{ to_opd_nama: '', to_admin: true }, 'Admin', 'Administrator'],
    [{ to_opd_nama: '', to_admin: false }, '', '-']
  ])('addressee of %j', (mail, row, detail) => {
    expect(rowAddressee(mail)).toBe(row);
    expect(detailAddressee(mail)).toBe(detail);
  });

  it('formats in Indonesian, shows nothing for none and the raw text when it cannot', () => {
    expect(formatMailTime('2026-12-22T02:15:00Z')).toMatch(/Desember 2026/);
    expect(formatMailTime('')).toBe('');
    expect(formatMailTime('kemarin sore')).toBe('kemarin sore');
  });
});

/** A scripted portal: answers by path, records every request. */
function fakePortal({ roots = [{ id: 'root-1', name: 'Drive Saya' }], failSendTo = new Set(), failUploads = 0 } = {}) {
  const log = [];
  let uploads = 0;
  return {
    log,
    failSendTo,
    async roots() {
      log.push(['GET', '/api/v1/folders/roots']);
      return roots;
    },
    async request(path, init = {}) {
      const body = init.body ? JSON.parse(String(init.body)) : undefined;
      log.push([init.method ?? 'GET', path, body]);
      if (path === '/api/v1/mail' && failSendTo.has(body.to_opd_id)) throw new Error(`pengiriman ke ${body.to_opd_id} gagal`);
      return {};
    },
    async upload(given, folderId, rel) {
      uploads += 1;
      log.push(['UPLOAD', given.name, folderId, rel]);
      if (uploads <= failUploads) throw new Error('unggah gagal');
      return { file_id: `up-${uploads}` };
    }
  };
}

describe('sending and retrying', () => {
  const local1 = { key: 'local-a', name: 'a.pdf', source: 'local', file: file('a.pdf', 3) };
  const local2 = { key: 'local-b', name: 'b.docx', source: 'local', file: file('b.docx', 4) };
  const drive = { key: 'drive-d1', name: 'RKA.xlsx', source: 'drive', fileId: 'd1' };
  const items = /** @type {any[]} */ ([local1, drive, local2]);

  it('fetches the roots once, uploads in turn, sends the ids in list order to every target', async () => {
    const portal = fakePortal();
    const result = await sendMailOnce({ subject: 'S', body: 'B', targets: ['o1', 'o2'], items, ledger: emptyLedger() }, portal);
    expect(result.error).toBeNull();
    expect(portal.log.filter(([m]) => m === 'GET')).toHaveLength(1);
    expect(portal.log.filter(([m]) => m === 'UPLOAD')).toEqual([
      ['UPLOAD', 'a.pdf', 'root-1', 'a.pdf'],
      ['UPLOAD', 'b.docx', 'root-1', 'b.docx']
    ]);
    const posts = portal.log.filter(([m]) => m === 'POST');
    expect(posts.map(([, , body]) => [body.to_opd_id, body.attachment_file_ids])).toEqual([
      ['o1', ['up-1', 'd1', 'up-2']],
      ['o2', ['up-1', 'd1', 'up-2']]
    ]);
  });

  it('after one of three targets failed, a retry sends only to that one and uploads nothing again', async () => {
    const portal = fakePortal({ failSendTo: new Set(['o2']) });
    const targets = ['o1', 'o2', 'o3'];
    const fingerprint = mailFingerprint('S', 'B', items);
    const first = await sendMailOnce({ subject: 'S', body: 'B', targets, items, ledger: ledgerFor(null, fingerprint) }, portal);
    expect(first.error).toBeInstanceOf(Error);
    expect(first.ledger.sent).toEqual(['o1']);
    expect(failedNotice('pengiriman ke o2 gagal', first.ledger, targets)).toBe('pengiriman ke o2 gagal (sudah terkirim ke 1 dari 3 OPD)');
    // o3 was never tried: the send stops at the first failure.
    portal.failSendTo.clear();
    portal.log.length = 0;
    const second = await sendMailOnce({ subject: 'S', body: 'B', targets, items, ledger: ledgerFor(first.ledger, fingerprint) }, portal);
    expect(second.error).toBeNull();
    expect(portal.log.map(([m, p, b]) => [m, p, b?.to_opd_id])).toEqual([
      ['POST', '/api/v1/mail', 'o2'],
      ['POST', '/api/v1/mail', 'o3']
    ]);
    expect(second.ledger.sent).toEqual(['o1', 'o2', 'o3']);
    expect(sentNotice(targets)).toBe('Surat terkirim ke 3 OPD');
  });

  it('keeps an upload that succeeded before another one failed', async () => {
    const portal = fakePortal({ failUploads: 0 });
    let calls = 0;
    const flaky = { ...portal, upload: async (f, folder, rel) => (++calls === 2 ? Promise.reject(new Error('putus')) : portal.upload(f, folder, rel)) };
    const first = await sendMailOnce({ subject: 'S', body: '', targets: ['o1'], items, ledger: emptyLedger('x') }, flaky);
    expect(first.error).toBeInstanceOf(Error);
    expect(Object.keys(first.ledger.uploaded)).toEqual(['local-a']);
    const second = await sendMailOnce({ subject: 'S', body: '', targets: ['o1'], items, ledger: first.ledger }, flaky);
    expect(second.error).toBeNull();
    expect(portal.log.filter(([m]) => m === 'UPLOAD').map(([, name]) => name)).toEqual(['a.pdf', 'b.docx']);
    expect(portal.log.filter(([m]) => m === 'GET')).toHaveLength(1);
  });

  it('starts afresh for another mail, and sends nothing without a Drive root', async () => {
    const earlier = { ...emptyLedger(mailFingerprint('S', 'B', items)), sent: ['o1'] };
    expect(ledgerFor(earlier, mailFingerprint('S ', 'B', items))).toBe(earlier);
    expect(ledgerFor(earlier, mailFingerprint('S', 'B2', items)).sent).toEqual([]);
    expect(ledgerFor(earlier, mailFingerprint('S', 'B', [drive])).sent).toEqual([]);
    const portal = fakePortal({ roots: [] });
    const result = await sendMailOnce({ subject: 'S', body: 'B', targets: ['o1'], items, ledger: emptyLedger() }, portal);
    expect(/** @type {Error} */ (result.error).message).toBe(NO_ROOT_MESSAGE);
    expect(portal.log.filter(([m]) => m !== 'GET')).toEqual([]);
  });

  it('says one mail was sent for one target', () => {
    expect(sentNotice(['o1'])).toBe('Surat terkirim');
    expect(failedNotice('', emptyLedger(), ['o1'])).toBe('Gagal simpan');
  });
});
