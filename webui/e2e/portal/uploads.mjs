// The fake portal's upload side: bind registrations, folder creation races, slow content reads,
// the content type of downloads, and real demo content for the drive's files, so that the demo
// drive previews pictures, PDFs and office files. Folders and files themselves belong to the drive
// area (context.areas.drive, context.files); this area only watches and bends their requests.
//
// Area object (portal.areas.uploads):
//   binds                 the registered binds [{kind, local_path, user}]
//   failBinds             n: the next n bind registrations answer 500
//   readPaceMs            ms of pause after each chunk of an uploaded body (slow-reading server)
//   contentType           null: the type by file extension; a text: every download typed so
//   folderConflicts       n: the next n folder creations make the folder but answer 409
//   duplicateSiblings     true: a folder creation always makes a new folder, same-named or not
//   folderDelayMs         ms before a folder creation answers (lets parallel creations overlap)
//   folderCreates         names of every folder creation request, in order
//   openUploads / maxOpenUploads   files created but without content yet, now and at most
import { createHash } from 'node:crypto';
import { demoContentFor } from '../fixtures/demoFiles.mjs';

const TYPES = {
  pdf: 'application/pdf',
  png: 'image/png',
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  txt: 'text/plain; charset=utf-8',
  md: 'text/markdown; charset=utf-8',
  csv: 'text/csv; charset=utf-8',
  docx: 'application/vnd.openxmlformats-officedocument.wordprocessingml.document',
  xlsx: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet',
  pptx: 'application/vnd.openxmlformats-officedocument.presentationml.presentation'
};

const extensionOf = (name) => {
  const dot = String(name).lastIndexOf('.');
  return dot < 0 ? '' : String(name).slice(dot + 1).toLowerCase();
};

export function makeUploadsArea(context) {
  const { send, parseJson, files } = context;
  const area = {
    name: 'uploads',
    binds: [],
    failBinds: 0,
    readPaceMs: 0,
    /** @type {string | null} */
    contentType: null,
    folderConflicts: 0,
    duplicateSiblings: false,
    folderDelayMs: 0,
    folderCreates: [],
    openUploads: 0,
    maxOpenUploads: 0,
    /** file name → generated content, for the drive's demo files */
    demoContent: new Map(),
    seeded: false,
    ready: Promise.resolve(),
    reset,
    handle,
    readPace
  };
  const open = new Set();

  function reset() {
    Object.assign(area, { failBinds: 0, readPaceMs: 0, contentType: null, folderConflicts: 0, duplicateSiblings: false, folderDelayMs: 0, openUploads: 0, maxOpenUploads: 0, seeded: false });
    area.binds.length = 0;
    area.folderCreates.length = 0;
    open.clear();
  }

  /** The pause after each chunk of a request body (the portal's core reads bodies before routing). */
  function readPace(method, path) {
    return method === 'PUT' && /^\/api\/v1\/sync\/files\/[^/]+\/content$/.test(path) ? area.readPaceMs : 0;
  }

  // After every area exists: the drive's demo files get content of their kind.
  area.ready = Promise.resolve().then(async () => {
    if (!context.demo) return;
    for (const record of files.values()) {
      const content = await demoContentFor(record.logical_name);
      if (content) area.demoContent.set(record.logical_name, content);
    }
  });

  function seed() {
    if (area.seeded) return;
    area.seeded = true;
    for (const record of files.values()) {
      const content = area.demoContent.get(record.logical_name);
      if (!content || !String(record.content ?? '').startsWith('Berkas contoh:')) continue;
      Object.assign(record, { content, sha256: createHash('sha256').update(content).digest('hex') });
    }
  }

  function opened(id) {
    open.add(id);
    area.openUploads = open.size;
    area.maxOpenUploads = Math.max(area.maxOpenUploads, open.size);
  }

  function closed(id) {
    open.delete(id);
    area.openUploads = open.size;
  }

  function createFolder(res, request, user) {
    const drive = context.areas.drive;
    const parent = drive?.folders.get(String(request.parent_id ?? ''));
    const name = String(request.name ?? '').trim();
    if (!drive || !parent || !name) return false;
    const sibling = [...drive.folders.values()].find((f) => f.parent_id === parent.id && f.name === name);
    const answer = () => {
      if (area.folderConflicts > 0) {
        area.folderConflicts -= 1;
        if (!sibling) drive.addFolder({ name, parent_id: parent.id, owner_user_id: user.profile.id });
        return send(res, 409, { error: 'nama folder sudah dipakai' });
      }
      if (area.duplicateSiblings || !sibling) {
        const made = drive.addFolder({ name, parent_id: parent.id, owner_user_id: user.profile.id });
        return send(res, 201, { ...made, size_bytes: 0, used_bytes: 0 });
      }
      return send(res, 409, { error: 'nama folder sudah dipakai' });
    };
    if (area.folderDelayMs > 0) setTimeout(answer, area.folderDelayMs);
    else answer();
    return true;
  }

  function handle(req, res, path, { body, user, query }) {
    seed();
    const method = req.method;
    if (method === 'POST' && path === '/api/v1/sync/binds') {
      if (area.failBinds > 0) {
        area.failBinds -= 1;
        return send(res, 500, { error: 'gagal mendaftarkan ikatan' });
      }
      const request = parseJson(body) ?? {};
      if (request.kind !== 'folder' && request.kind !== 'file') return send(res, 400, { error: 'kind tidak dikenal' });
      const bind = { id: `bind-${area.binds.length + 1}`, kind: request.kind, local_path: String(request.local_path ?? ''), user: user.username };
      area.binds.push(bind);
      return send(res, 201, { id: bind.id, kind: bind.kind, local_path: bind.local_path });
    }
    if (method === 'POST' && path === '/api/v1/folders') {
      const request = parseJson(body) ?? {};
      area.folderCreates.push(String(request.name ?? ''));
      if (area.folderConflicts > 0 || area.duplicateSiblings || area.folderDelayMs > 0) return createFolder(res, request, user);
      return false;
    }
    if (method === 'POST' && path === '/api/v1/sync/files') {
      // The core answers the creation; the new id is read from its answer. The desktop's sync
      // engine names no folder: the portal files its uploads in the uploader's OPD root.
      const unplaced = (parseJson(body) ?? {}).folder_id == null;
      const write = res.end.bind(res);
      res.end = (data, ...rest) => {
        const id = parseJson(String(data ?? ''))?.file_id;
        if (id) opened(id);
        const root = unplaced && user.profile.opd_id ? context.areas.drive?.rootOf(user.profile.opd_id) : null;
        const record = id ? files.get(id) : null;
        if (root && record) record.folder_id = root.id;
        return write(data, ...rest);
      };
      return false;
    }
    const put = /^\/api\/v1\/sync\/files\/([^/]+)\/content$/.exec(path);
    if (put && method === 'PUT') {
      const id = decodeURIComponent(put[1]);
      res.once('close', () => closed(id));
      return false;
    }
    const content = /^\/api\/v1\/sync\/files\/([^/]+)\/content$/.exec(path);
    if (content && method === 'GET') {
      const record = files.get(decodeURIComponent(content[1]));
      if (!record?.content) return false;
      const type = area.contentType ?? TYPES[extensionOf(record.logical_name)] ?? 'application/octet-stream';
      const headers = { 'Content-Type': type, 'Cache-Control': 'no-cache' };
      if (query.get('download') === '1') headers['Content-Disposition'] = `attachment; filename*=UTF-8''${encodeURIComponent(record.logical_name)}`;
      res.writeHead(200, headers);
      res.end(record.content);
      return true;
    }
    return false;
  }

  return area;
}
