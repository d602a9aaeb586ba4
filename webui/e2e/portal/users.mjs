// The fake portal's accounts and OPDs: the users list, OPDs with their account, the profile with
// its photo, and sign-out. Accounts created here can sign in (they join context.accounts).
//
// Knobs: area.refuse — a set of route names answered 500 until removed:
//   'list-users', 'create-user', 'create-opd', 'edit-user', 'edit-opd',
//   'delete-user', 'edit-me', 'logout'.

const GIB = 1024 ** 3;

// Where the OPDs live: the mail area's list when there is one (the list GET /api/v1/opds gives,
// and the OPDs mail can be sent to), so an OPD created here is one mail can reach; else our own.
// Demo accounts (password "opd123") for the OPDs that have none, with their storage quota.
const DEMO_OPD_ACCOUNTS = {
  'opd-dikbud': { username: 'dikbud.operator', display_name: 'Operator Disdikbud', quota_bytes: 20 * GIB, used_bytes: 7.4 * GIB },
  'opd-dinkes': { username: 'dinkes.operator', display_name: 'Operator Dinas Kesehatan', quota_bytes: 0, used_bytes: 12.6 * GIB, quota_unlimited: true },
  'opd-bkd': { username: 'bkd.operator', display_name: 'Operator BKD', quota_bytes: 10 * GIB, used_bytes: 2.15 * GIB },
  'opd-pupr': { username: 'pupr.operator', display_name: 'Operator Dinas PUPR', quota_bytes: 10 * GIB, used_bytes: 3.3 * GIB },
  'opd-bappeda': { username: 'bappeda.operator', display_name: 'Operator Bappeda', quota_bytes: 10 * GIB, used_bytes: 0.8 * GIB },
  'opd-dukcapil': { username: 'dukcapil.operator', display_name: 'Operator Disdukcapil', quota_bytes: 5 * GIB, used_bytes: 4.9 * GIB }
};

const DEMO_ADMINS = [{ id: 'u-admin-kominfo', username: 'admin.kominfo', display_name: 'Admin Diskominfo', password: 'admin123' }];

/** A small initials picture, so that the demo lists show photos as well as placeholders. */
function initialsPhoto(initials, colour) {
  const svg = `<svg xmlns="http://www.w3.org/2000/svg" width="96" height="96"><rect width="96" height="96" fill="${colour}"/><text x="48" y="60" font-family="sans-serif" font-size="38" font-weight="700" fill="#ffffff" text-anchor="middle">${initials}</text></svg>`;
  return `data:image/svg+xml;base64,${Buffer.from(svg).toString('base64')}`;
}
const DEMO_PHOTOS = {
  'admin.kominfo': initialsPhoto('AK', '#9a6700'),
  'dikbud.operator': initialsPhoto('DP', '#1a7a4c'),
  'dinkes.operator': initialsPhoto('DK', '#0a4c9c')
};

