// The fake portal's drive: root folders per OPD, sub-folders and files, with the access rules of
// the portal (an administrator reads every OPD's folders, an OPD user only the own OPD's tree;
// roots are never renamed or deleted), knobs for refusals, and a demo tree.
//
// Files live in the portal's shared file map (context.files) so that uploads land in the same
// drive. Area object (portal.areas.drive):
//   folders                    Map id → folder record (with opd_id)
//   addFolder({name, parent_id, opd_id?, id?}) / addFile({folder_id, name, content?, status?, id?, size?, generated?})
//                              generated: a size in bytes; the content is made as it is sent, never stored
//   rootOf(opdId)              the OPD's root folder record or undefined
//   removeRoot(opdId)          drops an OPD's root with its whole tree (an OPD "without a root")
//   refuse({method?, path, status, error?, times?})   path: exact text or RegExp; times: default 1
//   clear()                    no folders, no files;  reset(): the demo tree again (or empty without demo)
//   reshapeListing             null, or (answer, folder) → the answer GET /api/v1/folders/{id} sends
//                              instead (odd but valid listings: members left out, files without id)
import { createHash } from 'node:crypto';
import { demoPicture } from './png.mjs';

export const DEMO_OPDS = Object.freeze([
  { id: 'opd-tevalo', nama: 'Dinas Tevalo', owner: 'opd.tevalo' },
  { id: 'opd-pendidikan', nama: 'Dinas Pendidikan', owner: 'opd.pendidikan' },
  { id: 'opd-bkd', nama: 'Badan Keuangan Daerah', owner: 'bkd.operator' },
  { id: 'opd-dinkes', nama: 'Dinas Kesehatan', owner: 'dinkes.operator' }
]);

const KB = 1024;
const MB = 1024 * KB;

// [name, children] for folders, [name, size] for files (a size of 0: a picture drawn at start-up).
const DEMO_TREES = {
  'opd-tevalo': [
    ['Laporan Keuangan', [
      ['2024', [['Laporan Realisasi Anggaran Triwulan I.xlsx', 184 * KB], ['LRA Semester I 2024.pdf', 1.4 * MB], ['Neraca Per 31 Desember 2024.pdf', 862 * KB]]],
      ['2025', [['Rencana Anggaran Kas 2025.xlsx', 96 * KB]]],
      ['Catatan Atas Laporan Keuangan.docx', 312 * KB]
    ]],
    ['Surat Masuk', [['Undangan Rapat Koordinasi Bupati.pdf', 420 * KB], ['Nota Dinas 045-2025.docx', 58 * KB], ['Surat Edaran Sekda.pdf', 233 * KB]]],
    ['Dokumentasi Kegiatan', [
      ['Rapat Koordinasi 2025.png', 0], ['Kunjungan Lapangan Kecamatan Sumberjo.png', 0], ['Peresmian Gedung Pelayanan.png', 0],
      ['Musrenbang Desa Karanganyar.png', 0], ['Video Sosialisasi.mp4', 24.6 * MB]
    ]],
    ['Arsip', []],
    ['Rencana Kerja 2025.docx', 274 * KB],
    ['Paparan Kinerja Triwulan III.pptx', 3.2 * MB],
    ['Data Pegawai.xlsx', 141 * KB],
    ['Standar Pelayanan Publik.pdf', 2.1 * MB],
    ['Foto Kantor Dinas.png', 0],
    ['Catatan Rapat.txt', 3 * KB],
    ['Arsip Lama 2019.zip', 48.3 * MB]
  ],
  'opd-pendidikan': [
    ['Data Sekolah', [['Daftar SD Negeri 2025.xlsx', 212 * KB], ['Rekap Siswa Baru.xlsx', 88 * KB]]],
    ['Kurikulum', [['Panduan Kurikulum Merdeka.pdf', 5.8 * MB]]],
    ['Daftar Guru 2025.xlsx', 164 * KB],
    ['Kalender Akademik 2025-2026.pdf', 640 * KB],
    ['Foto Wisuda TK Pembina.png', 0]
  ],
  'opd-bkd': [
    ['APBD 2025', [['Perda APBD 2025.pdf', 7.4 * MB], ['Lampiran Penjabaran.xlsx', 1.1 * MB]]],
    ['Pajak Daerah', [['Target PAD 2025.xlsx', 76 * KB]]],
    ['Pedoman Penatausahaan.docx', 530 * KB]
  ],
  'opd-dinkes': [
    ['Puskesmas', [['Data Kunjungan Januari.xlsx', 120 * KB]]],
    ['Program Imunisasi.pptx', 2.7 * MB]
  ]
};

