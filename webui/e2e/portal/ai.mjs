// The fake portal's AI service: /ai/chat (a JSON answer or a text/event-stream), /ai/title and
// /ai/automations. Tests queue answers with script(); each answer can hold back its headers, send
// events with delays and cut the stream into chunks of a few bytes (inside lines and inside
// characters). Without a queued answer a small demo assistant answers, so that a new user can try
// every kind of canvas.

const DEMO_AUTOMATIONS = () => [
  {
    id: 'auto-laporan-bulanan',
    name: 'Salin laporan bulanan ke arsip',
    enabled: true,
    trigger_kind: 'file_change',
    process_kind: 'copy_content',
    last_status: 'ok',
    last_result: 'Laporan Oktober 2026 disalin ke Arsip Keuangan',
    description: 'Setiap kali berkas laporan bulanan Badan Keuangan Daerah berubah, isinya disalin ke folder arsip.'
  },
  {
    id: 'auto-surat-masuk',
    name: 'Pindahkan surat masuk Dinas Pendidikan',
    enabled: false,
    trigger_kind: 'file_created_in_folder',
    process_kind: 'move_file',
    last_status: '',
    last_result: '',
    description: 'Berkas baru di folder Surat Masuk dipindahkan ke folder per bulan.'
  },
  {
    id: 'auto-catatan-rapat',
    name: 'Catatan rapat koordinasi',
    enabled: true,
    trigger_kind: 'webhook',
    process_kind: 'append_note',
    last_status: 'idle',
    last_result: '',
    description: ''
  }
];

const DEMO_TABLE = [
  '| OPD | Pagu (Rp juta) | Realisasi (Rp juta) | Serapan |',
  '|---|---:|---:|---:|',
  '| Dinas Pendidikan | 412.500 | 298.100 | 72,3% |',
  '| Dinas Kesehatan | 305.200 | 231.900 | 76,0% |',
  '| Badan Keuangan Daerah | 88.400 | 70.150 | 79,4% |',
  '| Dinas Pekerjaan Umum | 276.800 | 163.300 | 59,0% |'
].join('\n');

const DEMO_CHART = {
  type: 'bar',
  title: 'Serapan anggaran triwulan III 2026',
  labels: ['Pendidikan', 'Kesehatan', 'Keuangan', 'Pekerjaan Umum'],
  datasets: [
    { label: 'Pagu', data: [412.5, 305.2, 88.4, 276.8] },
    { label: 'Realisasi', data: [298.1, 231.9, 70.15, 163.3] }
  ]
};

const DEMO_LETTER = `# Undangan Rapat Koordinasi Anggaran 2027

Nomor: 005/412/BKD/2026
Lampiran: 1 (satu) berkas
Perihal: Rapat Koordinasi Penyusunan Anggaran

Yth. Kepala OPD se-Kabupaten Wirosa

Dengan hormat, dalam rangka penyusunan Rancangan Anggaran Pendapatan dan Belanja Daerah Tahun Anggaran 2027, kami mengundang Bapak/Ibu untuk hadir pada:

| Hari/Tanggal | Waktu | Tempat |
|---|---|---|
| Senin, 4 Januari 2027 | 09.00 WIB – selesai | Aula Badan Keuangan Daerah |

Mengingat pentingnya acara ini, kehadiran Bapak/Ibu sangat kami harapkan.

Kepala Badan Keuangan Daerah`;

const DEMO_DECK = `# Realisasi Anggaran 2026
Kabupaten Wirosa · Triwulan III
---
## Ringkasan
- Serapan rata-rata 71,7%
- Tertinggi: Badan Keuangan Daerah (79,4%)
- Perlu perhatian: Dinas Pekerjaan Umum (59,0%)
---
## Serapan per OPD
\`\`\`chart
${JSON.stringify(DEMO_CHART)}
\`\`\`
---
## Langkah berikutnya
1. Percepatan lelang fisik
2. Evaluasi bulanan bersama OPD
3. Laporan ke Bupati tiap akhir bulan`;

