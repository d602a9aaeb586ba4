// The fake portal's API keys: issued, listed, detailed, changed and revoked by administrators.
// A revoked key stays in the list with its revoked_at, as the portal keeps it.
//
// Knobs: area.refuse — a set of route names answered 500 until removed:
//   'list-keys', 'create-key', 'detail-key', 'edit-key', 'delete-key'.
import { createHash, randomBytes } from 'node:crypto';

export const KEY_PREFIX = 'ldk_';

const DEMO_KEYS = [
  { name: 'Integrasi SIMPEG', scope_mode: 'one', opd_ids: ['opd-bkd'], username: 'simpeg.bkd', allow_ai_chat: false, created_at: '2026-02-03T02:15:00Z' },
  { name: 'Bot Arsip Pendidikan', scope_mode: 'multi', opd_ids: ['opd-dikbud', 'opd-bappeda'], username: 'bot.arsip', allow_ai_chat: true, created_at: '2026-04-18T07:40:00Z' },
  { name: 'Dashboard Kinerja Daerah', scope_mode: 'all', opd_ids: [], username: 'dashboard.kinerja', allow_ai_chat: true, created_at: '2026-09-09T01:05:00Z' },
  { name: 'Uji Coba Lama', scope_mode: 'one', opd_ids: ['opd-dinkes'], username: 'uji.lama', allow_ai_chat: false, created_at: '2025-11-20T03:00:00Z', revoked_at: '2026-01-10T08:00:00Z' }
];

const hash = (text) => createHash('sha256').update(text).digest('hex');

/** @param {any} context */
export function makeKeys(context) {
  const { send, parseJson } = context;
  /** @type {any[]} */
  let keys = [];
  let counter = 0;
  const refuse = new Set();

  function issue(fields) {
    counter += 1;
    const raw = `${KEY_PREFIX}${randomBytes(24).toString('hex')}`;
    const key = {
      id: `key-${counter}`,
      name: fields.name,
      key_prefix: raw.slice(0, 12),
      scope_mode: fields.scope_mode,
      opd_ids: [...(fields.opd_ids ?? [])],
      user_ids: [...(fields.user_ids ?? [])],
      username: fields.username,
      password_hash: fields.password ? hash(fields.password) : '',
      allow_ai_chat: Boolean(fields.allow_ai_chat),
      created_at: fields.created_at ?? new Date().toISOString(),
      revoked_at: fields.revoked_at ?? null,
      key_hash: hash(raw)
    };
    keys.push(key);
    return { key, raw };
  }

  function seed() {
    keys = [];
    counter = 0;
    refuse.clear();
    if (context.demo) for (const demo of DEMO_KEYS) issue({ ...demo, password: 'rahasia123' });
  }
  seed();

  const opdName = (id) => context.areas.users?.opdName?.(id) ?? '';
  const listed = ({ password_hash, key_hash, user_ids, ...rest }) => rest;
  const detailed = (key) => ({
    ...listed(key),
    opd_names: key.opd_ids.map(opdName),
    has_password: key.password_hash !== ''
  });

  /** The key fields of a request body, or an error text. */
  function fieldsOf(body, creating) {
    if (!body || typeof body !== 'object') return { error: 'body tidak valid' };
    const scope = body.scope_mode;
    if (!['one', 'multi', 'all'].includes(scope)) return { error: 'scope_mode tidak valid' };
    if (!Array.isArray(body.opd_ids) || !Array.isArray(body.user_ids)) return { error: 'opd_ids dan user_ids harus list' };
    const username = typeof body.username === 'string' ? body.username.trim() : '';
    if (username === '') return { error: 'username wajib' };
    if (creating && (typeof body.password !== 'string' || body.password === '')) return { error: 'password wajib' };
    return {
      fields: {
        name: typeof body.name === 'string' && body.name.trim() !== '' ? body.name.trim() : 'API key',
        scope_mode: scope,
        opd_ids: scope === 'all' ? [] : body.opd_ids.map(String),
        user_ids: body.user_ids.map(String),
        username,
        password: typeof body.password === 'string' ? body.password : '',
        allow_ai_chat: body.allow_ai_chat === true
      }
    };
  }

  function handle(req, res, path, { body, user }) {
    const match = /^\/api\/v1\/api-keys(?:\/([^/]+))?$/.exec(path);
    if (!match) return false;
    if (user.profile.role !== 'admin') return send(res, 403, { error: 'hanya administrator' });
    const method = req.method;
    const fail = (name) => send(res, 500, { error: `gagal (${name})` });
    const id = match[1] ? decodeURIComponent(match[1]) : null;
    if (!id && method === 'GET') {
      if (refuse.has('list-keys')) return fail('list-keys');
      return send(res, 200, { items: keys.map(listed) });
    }
    if (!id && method === 'POST') {
      if (refuse.has('create-key')) return fail('create-key');
      const { fields, error } = fieldsOf(parseJson(body), true);
      if (error) return send(res, 400, { error });
      const { key, raw } = issue(fields);
      return send(res, 201, { ...listed(key), raw });
    }
    const key = keys.find((candidate) => candidate.id === id);
    if (!key || key.revoked_at) return send(res, 404, { error: 'API key tidak ditemukan' });
    if (method === 'GET') {
      if (refuse.has('detail-key')) return fail('detail-key');
      return send(res, 200, detailed(key));
    }
    if (method === 'PATCH') {
      if (refuse.has('edit-key')) return fail('edit-key');
      const { fields, error } = fieldsOf(parseJson(body), false);
      if (error) return send(res, 400, { error });
      const { password, ...rest } = fields;
      Object.assign(key, rest);
      // An empty password keeps the stored one.
      if (password !== '') key.password_hash = hash(password);
      return send(res, 200, listed(key));
    }
    if (method === 'DELETE') {
      if (refuse.has('delete-key')) return fail('delete-key');
      key.revoked_at = new Date().toISOString();
      return send(res, 200, { ok: true });
    }
    return send(res, 405, { error: 'metode tidak didukung' });
  }

  return {
    name: 'keys',
    handle,
    refuse,
    /** Issues a key as POST would ({name, scope_mode, opd_ids, username, password, ...}); for tests. */
    issue,
    /** Every key as the portal keeps it (hashes, no raw key), for tests. */
    get keys() {
      return keys;
    },
    /** Whether a raw key opens the portal: what an outside system would be checked by. */
    accepts(raw) {
      return keys.some((key) => !key.revoked_at && key.key_hash === hash(raw));
    },
    reset: seed
  };
}
