// An in-memory stand-in for the portal's API, for browser and desktop tests and for trying the
// program locally. It serves the built web UI too: on 127.0.0.1:<port> as an ordinary web site,
// and on lantara.localhost:<port> as the desktop would (answering the desktop's local paths).
import { createHash } from 'node:crypto';
import { createServer } from 'node:http';
import { readFile, stat } from 'node:fs/promises';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { AREAS } from './portal/areas.mjs';

const HERE = fileURLToPath(new URL('.', import.meta.url));
export const DEFAULT_BUILD_DIR = resolve(HERE, '..', 'build');
const SOURCE_DIR = resolve(HERE, '..', 'src');

export const DEMO_ACCOUNTS = Object.freeze([
  {
    username: 'admin',
    password: 'admin123',
    profile: { id: 'u-admin', role: 'admin', username: 'admin', display_name: 'Administrator', name: 'Administrator', avatar_b64: '', opd_id: null, aktif: true, opd: null }
  },
  {
    username: 'opd.tevalo',
    password: 'opd123',
    profile: {
      id: 'u-opd', role: 'opd', username: 'opd.tevalo', display_name: 'Operator Dinas Tevalo', name: 'Operator Dinas Tevalo', avatar_b64: '', opd_id: 'opd-tevalo', aktif: true,
      opd: { nama: 'Dinas Tevalo', aktif: true, quota_bytes: 1073741824, used_bytes: 0, quota_unlimited: false }
    }
  },
  {
    username: 'opd.pendidikan',
    password: 'opd123',
    profile: {
      id: 'u-pendidikan', role: 'opd', username: 'opd.pendidikan', display_name: 'Operator Dinas Pendidikan', name: 'Operator Dinas Pendidikan', avatar_b64: '', opd_id: 'opd-pendidikan', aktif: true,
      opd: { nama: 'Dinas Pendidikan', aktif: true, quota_bytes: 2147483648, used_bytes: 0, quota_unlimited: false }
    }
  }
]);

const MIME = {
  '.js': 'application/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.html': 'text/html; charset=utf-8',
  '.json': 'application/json; charset=utf-8',
  '.png': 'image/png',
  '.svg': 'image/svg+xml'
};

function isDesktopHostHeader(host) {
  const name = String(host ?? '').split(':')[0].toLowerCase();
  return name === 'lantara.localhost' || name.endsWith('.lantara.localhost');
}

/**
 * @param {{buildDir?: string, accounts?: typeof DEMO_ACCOUNTS, serveSources?: boolean}} options
 *   serveSources: also serve the web UI's source modules under /__src/ (browser tests import them)
 *   demo: the areas start with their demo data (folders, mails, apps, ...) instead of empty
 */
