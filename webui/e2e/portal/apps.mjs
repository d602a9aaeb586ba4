// Applications of the fake portal: the catalogue per OPD, groups for administrators, the stored
// sign-in data (only with ?secrets=1), session keep-alive, the embed proxy and small stand-in
// application pages. The server stores any address it is given, as a careless portal would: the
// web UI must refuse unsafe ones itself. Knobs: failList, failGroups, failDetail (ids).
import { randomUUID } from 'node:crypto';

// "{origin}" is replaced by the origin the request came to, so that demo applications are served
// by this portal and the demo needs no outside network.
const DEMO_APPS = [
  { name: 'SIPD Perencanaan', url: 'https://sipd.wirosakab.go.id/perencanaan?tahun=2027', username: 'tevalo.sipd', password: 'Sipd#2027', opd_id: 'opd-tevalo' },
  { name: 'E-Kinerja ASN', url: '{origin}/api/v1/demo-apps/e-kinerja', username: 'tevalo.kinerja', password: 'Kinerja!26', opd_id: 'opd-tevalo' },
  { name: 'Layanan Aspirasi Warga', url: '{origin}/api/v1/demo-apps/aspirasi', username: '', password: '', opd_id: 'opd-tevalo' },
  { name: 'Dapodik Wirosa', url: '{origin}/api/v1/demo-apps/dapodik', username: 'dikbud.admin', password: 'Dapodik2026', opd_id: 'opd-dikbud' },
  { name: 'SIMPEG Daerah', url: 'https://simpeg.wirosakab.go.id/', username: 'bkd.simpeg', password: 'Simpeg@BKD', opd_id: 'opd-bkd' },
  { name: 'Aplikasi Puskesmas', url: '{origin}/api/v1/demo-apps/puskesmas', username: 'dinkes.pkm', password: 'Sehat2026', opd_id: 'opd-dinkes' }
];

const escapeHtml = (text) => String(text).replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);

function appPage(title, detail) {
  return `<!doctype html><html lang="id"><head><meta charset="utf-8"><title>${escapeHtml(title)}</title>
<style>body{margin:0;font:15px/1.5 'Noto Sans',system-ui,sans-serif;color:#142033;background:#f3f6fa}
header{background:#1a7a4c;color:#fff;padding:18px 28px}header h1{margin:0;font-size:20px}
main{padding:24px 28px;display:grid;grid-template-columns:repeat(auto-fill,minmax(200px,1fr));gap:14px}
.tile{background:#fff;border:1px solid #d0dae6;border-radius:6px;padding:16px}.tile b{display:block;font-size:24px;color:#0a4c9c}</style>
</head><body><header><h1>${escapeHtml(title)}</h1><div>${escapeHtml(detail)}</div></header>
<main><div class="tile"><b>128</b>Berkas masuk</div><div class="tile"><b>36</b>Menunggu verifikasi</div>
<div class="tile"><b>92%</b>Capaian kinerja</div><div class="tile"><b>4</b>Laporan bulan ini</div></main></body></html>`;
}

