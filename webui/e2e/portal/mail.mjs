// Official mail of the fake portal: the mail list, sending one mail per target OPD, deleting, and
// the OPD list the compose dialog offers. Knobs: failSendTo (OPD ids whose send is refused),
// failList, failOpds, failDelete.
import { randomUUID } from 'node:crypto';

export const DEMO_OPDS = Object.freeze([
  { id: 'opd-dikbud', nama: 'Dinas Pendidikan dan Kebudayaan', aktif: true },
  { id: 'opd-dinkes', nama: 'Dinas Kesehatan', aktif: true },
  { id: 'opd-bkd', nama: 'Badan Keuangan Daerah', aktif: true },
  { id: 'opd-tevalo', nama: 'Dinas Tevalo', aktif: true },
  { id: 'opd-pupr', nama: 'Dinas Pekerjaan Umum dan Penataan Ruang', aktif: true },
  { id: 'opd-bappeda', nama: 'Badan Perencanaan Pembangunan Daerah', aktif: true },
  { id: 'opd-dukcapil', nama: 'Dinas Kependudukan dan Pencatatan Sipil', aktif: false }
]);

// A one-page PDF, small enough to keep inline.
const DEMO_PDF = Buffer.from(
  '%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n' +
    '3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]/Contents 4 0 R/Resources<</Font<</F1 5 0 R>>>>>>endobj\n' +
    '4 0 obj<</Length 70>>stream\nBT /F1 18 Tf 72 760 Td (Jadwal Rapat Koordinasi Anggaran 2027) Tj ET\nendstream endobj\n' +
    '5 0 obj<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n'
);

function demoMails(opds) {
  const name = (id) => opds.find((opd) => opd.id === id)?.nama ?? '';
  return [
    {
      id: 'mail-0003',
      subject: 'Undangan Rapat Koordinasi Penyusunan Anggaran 2027',
      body:
        'Yth. Kepala OPD se-Kabupaten Wirosa,\n\nDengan hormat, kami mengundang Bapak/Ibu untuk menghadiri rapat koordinasi penyusunan ' +
        'anggaran tahun 2027 yang akan dilaksanakan pada:\n\n  Hari/tanggal : Senin, 11 Januari 2027\n  Waktu        : 09.00 WIB s.d. selesai\n' +
        '  Tempat       : Aula Badan Keuangan Daerah\n\nMohon membawa rencana kerja dan anggaran masing-masing OPD.\n\nAtas perhatiannya kami ucapkan terima kasih.',
      from_display_name: 'Administrator',
      from_username: 'admin',
      from_opd_nama: '',
      to_opd_id: 'opd-tevalo',
      to_opd_nama: name('opd-tevalo'),
      to_admin: false,
      created_at: '2026-12-22T02:15:00Z',
      attachment_file_ids: ['file-mail-jadwal']
    },
    {
      id: 'mail-0002',
      subject: 'Laporan Realisasi Kegiatan Triwulan IV',
      body: 'Dengan hormat,\n\nBersama ini kami sampaikan laporan realisasi kegiatan Dinas Tevalo triwulan IV tahun 2026.\n\nHormat kami,\nOperator Dinas Tevalo',
      from_display_name: 'Operator Dinas Tevalo',
      from_username: 'opd.tevalo',
      from_opd_nama: 'Dinas Tevalo',
      to_opd_id: '',
      to_opd_nama: '',
      to_admin: true,
      created_at: '2026-12-18T07:40:00Z',
      attachment_file_ids: []
    },
    {
      id: 'mail-0001',
      subject: 'Pemberitahuan Pemeliharaan Jaringan Pemda',
      body: 'Diberitahukan bahwa jaringan internet kantor Pemda akan dipelihara pada Sabtu, 19 Desember 2026 pukul 20.00–23.00 WIB.\nLayanan Lantara Data tetap dapat dipakai melalui jaringan seluler.',
      from_display_name: 'Administrator',
      from_username: 'admin',
      from_opd_nama: '',
      to_opd_id: 'opd-tevalo',
      to_opd_nama: name('opd-tevalo'),
      to_admin: false,
      created_at: '2026-12-15T01:05:00Z',
      attachment_file_ids: []
    }
  ];
}