/** @param {any} context */
export function makeUsers(context) {
  const { send, parseJson, accounts } = context;
  const original = accounts.map((entry) => ({ ...entry, profile: structuredClone(entry.profile) }));
  /** OPDs of our own, used only when no mail area keeps the list. */
  let ownOpds = [];
  let counter = 0;
  let seeded = false;
  const refuse = new Set();

  /** @returns {any[]} */
  function opdList() {
    return context.areas.mail?.state?.opds ?? ownOpds;
  }

  function opdById(id) {
    return opdList().find((opd) => opd.id === id) ?? accounts.map((entry) => entry.profile.opd).find((opd) => opd?.id === id) ?? null;
  }

  /** Quota members an OPD record lacks, so that every OPD shows one in the profile. */
  function withQuota(opd, given = {}) {
    if (opd.quota_bytes === undefined) opd.quota_bytes = Math.round(given.quota_bytes ?? 5 * GIB);
    if (opd.used_bytes === undefined) opd.used_bytes = Math.round(given.used_bytes ?? 0);
    if (opd.quota_unlimited === undefined) opd.quota_unlimited = given.quota_unlimited ?? false;
    if (opd.aktif === undefined) opd.aktif = true;
    return opd;
  }

  /**
   * The OPD a profile carries is the listed record when the OPD is listed (so a rename shows
   * everywhere); an OPD that only an account knows stays the account's own.
   */
  function linkOpd(profile) {
    if (!profile.opd_id) return;
    const given = profile.opd ?? {};
    const listed = opdList().find((opd) => opd.id === profile.opd_id);
    profile.opd = withQuota(listed ?? { id: profile.opd_id, nama: given.nama ?? profile.display_name, aktif: given.aktif !== false }, given);
  }

  // The mail area is only known once every area exists, so the first request seeds.
  function seed() {
    seeded = true;
    accounts.splice(0, accounts.length, ...original.map((entry) => ({ ...entry, profile: structuredClone(entry.profile) })));
    ownOpds = [];
    counter = 0;
    refuse.clear();
    for (const entry of accounts) linkOpd(entry.profile);
    if (!context.demo) return;
    for (const entry of accounts) if (entry.profile.opd && entry.profile.opd.used_bytes === 0) entry.profile.opd.used_bytes = Math.round(0.31 * GIB);
    for (const admin of DEMO_ADMINS) {
      accounts.push({
        username: admin.username,
        password: admin.password,
        profile: { id: admin.id, role: 'admin', username: admin.username, display_name: admin.display_name, name: admin.display_name, avatar_b64: DEMO_PHOTOS[admin.username] ?? '', opd_id: null, aktif: true, opd: null }
      });
    }
    for (const opd of opdList()) {
      const demo = DEMO_OPD_ACCOUNTS[opd.id];
      if (!demo || accounts.some((entry) => entry.profile.opd_id === opd.id)) continue;
      withQuota(opd, demo);
      accounts.push({
        username: demo.username,
        password: 'opd123',
        profile: { id: `u-${demo.username}`, role: 'opd', username: demo.username, display_name: demo.display_name, name: demo.display_name, avatar_b64: DEMO_PHOTOS[demo.username] ?? '', opd_id: opd.id, aktif: opd.aktif !== false, opd }
      });
    }
  }

  function ready() {
    if (!seeded) seed();
  }

  const profiles = () => accounts.map((entry) => entry.profile);
  const byId = (id) => accounts.find((entry) => entry.profile.id === id) ?? null;
  const taken = (username, except) => accounts.some((entry) => entry.username === username && entry !== except);
  const text = (value) => (typeof value === 'string' ? value.trim() : '');
  const listedOpd = (opd) => ({ id: opd.id, nama: opd.nama, aktif: opd.aktif });

  function nextId(prefix) {
    counter += 1;
    return `${prefix}-${Date.now().toString(36)}-${counter}`;
  }

  /** Applies the changeable members of a body to an account; an error text when refused. */
  function applyChanges(entry, body) {
    if ('username' in body) {
      const username = text(body.username);
      if (username === '') return 'username wajib';
      if (taken(username, entry)) return 'username sudah dipakai';
      entry.username = username;
      entry.profile.username = username;
    }
    if ('password' in body) {
      if (typeof body.password !== 'string' || body.password === '') return 'password wajib';
      entry.password = body.password;
    }
    if ('avatar_b64' in body) {
      const photo = typeof body.avatar_b64 === 'string' ? body.avatar_b64 : '';
      if (photo !== '' && !/^data:image\/[a-z0-9.+-]+;base64,/i.test(photo)) return 'avatar_b64 harus data URL gambar';
      entry.profile.avatar_b64 = photo;
    }
    for (const member of ['display_name', 'name']) {
      if (member in body) entry.profile[member] = String(body[member] ?? '');
    }
    return null;
  }

  function handle(req, res, path, { body, user }) {
    ready();
    const method = req.method;
    const isAdmin = user.profile.role === 'admin';
    const route = (name) => refuse.has(name);
    const fail = (name) => send(res, 500, { error: `gagal (${name})` });

    if (method === 'POST' && path === '/api/v1/auth/logout') {
      if (route('logout')) return fail('logout');
      return send(res, 200, { ok: true });
    }
    if (method === 'PATCH' && path === '/api/v1/me') {
      if (route('edit-me')) return fail('edit-me');
      const request = parseJson(body);
      if (!request || typeof request !== 'object') return send(res, 400, { error: 'body tidak valid' });
      const entry = accounts.find((candidate) => candidate.profile === user.profile);
      // The name belongs to the administrator; a user changes only these.
      const problem = applyChanges(entry, pick(request, ['username', 'password', 'avatar_b64']));
      if (problem) return send(res, 400, { error: problem });
      return send(res, 200, entry.profile);
    }
    if (method === 'GET' && path === '/api/v1/opds') {
      return send(res, 200, { items: opdList().map(listedOpd) });
    }

    const users = /^\/api\/v1\/users(?:\/([^/]+))?$/.exec(path);
    const opdPath = /^\/api\/v1\/opds\/([^/]+)$/.exec(path);
    if (!users && !opdPath && path !== '/api/v1/opds/with-account') return false;
    if (!isAdmin) return send(res, 403, { error: 'hanya administrator' });

    if (method === 'POST' && path === '/api/v1/opds/with-account') {
      if (route('create-opd')) return fail('create-opd');
      const request = parseJson(body) ?? {};
      const nama = text(request.nama);
      const username = text(request.username);
      if (nama === '' || username === '' || typeof request.password !== 'string' || request.password === '') {
        return send(res, 400, { error: 'nama, username dan password wajib' });
      }
      if (taken(username)) return send(res, 409, { error: 'username sudah dipakai' });
      const opd = { id: nextId('opd'), nama, aktif: true, quota_bytes: 5 * GIB, used_bytes: 0, quota_unlimited: false };
      opdList().push(opd);
      const profile = { id: nextId('u'), role: 'opd', username, display_name: nama, name: nama, avatar_b64: '', opd_id: opd.id, aktif: true, opd };
      accounts.push({ username, password: request.password, profile });
      return send(res, 201, { opd: listedOpd(opd), user: profile });
    }
    if (opdPath && method === 'PATCH') {
      if (route('edit-opd')) return fail('edit-opd');
      const opd = opdById(decodeURIComponent(opdPath[1]));
      if (!opd) return send(res, 404, { error: 'OPD tidak ditemukan' });
      const nama = text((parseJson(body) ?? {}).nama);
      if (nama === '') return send(res, 400, { error: 'nama wajib' });
      opd.nama = nama;
      return send(res, 200, listedOpd(opd));
    }
    if (!users) return send(res, 404, { error: 'tidak ditemukan' });
    const id = users[1] ? decodeURIComponent(users[1]) : null;
    if (!id && method === 'GET') {
      if (route('list-users')) return fail('list-users');
      return send(res, 200, { items: profiles() });
    }
    if (!id && method === 'POST') {
      if (route('create-user')) return fail('create-user');
      const request = parseJson(body) ?? {};
      const username = text(request.username);
      if (username === '' || typeof request.password !== 'string' || request.password === '') {
        return send(res, 400, { error: 'username dan password wajib' });
      }
      if (taken(username)) return send(res, 409, { error: 'username sudah dipakai' });
      const role = request.role === 'admin' ? 'admin' : 'opd';
      const opdId = role === 'opd' ? request.opd_id ?? null : null;
      const profile = { id: nextId('u'), role, username, display_name: String(request.display_name ?? ''), name: String(request.name ?? ''), avatar_b64: '', opd_id: opdId, aktif: true, opd: null };
      linkOpd(profile);
      accounts.push({ username, password: request.password, profile });
      return send(res, 201, profile);
    }
    const entry = id ? byId(id) : null;
    if (!entry) return send(res, 404, { error: 'akun tidak ditemukan' });
    if (method === 'PATCH') {
      if (route('edit-user')) return fail('edit-user');
      const request = parseJson(body);
      if (!request || typeof request !== 'object') return send(res, 400, { error: 'body tidak valid' });
      const problem = applyChanges(entry, request);
      if (problem) return send(res, 400, { error: problem });
      return send(res, 200, entry.profile);
    }
    if (method === 'DELETE') {
      if (route('delete-user')) return fail('delete-user');
      if (entry.profile === user.profile) return send(res, 400, { error: 'tidak bisa menghapus akun sendiri' });
      accounts.splice(accounts.indexOf(entry), 1);
      return send(res, 200, { ok: true });
    }
    return send(res, 405, { error: 'metode tidak didukung' });
  }

  return {
    name: 'users',
    handle,
    refuse,
    /** The OPD list as the portal keeps it (with quota), for other areas and tests. */
    get opds() {
      ready();
      return opdList();
    },
    opdName(id) {
      ready();
      return opdById(id)?.nama ?? '';
    },
    reset: seed
  };
}

function pick(object, names) {
  const out = {};
  for (const name of names) if (name in object) out[name] = object[name];
  return out;
}