export function makeAppsArea(context) {
  const { send, parseJson } = context;
  const state = {
    apps: [],
    /** embed requests: {id, path, token} */
    embeds: [],
    knobs: { failList: false, failGroups: false, failDetail: new Set() }
  };

  function seed() {
    state.apps = context.demo ? DEMO_APPS.map((app) => ({ id: randomUUID(), last_session_at: '', ...app })) : [];
    state.embeds = [];
    state.knobs.failList = false;
    state.knobs.failGroups = false;
    state.knobs.failDetail = new Set();
  }
  seed();

  const origin = (req) => `http://${req.headers.host}`;
  const shown = (req, app) => ({ ...app, url: String(app.url).replace('{origin}', origin(req)) });
  const withoutSecrets = (req, app) => {
    const { password, ...rest } = shown(req, app);
    return rest;
  };
  const opdName = (id) => context.areas.mail?.opds.find((opd) => opd.id === id)?.nama ?? id;
  const mayUse = (user, app) => user.profile.role === 'admin' || app.opd_id === user.profile.opd_id;

  return {
    name: 'apps',
    state,
    knobs: state.knobs,
    reset: seed,
    // Frames cannot send the Authorization header: these routes are reached without it.
    open(req, res, path, { query, tokenValid }) {
      const embed = /^\/api\/v1\/apps\/([^/]+)\/embed(\/.*)?$/.exec(path);
      if (req.method === 'GET' && embed) {
        const app = state.apps.find((entry) => entry.id === embed[1]);
        const token = query.get('token') ?? '';
        state.embeds.push({ id: embed[1], path: embed[2] ?? '', token });
        if (!app || !tokenValid(token)) return send(res, 401, { error: 'token tidak valid' });
        return send(res, 200, appPage(app.name, `Dibuka melalui proksi portal · ${embed[2] ?? '/'}`), 'text/html; charset=utf-8');
      }
      const demo = /^\/api\/v1\/demo-apps\/([a-z-]+)$/.exec(path);
      if (req.method === 'GET' && demo) {
        const app = state.apps.find((entry) => String(entry.url).endsWith(`/demo-apps/${demo[1]}`));
        return send(res, 200, appPage(app?.name ?? demo[1], 'Aplikasi daerah Kabupaten Wirosa'), 'text/html; charset=utf-8');
      }
      return false;
    },
    handle(req, res, path, { body, user, query }) {
      const method = req.method;
      if (method === 'GET' && path === '/api/v1/apps/opd-groups') {
        if (user.profile.role !== 'admin') return send(res, 403, { error: 'hanya administrator' });
        if (state.knobs.failGroups) return send(res, 500, { error: 'grup aplikasi tidak tersedia' });
        const counts = new Map();
        for (const app of state.apps) counts.set(app.opd_id, (counts.get(app.opd_id) ?? 0) + 1);
        return send(res, 200, { items: [...counts].map(([opd_id, count]) => ({ opd_id, opd_nama: opdName(opd_id), count })) });
      }
      if (method === 'GET' && path === '/api/v1/apps') {
        if (state.knobs.failList) return send(res, 500, { error: 'daftar aplikasi tidak tersedia' });
        const opd = query.get('opd_id');
        const items = state.apps.filter((app) => mayUse(user, app) && (!opd || app.opd_id === opd));
        return send(res, 200, { items: items.map((app) => withoutSecrets(req, app)) });
      }
      if (method === 'POST' && path === '/api/v1/apps') {
        const request = parseJson(body) ?? {};
        if (!String(request.name ?? '').trim() || !String(request.url ?? '').trim()) return send(res, 400, { error: 'nama dan url wajib' });
        const app = {
          id: randomUUID(),
          name: String(request.name),
          url: String(request.url),
          username: String(request.username ?? ''),
          password: String(request.password ?? ''),
          opd_id: user.profile.opd_id ?? '',
          last_session_at: ''
        };
        state.apps.push(app);
        return send(res, 200, { id: app.id });
      }
      const refresh = /^\/api\/v1\/apps\/([^/]+)\/session\/refresh$/.exec(path);
      if (method === 'POST' && refresh) {
        const app = state.apps.find((entry) => entry.id === refresh[1] && mayUse(user, entry));
        if (!app) return send(res, 404, { error: 'aplikasi tidak ditemukan' });
        app.last_session_at = new Date().toISOString();
        return send(res, 200, { last_session_at: app.last_session_at });
      }
      const one = /^\/api\/v1\/apps\/([^/]+)$/.exec(path);
      if (!one) return false;
      const app = state.apps.find((entry) => entry.id === one[1] && mayUse(user, entry));
      if (!app) return send(res, 404, { error: 'aplikasi tidak ditemukan' });
      if (method === 'GET') {
        if (state.knobs.failDetail.has(app.id)) return send(res, 500, { error: 'detail aplikasi tidak tersedia' });
        return send(res, 200, query.get('secrets') === '1' ? shown(req, app) : withoutSecrets(req, app));
      }
      if (method === 'PATCH') {
        const request = parseJson(body) ?? {};
        for (const key of ['name', 'url', 'username', 'password']) if (typeof request[key] === 'string') app[key] = request[key];
        return send(res, 200, { ok: true });
      }
      if (method === 'DELETE') {
        state.apps.splice(state.apps.indexOf(app), 1);
        return send(res, 200, { ok: true });
      }
      return false;
    }
  };
}