export function createFakePortal({ buildDir = DEFAULT_BUILD_DIR, accounts: given = DEMO_ACCOUNTS, serveSources = false, demo = true } = {}) {
  // Each portal has its own copy: areas add, change and remove accounts (users settings, profile).
  const accounts = given.map((entry) => ({ ...entry, profile: structuredClone(entry.profile) }));
  let counter = 0;
  /** access token → {username, expired} */
  const access = new Map();
  /** refresh token → username */
  const refresh = new Map();
  /** @type {Array<{method: string, path: string, query: string, host: string, desktop: boolean, headers: object, body: string}>} */
  const log = [];
  /** one-shot answers: {method?, path, status?, body?, delay?, drop?} */
  const scripted = [];
  /** what the emulated desktop received on /session */
  const desktopSessions = [];
  const settings = { refuseRefresh: false, refreshWithoutAccess: false };
  const sockets = new Set();
  /** file id → {logical_name, client_path, folder_id, content, sha256} */
  const files = new Map();
  let fileCounter = 0;
  // Each area of the portal (drive, mail, apps, ...) keeps its own routes, state and knobs in a
  // module of its own under portal/; they share this context.
  const context = { send, parseJson, accounts, account, settings, files, demo, areas: {} };
  const areas = AREAS.map((make) => make(context));
  for (const area of areas) context.areas[area.name] = area;

  function issue(username) {
    counter += 1;
    const a = `acc-${counter}-${username}`;
    const r = `ref-${counter}-${username}`;
    access.set(a, { username, expired: false });
    refresh.set(r, username);
    return { access_token: a, refresh_token: r };
  }

  function account(username) {
    return accounts.find((entry) => entry.username === username);
  }

  function send(res, status, body, type = 'application/json; charset=utf-8') {
    const data = body === undefined ? '' : typeof body === 'string' || Buffer.isBuffer(body) ? body : JSON.stringify(body);
    res.writeHead(status, { 'Content-Type': type, 'Cache-Control': 'no-cache' });
    res.end(data);
  }

  function bearerUser(req) {
    const header = String(req.headers.authorization ?? '');
    const token = header.startsWith('Bearer ') ? header.slice(7) : '';
    if (!token) return { error: 'token wajib' };
    const entry = access.get(token);
    if (!entry) return { error: 'token tidak valid' };
    if (entry.expired) return { error: 'token expired' };
    return { user: account(entry.username) };
  }

  function tokenValid(token) {
    const entry = access.get(token);
    return entry !== undefined && !entry.expired;
  }

  function parseJson(text) {
    try {
      return JSON.parse(text);
    } catch {
      return null;
    }
  }

  async function serveStatic(res, path, method) {
    let name = path.replace(/^\/+/, '');
    if (name === '') name = 'index.html';
    const root = resolve(buildDir);
    const file = normalize(join(root, name));
    if (file !== root && !file.startsWith(root + sep)) return send(res, 404, { error: 'not found' });
    try {
      const info = await stat(file);
      if (info.isFile()) {
        const data = await readFile(file);
        res.writeHead(200, { 'Content-Type': MIME[extname(file)] ?? 'application/octet-stream' });
        return res.end(method === 'HEAD' ? undefined : data);
      }
    } catch {
      // fall through to the application's own routes
    }
    if (name.includes('.') && !name.endsWith('.html')) return send(res, 404, { error: 'not found' });
    try {
      const index = await readFile(join(root, 'index.html'));
      res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
      return res.end(index);
    } catch {
      return send(res, 404, { error: 'web UI not built (npm run build)' });
    }
  }

  async function serveFrom(res, root, name) {
    const file = normalize(join(root, name));
    if (!file.startsWith(root + sep)) return send(res, 404, { error: 'not found' });
    try {
      const data = await readFile(file);
      res.writeHead(200, { 'Content-Type': MIME[extname(file)] ?? 'application/octet-stream' });
      return res.end(data);
    } catch {
      return send(res, 404, { error: 'not found' });
    }
  }

  function api(req, res, path, body, raw) {
    const method = req.method;
    if (method === 'POST' && path === '/api/v1/auth/login') {
      const creds = parseJson(body) ?? {};
      const entry = accounts.find((a) => a.username === creds.username && a.password === creds.password);
      if (!entry) return send(res, 401, { error: 'username atau password salah' });
      return send(res, 200, issue(entry.username));
    }
    if (method === 'POST' && path === '/api/v1/auth/refresh') {
      const given = (parseJson(body) ?? {}).refresh_token;
      const username = refresh.get(given);
      if (settings.refuseRefresh || !username) return send(res, 401, { error: 'refresh tidak valid' });
      // Refresh tokens stay valid after use: the web UI's parallel 401s each refresh on their own.
      const pair = issue(username);
      if (settings.refreshWithoutAccess) return send(res, 200, { refresh_token: pair.refresh_token });
      return send(res, 200, pair);
    }
    const query = new URL(req.url ?? '/', 'http://portal.invalid').searchParams;
    for (const area of areas) {
      if (area.open && area.open(req, res, path, { query, tokenValid }) !== false) return;
    }
    const who = bearerUser(req);
    if (!who.user) return send(res, 401, { error: who.error });
    if (method === 'GET' && path === '/api/v1/me') return send(res, 200, who.user.profile);
    for (const area of areas) {
      if (area.handle(req, res, path, { body, raw, user: who.user, query: new URL(req.url ?? '/', 'http://portal.invalid').searchParams }) !== false) return;
    }
    if (method === 'GET' && path === '/api/v1/sync/manifest') return send(res, 200, { items: [] });
    if (method === 'POST' && path === '/api/v1/sync/files') {
      const request = parseJson(body) ?? {};
      // A counter, not the map's size: deleted files must not make a new id collide with a kept one.
      fileCounter += 1;
      const id = `file-${fileCounter}`;
      files.set(id, { logical_name: request.logical_name, client_path: request.client_path, folder_id: request.folder_id ?? null, content: null, sha256: null });
      return send(res, 200, { file_id: id });
    }
    const content = /^\/api\/v1\/sync\/files\/([^/]+)\/content$/.exec(path);
    if (content && files.has(content[1])) {
      const record = files.get(content[1]);
      if (method === 'PUT') {
        const sha = createHash('sha256').update(raw).digest('hex');
        if (req.headers['x-content-sha256'] !== sha) return send(res, 400, { error: 'checksum tidak cocok' });
        Object.assign(record, { content: raw, sha256: sha });
        return send(res, 200, { file_id: content[1], logical_name: record.logical_name, sha256: sha, size: raw.length, status: 'pending' });
      }
      if (method === 'GET' && record.content) return send(res, 200, record.content, 'application/octet-stream');
    }
    return send(res, 404, { error: 'tidak ditemukan' });
  }

  function desktopPath(req, res, path, body) {
    if (req.method === 'GET' && path === '/health') {
      return send(res, 200, { ok: true, session: desktopSessions.length > 0, tracked: 0, ui: 'webview2-opd-spa', version: '0.7.0' });
    }
    if (req.method === 'POST' && path === '/session') {
      const pair = parseJson(body);
      if (!pair || typeof pair.access_token !== 'string' || pair.access_token === '') {
        return send(res, 400, { error: 'access_token wajib' });
      }
      desktopSessions.push(pair);
      return send(res, 200, { ok: true });
    }
    if (req.method === 'POST' && (path === '/api/pick-folder' || path === '/pick-folder' || path === '/api/pick-file' || path === '/pick-file')) {
      return send(res, 200, { cancelled: true, error: 'dibatalkan', ok: false });
    }
    return null;
  }

  async function handle(req, res) {
    const url = new URL(req.url ?? '/', 'http://portal.invalid');
    const chunks = [];
    // An area may read a body slowly (a slow server), so that upload progress can be watched.
    const pace = areas.reduce((most, area) => Math.max(most, area.readPace?.(req.method, url.pathname) ?? 0), 0);
    for await (const chunk of req) {
      chunks.push(chunk);
      if (pace > 0) await new Promise((done) => setTimeout(done, pace));
    }
    const raw = Buffer.concat(chunks);
    const body = raw.toString('utf8');
    const desktop = isDesktopHostHeader(req.headers.host);
    const entry = { method: req.method, path: url.pathname, query: url.search, host: String(req.headers.host ?? ''), desktop, headers: { ...req.headers }, body };
    const isApi = url.pathname.startsWith('/api/v1/');
    const isLocal = desktop && ['/health', '/session', '/pick-folder', '/pick-file', '/api/pick-folder', '/api/pick-file'].includes(url.pathname);
    if (isApi || isLocal) log.push(entry);

    const index = scripted.findIndex((s) => s.path === url.pathname && (!s.method || s.method === req.method));
    if (index >= 0) {
      const [script] = scripted.splice(index, 1);
      if (script.delay) await new Promise((done) => setTimeout(done, script.delay));
      if (script.drop) {
        // Cut off in the middle of the answer: a connection dropped before any byte is resent by
        // browsers on a reused connection, which would hide the failure.
        res.writeHead(200, { 'Content-Type': 'application/json; charset=utf-8', 'Content-Length': '64' });
        res.write('{"access_');
        return setTimeout(() => req.socket.destroy(), 20);
      }
      if (script.status !== undefined) {
        return send(res, script.status, script.body, script.type ?? 'application/json; charset=utf-8');
      }
    }
    if (isApi) return api(req, res, url.pathname, body, raw);
    if (serveSources && url.pathname.startsWith('/__src/')) return serveFrom(res, SOURCE_DIR, url.pathname.slice('/__src/'.length));
    if (desktop && desktopPath(req, res, url.pathname, body) !== null) return;
    return serveStatic(res, url.pathname, req.method);
  }

  const server = createServer((req, res) => {
    handle(req, res).catch((error) => {
      if (!res.headersSent) send(res, 500, { error: String(error?.message ?? error) });
    });
  });
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });

  return {
    log,
    files,
    /** the areas' state and knobs by name, e.g. portal.areas.drive */
    areas: context.areas,
    desktopSessions,
    settings,
    /** @param {number} [port] 0 picks a free port */
    async start(port = 0, host = '127.0.0.1') {
      // Areas that make demo content at start-up have it ready before the first request.
      await Promise.all(areas.map((area) => area.ready));
      return new Promise((done, fail) => {
        server.once('error', fail);
        server.listen(port, host, () => done(server.address().port));
      });
    },
    get port() {
      return server.address()?.port;
    },
    get url() {
      return `http://127.0.0.1:${this.port}`;
    },
    get desktopUrl() {
      return `http://lantara.localhost:${this.port}`;
    },
    /** The next matching request gets this answer instead (status/body), after delay ms, or a dropped connection. */
    script(answer) {
      scripted.push(answer);
    },
    /** Every access token issued so far answers 401 "token expired" from now on. */
    expireAccessTokens() {
      for (const entry of access.values()) entry.expired = true;
    },
    requests(method, path) {
      return log.filter((r) => (!method || r.method === method) && (!path || r.path === path));
    },
    clearLog() {
      log.length = 0;
      desktopSessions.length = 0;
    },
    reset() {
      this.clearLog();
      scripted.length = 0;
      files.clear();
      settings.refuseRefresh = false;
      settings.refreshWithoutAccess = false;
      for (const area of areas) area.reset?.();
    },
    stop() {
      for (const socket of sockets) socket.destroy();
      return new Promise((done) => server.close(() => done()));
    }
  };
}

function argValue(name, fallback) {
  const at = process.argv.indexOf(name);
  return at >= 0 && process.argv[at + 1] !== undefined ? process.argv[at + 1] : fallback;
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const portal = createFakePortal({ buildDir: resolve(argValue('--build', DEFAULT_BUILD_DIR)) });
  const port = await portal.start(Number(argValue('--port', '8787')));
  console.log(`Portal uji Lantara Data berjalan di http://127.0.0.1:${port}/api/v1`);
  console.log('Akun demo:');
  for (const entry of DEMO_ACCOUNTS) {
    console.log(`  ${entry.username} / ${entry.password}  (${entry.profile.role === 'admin' ? 'administrator' : 'pengguna OPD'})`);
  }
  const stop = () => portal.stop().then(() => process.exit(0));
  process.on('SIGINT', stop);
  process.on('SIGTERM', stop);
}