const DEMO_HTML = `<!DOCTYPE html>
<html lang="id"><head><meta charset="utf-8"><title>Pengumuman</title>
<style>body{font-family:system-ui;margin:0;background:#f4f7fb;color:#142033}
.hero{background:#083a78;color:#fff;padding:32px 28px}.hero h1{margin:0 0 6px}
.cards{display:grid;grid-template-columns:repeat(auto-fit,minmax(180px,1fr));gap:14px;padding:24px 28px}
.card{background:#fff;border:1px solid #d0dae6;border-radius:8px;padding:16px}</style></head>
<body><div class="hero"><h1>Layanan Publik Terpadu</h1><p>Pemerintah Kabupaten Wirosa</p></div>
<div class="cards"><div class="card"><b>Perizinan</b><p>Izin usaha selesai dalam 3 hari kerja.</p></div>
<div class="card"><b>Kependudukan</b><p>KTP-el dan KK dilayani setiap hari kerja.</p></div>
<div class="card"><b>Pengaduan</b><p>Sampaikan keluhan melalui WhatsApp resmi.</p></div></div></body></html>`;

function lastUserText(messages) {
  const last = [...(messages ?? [])].reverse().find((m) => m?.role === 'user');
  return String(last?.content ?? '')
    .replace(/\n\n\[CANVAS_SEKARANG[\s\S]*$/, '')
    .trim();
}

/** The demo assistant: a streamed answer made from the question's key words. */
export function demoAnswer(messages) {
  const question = lastUserText(messages).toLowerCase();
  const envelope = (message, extra = {}) => ({ type: 'final', message, ...extra });
  if (/tabel|table/.test(question)) {
    const text = `Berikut rekap realisasi anggaran per OPD sampai triwulan III 2026:\n\n\`\`\`md\n${DEMO_TABLE}\n\`\`\`\n\nSerapan terendah ada di Dinas Pekerjaan Umum.`;
    return { text, done: { message: text } };
  }
  if (/grafik|chart|diagram/.test(question)) {
    const content = `# Serapan Anggaran Triwulan III 2026\n\n\`\`\`chart\n${JSON.stringify(DEMO_CHART)}\n\`\`\`\n\nSerapan tertinggi dicapai Badan Keuangan Daerah (79,4%), terendah Dinas Pekerjaan Umum (59,0%).`;
    return {
      done: envelope('Grafik serapan anggaran per OPD sudah saya siapkan.', {
        chart: DEMO_CHART,
        canvas: { kind: 'markdown', title: 'Serapan Anggaran', content },
        navigate: { kind: 'grafik' }
      })
    };
  }
  if (/presentasi|slide|ppt/.test(question)) {
    return {
      done: envelope('Presentasi realisasi anggaran sudah siap di canvas.', {
        canvas: { kind: 'pptx', title: 'Realisasi Anggaran 2026', content: DEMO_DECK }
      })
    };
  }
  if (/html|halaman|desain/.test(question)) {
    return { done: envelope('Desain halaman pengumuman sudah saya buat.', { canvas: { kind: 'html', title: 'Layanan Publik Terpadu', content: DEMO_HTML } }) };
  }
  if (/surat|dokumen|undangan|laporan/.test(question)) {
    return {
      done: envelope('Draf surat undangan sudah saya tuliskan di canvas. Silakan periksa dan ubah bila perlu.', {
        canvas: { kind: 'docx', title: 'Undangan Rapat Koordinasi Anggaran', content: DEMO_LETTER }
      })
    };
  }
  const text =
    'Halo! Saya asisten AI Lantara Data. Coba minta saya membuat "surat undangan", "tabel realisasi", "grafik serapan", "presentasi anggaran" atau "desain html" — hasilnya tampil di canvas dan bisa disimpan ke Drive.';
  return { text, done: { message: text } };
}

/** The event list of a demo answer: the text (or the envelope's JSON text) in pieces, then done. */
function demoEvents(answer) {
  const text = answer.text ?? JSON.stringify(answer.done);
  const events = [{ event: 'status', data: { state: 'thinking' } }];
  for (let i = 0; i < text.length; i += 24) events.push({ event: 'delta', data: { text: text.slice(i, i + 24) }, delay: 25 });
  events.push({ event: 'done', data: { ...answer.done, session_id: 'demo-session' } });
  return events;
}

function encodeEvents(events, crlf) {
  const nl = crlf ? '\r\n' : '\n';
  return events.map((e) => ({
    text: `${e.event ? `event: ${e.event}${nl}` : ''}data: ${typeof e.data === 'string' ? e.data : JSON.stringify(e.data)}${nl}${nl}`,
    delay: e.delay ?? 0
  }));
}

const wait = (ms) => (ms > 0 ? new Promise((done) => setTimeout(done, ms)) : Promise.resolve());

export function makeAi(context) {
  const { send, parseJson } = context;
  const state = {
    /** queued answers of /ai/chat, first first */
    queue: [],
    /** parsed bodies of every /ai/chat request */
    chats: [],
    titles: [],
    /** one-shot or lasting answer of /ai/title: {status, body} */
    titleAnswer: null,
    automations: context.demo ? DEMO_AUTOMATIONS() : [],
    /** refusals by operation (list, toggle, run, delete): {status, body}; body '' answers with an empty body */
    refuse: {},
    /** the answer of a run: {status, detail} */
    runAnswer: null
  };

  async function stream(res, answer) {
    res.writeHead(answer.status ?? 200, { 'Content-Type': 'text/event-stream; charset=utf-8', 'Cache-Control': 'no-cache' });
    res.flushHeaders?.();
    for (const piece of encodeEvents(answer.events ?? [], answer.crlf)) {
      await wait(piece.delay ?? answer.delay ?? 0);
      const bytes = Buffer.from(piece.text, 'utf8');
      const size = answer.chunk ?? bytes.length;
      for (let at = 0; at < bytes.length; at += size) {
        if (at > 0) await wait(answer.chunkDelay ?? 0);
        if (res.destroyed) return;
        res.write(bytes.subarray(at, at + size));
      }
    }
    res.end();
  }

  async function chat(res, body) {
    const request = parseJson(body) ?? {};
    state.chats.push(request);
    const answer = state.queue.shift() ?? (() => {
      const demo = demoAnswer(request.messages);
      return { events: demoEvents(demo) };
    })();
    await wait(answer.headerDelay ?? 0);
    if (answer.events) return stream(res, answer);
    return send(res, answer.status ?? 200, answer.body ?? answer.json ?? {});
  }

  function refused(res, operation) {
    const refusal = state.refuse[operation];
    if (!refusal) return false;
    send(res, refusal.status ?? 500, refusal.body ?? { error: 'ditolak' });
    return true;
  }

  function automation(req, res, path, body) {
    if (path === '/api/v1/ai/automations' && req.method === 'GET') {
      if (refused(res, 'list')) return true;
      return send(res, 200, { items: state.automations });
    }
    const match = /^\/api\/v1\/ai\/automations\/([^/]+)(\/run)?$/.exec(path);
    if (!match) return false;
    const id = decodeURIComponent(match[1]);
    const item = state.automations.find((a) => a.id === id);
    if (!item) return send(res, 404, { error: 'otomatisasi tidak ditemukan' });
    if (match[2] && req.method === 'POST') {
      if (refused(res, 'run')) return true;
      const answer = state.runAnswer ?? { status: 'ok', detail: `${item.name} selesai dijalankan` };
      if (answer.status === 'ok') Object.assign(item, { last_status: 'ok', last_result: answer.detail ?? '' });
      return send(res, 200, { ...answer, item: { ...item } });
    }
    if (!match[2] && req.method === 'PATCH') {
      if (refused(res, 'toggle')) return true;
      const change = parseJson(body) ?? {};
      if (typeof change.enabled === 'boolean') item.enabled = change.enabled;
      return send(res, 200, { ...item });
    }
    if (!match[2] && req.method === 'DELETE') {
      if (refused(res, 'delete')) return true;
      state.automations = state.automations.filter((a) => a !== item);
      return send(res, 200, { ok: true });
    }
    return false;
  }

  return {
    name: 'ai',
    state,
    /**
     * Queues the next /ai/chat answer: {json, status} for a whole answer, or {events:
     * [{event, data, delay}], chunk, chunkDelay, crlf} for a stream; headerDelay holds the headers back.
     */
    script(answer) {
      state.queue.push(answer);
    },
    handle(req, res, path, { body }) {
      if (path === '/api/v1/ai/chat' && req.method === 'POST') {
        chat(res, body).catch(() => res.destroy());
        return true;
      }
      if (path === '/api/v1/ai/title' && req.method === 'POST') {
        const request = parseJson(body) ?? {};
        state.titles.push(request);
        if (state.titleAnswer) return send(res, state.titleAnswer.status ?? 200, state.titleAnswer.body ?? {});
        const first = String(request.messages?.find((m) => m.role === 'user')?.content ?? 'Percakapan');
        return send(res, 200, { title: `Topik: ${first.replace(/\[file:[^\]]*\]\([^)]*\)/g, '').trim().slice(0, 36)}` });
      }
      if (path.startsWith('/api/v1/ai/automations')) return automation(req, res, path, body);
      return false;
    },
    reset() {
      state.queue.length = 0;
      state.chats.length = 0;
      state.titles.length = 0;
      state.titleAnswer = null;
      state.automations = context.demo ? DEMO_AUTOMATIONS() : [];
      state.refuse = {};
      state.runAnswer = null;
    }
  };
}
