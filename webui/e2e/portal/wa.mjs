// The fake portal's WhatsApp desk under /api/v1/wa: gateway status and QR, chats, messages,
// sending, and the employee contacts. The record styles are the portal's own mix (camelCase
// chats and messages, snake_case status, Indonesian contact fields). Knobs: the gateway state,
// which list shape the chat and message answers use, per-chat delays of the message answers,
// and refusals by operation.

const QR_SVG = (() => {
  // A fixed 21×21 pattern with the three finder squares: enough to look like a QR code.
  const cells = [];
  const finder = (x, y) => {
    for (let i = 0; i < 7; i += 1)
      for (let j = 0; j < 7; j += 1)
        if (i === 0 || j === 0 || i === 6 || j === 6 || (i > 1 && i < 5 && j > 1 && j < 5)) cells.push([x + i, y + j]);
  };
  finder(0, 0);
  finder(14, 0);
  finder(0, 14);
  let seed = 7;
  for (let x = 0; x < 21; x += 1)
    for (let y = 0; y < 21; y += 1) {
      const inFinder = (x < 8 && y < 8) || (x > 12 && y < 8) || (x < 8 && y > 12);
      seed = (seed * 1103515245 + 12345) & 0x7fffffff;
      if (!inFinder && seed % 3 === 0) cells.push([x, y]);
    }
  const rects = cells.map(([x, y]) => `<rect x="${x + 2}" y="${y + 2}" width="1" height="1"/>`).join('');
  const svg = `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 25 25" shape-rendering="crispEdges"><rect width="25" height="25" fill="#fff"/><g fill="#111">${rects}</g></svg>`;
  return `data:image/svg+xml;base64,${Buffer.from(svg).toString('base64')}`;
})();

const DEMO_CHATS = () => [
  {
    key: '6281234567001@c.us',
    record: { chatId: '6281234567001@c.us', pushName: 'Sri Wahyuni (Dinas Pendidikan)' },
    messages: [
      { body: 'Selamat pagi, apakah jadwal rapat koordinasi anggaran sudah ditetapkan?', fromMe: false },
      { body: 'Selamat pagi Bu Sri. Rapat dijadwalkan Senin, 4 Januari 2027 pukul 09.00 di Aula BKD.', fromMe: true },
      { body: 'Baik, terima kasih. Undangan resminya dikirim lewat Kotak Surat ya?', fromMe: false }
    ]
  },
  {
    key: '6281234567002@c.us',
    record: { id: '6281234567002@c.us', name: 'Bambang Sutrisno' },
    messages: [
      { text: 'Pak, laporan realisasi triwulan III Dinas PU sudah diunggah ke Drive.', fromMe: false },
      { text: 'Terima kasih Pak Bambang, segera kami periksa.', fromMe: true }
    ]
  },
  {
    key: '6281234567003@c.us',
    record: { chatId: '6281234567003@c.us' },
    messages: [{ body: 'Mohon info syarat perpanjangan izin usaha.', fromMe: false }]
  }
];

const DEMO_CONTACTS = () => [
  { id: 'ct-1', nama: 'Sri Wahyuni', jabatan: 'Kepala Bidang Anggaran', bidang: 'Dinas Pendidikan', phone: '6281234567001', gmail: 'sri.wahyuni@gmail.com', notes: '' },
  { id: 'ct-2', nama: 'Bambang Sutrisno', jabatan: 'Staf Perencanaan', bidang: 'Dinas Pekerjaan Umum', phone: '6281234567002', gmail: '', notes: 'Kontak laporan fisik' },
  { id: 'ct-3', nama: 'Ratna Dewi', jabatan: '', bidang: '', phone: '081298765432', gmail: '', notes: '' }
];

const wait = (ms) => (ms > 0 ? new Promise((done) => setTimeout(done, ms)) : Promise.resolve());