export function makeMailArea(context) {
  const { send, parseJson } = context;
  // The accounts area, when there is one, owns the OPDs; this list stands in without it.
  const opds = () => context.areas.users?.opds ?? state.opds;
  const state = {
    opds: [],
    mails: [],
    /** file id → content of the demo mails' attachments */
    attachments: new Map(),
    knobs: { failSendTo: new Set(), failList: false, failOpds: false, failDelete: false }
  };

  function seed() {
    state.opds = DEMO_OPDS.map((opd) => ({ ...opd }));
    state.mails = context.demo ? demoMails(state.opds) : [];
    state.knobs.failSendTo = new Set();
    state.knobs.failList = false;
    state.knobs.failOpds = false;
    state.knobs.failDelete = false;
    // The demo's attachments are served from here, outside the shared file table, so that the
    // ids the portal gives to new uploads do not depend on the demo.
    state.attachments = context.demo ? new Map([['file-mail-jadwal', DEMO_PDF]]) : new Map();
  }
  seed();

  function visibleTo(user, mail) {
    const profile = user.profile;
    if (profile.role === 'admin') return true;
    return mail.to_opd_id === profile.opd_id || mail.from_username === profile.username;
  }

  return {
    name: 'mail',
    state,
    knobs: state.knobs,
    reset: seed,
    get opds() {
      return opds();
    },
    handle(req, res, path, { body, user }) {
      const method = req.method;
      if (method === 'GET' && path === '/api/v1/opds' && !context.areas.users) {
        if (state.knobs.failOpds) return send(res, 500, { error: 'daftar OPD tidak tersedia' });
        return send(res, 200, { items: state.opds });
      }
      if (method === 'GET' && path === '/api/v1/mail') {
        if (state.knobs.failList) return send(res, 500, { error: 'kotak surat tidak tersedia' });
        return send(res, 200, { items: state.mails.filter((mail) => visibleTo(user, mail)) });
      }
      if (method === 'POST' && path === '/api/v1/mail') {
        const request = parseJson(body) ?? {};
        const opd = opds().find((entry) => entry.id === request.to_opd_id);
        if (!opd) return send(res, 400, { error: 'OPD tujuan tidak dikenal' });
        if (!String(request.subject ?? '').trim()) return send(res, 400, { error: 'subjek wajib' });
        if (state.knobs.failSendTo.has(opd.id)) return send(res, 502, { error: `pengiriman ke ${opd.nama} gagal` });
        const profile = user.profile;
        const mail = {
          id: `mail-${randomUUID()}`,
          subject: request.subject,
          body: request.body ?? '',
          from_display_name: profile.display_name ?? '',
          from_username: profile.username,
          from_opd_nama: profile.opd?.nama ?? '',
          to_opd_id: opd.id,
          to_opd_nama: opd.nama,
          to_admin: false,
          created_at: new Date().toISOString(),
          attachment_file_ids: Array.isArray(request.attachment_file_ids) ? request.attachment_file_ids : []
        };
        state.mails.unshift(mail);
        return send(res, 200, { id: mail.id });
      }
      const content = /^\/api\/v1\/sync\/files\/([^/]+)\/content$/.exec(path);
      if (method === 'GET' && content && state.attachments.has(content[1])) {
        return send(res, 200, state.attachments.get(content[1]), 'application/octet-stream');
      }
      const one = /^\/api\/v1\/mail\/([^/]+)$/.exec(path);
      if (method === 'DELETE' && one) {
        if (state.knobs.failDelete) return send(res, 500, { error: 'surat tidak dapat dihapus' });
        const at = state.mails.findIndex((mail) => mail.id === decodeURIComponent(one[1]) && visibleTo(user, mail));
        if (at < 0) return send(res, 404, { error: 'surat tidak ditemukan' });
        state.mails.splice(at, 1);
        return send(res, 200, { ok: true });
      }
      return false;
    }
  };
}