const DEMO_TIME = Date.parse('2025-03-03T08:15:00Z');

export function makeDriveArea(context) {
  const { send, parseJson, files } = context;
  /** @type {Map<string, any>} */
  const folders = new Map();
  const knobs = [];
  let sequence = 0;
  let clock = DEMO_TIME;

  const stamp = () => new Date((clock += 3_600_000 + 17_000)).toISOString();
  const nextId = (prefix) => `${prefix}-${(sequence += 1).toString(36).padStart(4, '0')}`;

  function opdOf(opdId) {
    return DEMO_OPDS.find((o) => o.id === opdId);
  }

  function rootOf(opdId) {
    return [...folders.values()].find((f) => f.parent_id === null && f.opd_id === opdId);
  }

  function addFolder({ name, parent_id = null, opd_id, id, owner_user_id }) {
    const parent = parent_id ? folders.get(parent_id) : null;
    const opd = opd_id ?? parent?.opd_id;
    const info = opdOf(opd);
    const time = stamp();
    const record = {
      id: id ?? nextId('fld'),
      name,
      parent_id,
      opd_id: opd,
      owner_user_id: owner_user_id ?? `u-${opd}`,
      opd_nama: info?.nama ?? opd,
      owner_username: info?.owner ?? '',
      created_at: time,
      updated_at: time
    };
    folders.set(record.id, record);
    return record;
  }

  function addFile({ folder_id, name, content, status = 'ready', id, size, generated }) {
    if (generated !== undefined) return addGenerated({ folder_id, name, id, size: generated });
    const bytes = content === undefined ? Buffer.from(`Berkas contoh: ${name}\n`, 'utf8') : Buffer.from(content);
    const time = stamp();
    const file_id = id ?? nextId('berkas');
    const record = {
      file_id,
      logical_name: name,
      client_path: name,
      folder_id,
      content: bytes,
      sha256: createHash('sha256').update(bytes).digest('hex'),
      size_bytes: size ?? bytes.length,
      status,
      created_at: time,
      updated_at: time
    };
    files.set(file_id, record);
    return record;
  }

  // A file too large to keep: its content is a repeated pattern written as the client reads it.
  function addGenerated({ folder_id, name, id, size }) {
    const time = stamp();
    const file_id = id ?? nextId('berkas');
    // Nothing checks a generated file's hash; it only has to look like one.
    const record = { file_id, logical_name: name, client_path: name, folder_id, content: null, generated: size, sha256: 'f'.repeat(64), size_bytes: size, status: 'ready', created_at: time, updated_at: time };
    files.set(file_id, record);
    return record;
  }

  async function sendGenerated(res, size) {
    const block = Buffer.alloc(1 << 20, 0x5a);
    res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': String(size), 'Cache-Control': 'no-cache' });
    for (let left = size; left > 0 && !res.destroyed; ) {
      const part = left >= block.length ? block : block.subarray(0, left);
      left -= part.length;
      if (!res.write(part)) await new Promise((done) => { res.once('drain', done); res.once('close', done); });
    }
    res.end();
  }

  function plant(parentId, entries) {
    for (const [name, value] of entries) {
      if (Array.isArray(value)) plant(addFolder({ name, parent_id: parentId }).id, value);
      else if (value === 0) addFile({ folder_id: parentId, name, content: demoPicture(name) });
      else addFile({ folder_id: parentId, name, size: Math.round(value) });
    }
  }

  function clear() {
    folders.clear();
    for (const [id, record] of files) if (record.folder_id) files.delete(id);
    knobs.length = 0;
    area.reshapeListing = null;
  }

  function reset() {
    clear();
    sequence = 0;
    clock = DEMO_TIME;
    if (!context.demo) return;
    for (const opd of DEMO_OPDS) {
      const root = addFolder({ name: `Berkas ${opd.nama}`, opd_id: opd.id, id: `root-${opd.id.slice(4)}` });
      plant(root.id, DEMO_TREES[opd.id] ?? []);
    }
  }

  function subtree(id) {
    const ids = [id];
    for (let i = 0; i < ids.length; i += 1) {
      for (const f of folders.values()) if (f.parent_id === ids[i]) ids.push(f.id);
    }
    return ids;
  }

  function removeFolderTree(id) {
    const ids = new Set(subtree(id));
    for (const [fileId, record] of files) if (ids.has(record.folder_id)) files.delete(fileId);
    for (const folderId of ids) folders.delete(folderId);
  }

  function removeRoot(opdId) {
    const root = rootOf(opdId);
    if (root) removeFolderTree(root.id);
  }

  function refuse({ method, path, status, error = 'ditolak', times = 1 }) {
    knobs.push({ method, path, status, error, times });
  }

  function rootIdOf(folder) {
    let at = folder;
    while (at && at.parent_id) at = folders.get(at.parent_id);
    return at;
  }

  function canRead(user, folder) {
    if (!folder) return false;
    if (user.profile.role === 'admin') return true;
    return rootIdOf(folder)?.opd_id === user.profile.opd_id;
  }

  function folderSize(id) {
    const ids = new Set(subtree(id));
    let total = 0;
    for (const record of files.values()) if (ids.has(record.folder_id)) total += fileSize(record);
    return total;
  }

  function fileSize(record) {
    return record.size_bytes ?? record.content?.length ?? 0;
  }

  function folderView(folder) {
    const { opd_id, ...shown } = folder;
    void opd_id;
    return { ...shown, size_bytes: folderSize(folder.id), used_bytes: folderSize(folder.id) };
  }

  function fileView(record, id) {
    // Uploaded files come without the drive's own fields; give them sensible ones once.
    if (!record.created_at) record.created_at = record.updated_at = new Date().toISOString();
    return {
      file_id: id,
      logical_name: record.logical_name,
      size_bytes: fileSize(record),
      content_sha256: record.sha256 ?? '',
      status: record.status ?? (record.content ? 'ready' : 'pending'),
      created_at: record.created_at,
      updated_at: record.updated_at
    };
  }

  function listing(folder) {
    const path = [];
    for (let at = folder; at; at = at.parent_id ? folders.get(at.parent_id) : null) path.unshift(folderView(at));
    const subs = [...folders.values()].filter((f) => f.parent_id === folder.id).map(folderView);
    const own = [...files.entries()].filter(([, r]) => r.folder_id === folder.id).map(([id, r]) => fileView(r, id));
    const byName = (a, b) => String(a.name ?? a.logical_name).localeCompare(String(b.name ?? b.logical_name), 'id', { numeric: true });
    return { folder: folderView(folder), folders: subs.sort(byName), files: own.sort(byName), path };
  }

  function knob(method, path) {
    const at = knobs.findIndex(
      (k) => (!k.method || k.method === method) && (typeof k.path === 'string' ? k.path === path : k.path.test(path))
    );
    if (at < 0) return null;
    const hit = knobs[at];
    hit.times -= 1;
    if (hit.times <= 0) knobs.splice(at, 1);
    return hit;
  }

  const segment = (text) => {
    try {
      return decodeURIComponent(text);
    } catch {
      return text;
    }
  };

  function handle(req, res, path, { body, user }) {
    const method = req.method;
    const isDrive = path.startsWith('/api/v1/folders') || /^\/api\/v1\/sync\/files\/[^/]+(\/content)?$/.test(path);
    if (!isDrive) return false;
    const refused = knob(method, path);
    if (refused) return send(res, refused.status, { error: refused.error });
    const admin = user.profile.role === 'admin';

    if (path === '/api/v1/folders/roots' && method === 'GET') {
      const roots = [...folders.values()].filter((f) => f.parent_id === null);
      const items = admin ? roots : roots.filter((f) => f.opd_id === user.profile.opd_id);
      return send(res, 200, { items: items.map(folderView) });
    }
    if (path === '/api/v1/folders/ensure-root' && method === 'POST') {
      if (admin || !user.profile.opd_id) return send(res, 400, { error: 'pengguna tanpa OPD' });
      const root = rootOf(user.profile.opd_id) ?? addFolder({ name: `Berkas ${user.profile.opd?.nama ?? user.profile.opd_id}`, opd_id: user.profile.opd_id, owner_user_id: user.profile.id });
      return send(res, 200, folderView(root));
    }
    if (path === '/api/v1/folders' && method === 'POST') {
      const request = parseJson(body) ?? {};
      const parent = folders.get(String(request.parent_id ?? ''));
      const name = String(request.name ?? '').trim();
      if (!parent) return send(res, 404, { error: 'folder induk tidak ditemukan' });
      if (!canRead(user, parent)) return send(res, 403, { error: 'akses ditolak' });
      if (!name) return send(res, 400, { error: 'nama wajib' });
      if ([...folders.values()].some((f) => f.parent_id === parent.id && f.name === name)) return send(res, 409, { error: 'nama folder sudah dipakai' });
      return send(res, 201, folderView(addFolder({ name, parent_id: parent.id, owner_user_id: user.profile.id })));
    }
    const folderMatch = /^\/api\/v1\/folders\/([^/]+)$/.exec(path);
    if (folderMatch) {
      const folder = folders.get(segment(folderMatch[1]));
      if (!folder) return send(res, 404, { error: 'folder tidak ditemukan' });
      if (!canRead(user, folder)) return send(res, 403, { error: 'akses ditolak' });
      if (method === 'GET') return send(res, 200, area.reshapeListing ? area.reshapeListing(listing(folder), folder) : listing(folder));
      if (method === 'PATCH') {
        if (folder.parent_id === null) return send(res, 403, { error: 'folder akar tidak bisa diubah' });
        const name = String((parseJson(body) ?? {}).name ?? '').trim();
        if (!name) return send(res, 400, { error: 'nama wajib' });
        if ([...folders.values()].some((f) => f.parent_id === folder.parent_id && f.id !== folder.id && f.name === name)) return send(res, 409, { error: 'nama folder sudah dipakai' });
        Object.assign(folder, { name, updated_at: new Date().toISOString() });
        return send(res, 200, folderView(folder));
      }
      if (method === 'DELETE') {
        if (folder.parent_id === null) return send(res, 403, { error: 'folder akar tidak bisa dihapus' });
        removeFolderTree(folder.id);
        return send(res, 200, { ok: true });
      }
      return send(res, 405, { error: 'metode tidak didukung' });
    }
    const fileMatch = /^\/api\/v1\/sync\/files\/([^/]+)(\/content)?$/.exec(path);
    const fileId = segment(fileMatch[1]);
    const record = files.get(fileId);
    // Content uploads (PUT) stay with the portal's upload routes.
    if (fileMatch[2] && method !== 'GET') return false;
    if (!record) return send(res, 404, { error: 'berkas tidak ditemukan' });
    const folder = record.folder_id ? folders.get(record.folder_id) : null;
    // Files uploaded without a known folder are readable by their uploader's session alike.
    if (folder && !canRead(user, folder)) return send(res, 403, { error: 'akses ditolak' });
    if (fileMatch[2]) {
      if (record.generated !== undefined) return void sendGenerated(res, record.generated);
      if (!record.content) return send(res, 404, { error: 'konten belum ada' });
      return send(res, 200, record.content, 'application/octet-stream');
    }
    if (method === 'PATCH') {
      const name = String((parseJson(body) ?? {}).logical_name ?? '').trim();
      if (!name) return send(res, 400, { error: 'nama wajib' });
      Object.assign(record, { logical_name: name, updated_at: new Date().toISOString() });
      return send(res, 200, fileView(record, fileId));
    }
    if (method === 'DELETE') {
      files.delete(fileId);
      return send(res, 200, { ok: true });
    }
    return send(res, 405, { error: 'metode tidak didukung' });
  }

  const area = { name: 'drive', handle, reset, clear, folders, addFolder, addFile, rootOf, removeRoot, refuse, reshapeListing: null };
  reset();
  return area;
}