export function makeWa(context) {
  const { send, parseJson } = context;
  let contactCounter = 100;
  const fresh = () => ({
    status: { status: 'ready', enabled: true, persona: 'Asisten Pemkab Wirosa', model: '', note: '', last_error: '' },
    /** what GET /wa/qr answers while the gateway is not ready */
    qr: { status: 'qr', qrCode: QR_SVG },
    /** whether POST /wa/start makes the gateway ready at once */
    readyAfterStart: false,
    chats: context.demo ? DEMO_CHATS() : [],
    contacts: context.demo ? DEMO_CONTACTS() : [],
    /** 'list', 'items' or 'chats' / 'messages': the shape of the list answers */
    shape: 'list',
    /** chat id → ms before its messages answer */
    messageDelay: {},
    /** refusals by operation (status, qr, start, chats, messages, send, contacts, save, delete): {status, body} */
    refuse: {},
    sent: []
  });
  const state = fresh();

  function refused(res, operation) {
    const refusal = state.refuse[operation];
    if (!refusal) return false;
    send(res, refusal.status ?? 500, refusal.body ?? { error: 'ditolak' });
    return true;
  }

  const chatRecord = (chat) => {
    const last = chat.messages[chat.messages.length - 1];
    return { ...chat.record, lastMessage: last ? last.body ?? last.text ?? '' : '' };
  };

  function list(res, items, key) {
    if (state.shape === 'items') return send(res, 200, { items });
    if (state.shape === key) return send(res, 200, { [key]: items });
    return send(res, 200, items);
  }

  async function messages(res, chatId) {
    await wait(state.messageDelay[chatId] ?? 0);
    const chat = state.chats.find((c) => c.key === chatId);
    return list(res, chat ? chat.messages : [], 'messages');
  }

  function contactBody(body) {
    const given = parseJson(body) ?? {};
    const pick = (k) => (typeof given[k] === 'string' ? given[k] : '');
    return { nama: pick('nama'), jabatan: pick('jabatan'), bidang: pick('bidang'), phone: pick('phone'), gmail: pick('gmail'), notes: pick('notes') };
  }

  return {
    name: 'wa',
    state,
    handle(req, res, path, { body, query }) {
      if (!path.startsWith('/api/v1/wa/')) return false;
      const method = req.method;
      const op = path.slice('/api/v1/wa/'.length);
      if (method === 'GET' && op === 'status') return refused(res, 'status') || send(res, 200, state.status);
      if (method === 'GET' && op === 'qr') {
        if (refused(res, 'qr')) return true;
        return send(res, 200, state.status.status === 'ready' ? { status: 'ready' } : state.qr);
      }
      if (method === 'POST' && op === 'start') {
        if (refused(res, 'start')) return true;
        state.status = { ...state.status, status: state.readyAfterStart ? 'ready' : 'qr' };
        return send(res, 200, { ok: true });
      }
      if (method === 'GET' && op === 'chats') {
        if (refused(res, 'chats')) return true;
        return list(res, state.chats.map(chatRecord), 'chats');
      }
      if (method === 'GET' && op === 'messages') {
        if (refused(res, 'messages')) return true;
        messages(res, query.get('chatId') ?? '').catch(() => res.destroy());
        return true;
      }
      if (method === 'POST' && op === 'send') {
        if (refused(res, 'send')) return true;
        const given = parseJson(body) ?? {};
        const chat = state.chats.find((c) => c.key === given.chatId);
        if (!chat || typeof given.text !== 'string' || given.text.trim() === '') return send(res, 400, { error: 'chatId dan text wajib' });
        chat.messages.push({ body: given.text, fromMe: true });
        state.sent.push(given);
        return send(res, 200, { ok: true });
      }
      if (op === 'contacts' && method === 'GET') {
        if (refused(res, 'contacts')) return true;
        const q = (query.get('q') ?? '').toLowerCase();
        const items = q
          ? state.contacts.filter((c) => [c.nama, c.jabatan, c.bidang, c.phone].some((v) => String(v).toLowerCase().includes(q)))
          : state.contacts;
        return send(res, 200, { items });
      }
      if (op === 'contacts' && method === 'POST') {
        if (refused(res, 'save')) return true;
        contactCounter += 1;
        const contact = { id: `ct-${contactCounter}`, ...contactBody(body) };
        state.contacts.push(contact);
        return send(res, 200, contact);
      }
      const one = /^contacts\/([^/]+)$/.exec(op);
      if (one) {
        const id = decodeURIComponent(one[1]);
        const contact = state.contacts.find((c) => c.id === id);
        if (!contact) return send(res, 404, { error: 'kontak tidak ditemukan' });
        if (method === 'PUT') {
          if (refused(res, 'save')) return true;
          Object.assign(contact, contactBody(body));
          return send(res, 200, contact);
        }
        if (method === 'DELETE') {
          if (refused(res, 'delete')) return true;
          state.contacts = state.contacts.filter((c) => c !== contact);
          return send(res, 200, { ok: true });
        }
      }
      return send(res, 404, { error: 'tidak ditemukan' });
    },
    reset() {
      Object.assign(state, fresh());
    }
  };
}
