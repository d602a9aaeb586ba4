// The samples of the API documentation page. They only describe the external endpoints; the web
// UI itself never calls them.

export const SAMPLE_BASE = 'https://<alamat-server>/api/v1';
export const SAMPLE_KEY = 'ldk_xxxxxxxxxxxxxxxxxxxxxxxx';

export const AUTH_SAMPLES = Object.freeze([
  {
    title: 'A. Header X-API-Key (disarankan)',
    code: `curl -H "X-API-Key: ${SAMPLE_KEY}" \\\n  ${SAMPLE_BASE}/ext/folders`
  },
  {
    title: 'B. Bearer token',
    code: `curl -H "Authorization: Bearer ${SAMPLE_KEY}" \\\n  ${SAMPLE_BASE}/ext/folders`
  },
  {
    title: 'C. Basic Auth',
    code: `curl -u "bot.simpeg:<password-api>" \\\n  ${SAMPLE_BASE}/ext/folders`
  }
]);

export const ENDPOINTS = Object.freeze([
  {
    title: '6.1 Arsip berkas · folder root',
    method: 'GET',
    path: '/ext/folders',
    note: 'Daftar folder root dalam scope key.',
    code: '{\n  "items": [\n    { "id": "<folder-id>", "name": "Arsip 2026", … }\n  ]\n}'
  },
  {
    title: '6.2 Arsip berkas · isi folder',
    method: 'GET',
    path: '/ext/folders/{id}',
    note: 'Isi satu folder: folder itu sendiri, sub-folder dan file di dalamnya.',
    code: '{\n  "folder": { "id": "<folder-id>", "name": "Arsip 2026" },\n  "folders": [ … ],\n  "files": [ … ]\n}'
  },
  {
    title: '6.3 Arsip berkas · daftar file scope',
    method: 'GET',
    path: '/ext/files',
    note: 'Semua file yang boleh dibaca oleh key ini.'
  },
  {
    title: '6.4 Arsip berkas · metadata file',
    method: 'GET',
    path: '/ext/files/{id}',
    note: 'Nama, ukuran, hash dan waktu ubah satu file.'
  },
  {
    title: '6.5 Arsip berkas · unduh konten',
    method: 'GET',
    path: '/ext/files/{id}/content',
    note: 'Isi file apa adanya, dengan tipe application/octet-stream.',
    code: `curl -H "X-API-Key: ${SAMPLE_KEY}" \\\n  -o laporan.pdf \\\n  ${SAMPLE_BASE}/ext/files/<file-id>/content`
  },
  {
    title: '6.6 Asisten AI · chat',
    method: 'POST',
    path: '/ext/ai/chat',
    note:
      'Hanya untuk key dengan Akses AI Chat "Izin". messages wajib; session_id dan stream opsional (stream true = server-sent events). Rangkaian tool yang panjang bisa memakan waktu sampai sekitar 6 menit.',
    code:
      '{\n  "session_id": "",\n  "stream": false,\n  "messages": [\n    { "role": "user", "content": "Ringkas laporan keuangan triwulan I." }\n  ]\n}'
  }
]);

export const PYTHON_SAMPLE = `import requests

BASE = "${SAMPLE_BASE}"
HEADERS = {"X-API-Key": "${SAMPLE_KEY}"}

# Folder root dalam scope key
roots = requests.get(f"{BASE}/ext/folders", headers=HEADERS, timeout=60)
roots.raise_for_status()
folders = roots.json()["items"]
print("Folder root:", [f["name"] for f in folders])

# Buka folder pertama
if folders:
    isi = requests.get(f"{BASE}/ext/folders/{folders[0]['id']}", headers=HEADERS, timeout=60)
    print("Isi folder:", isi.json())

# Tanya Asisten AI (hanya bila Akses AI Chat = Izin)
jawab = requests.post(
    f"{BASE}/ext/ai/chat",
    headers=HEADERS,
    json={
        "session_id": "",
        "stream": False,
        "messages": [{"role": "user", "content": "Berapa jumlah berkas di arsip ini?"}],
    },
    timeout=360,
)
print(jawab.status_code)
print(jawab.text[:500])`;

export const STATUS_CODES = Object.freeze([
  ['200 / 201', 'Berhasil.'],
  ['400', 'Body atau parameter tidak valid.'],
  ['401', 'Key atau kredensial Basic tidak ada, salah, atau sudah dicabut.'],
  ['403', 'Di luar scope OPD, atau akses AI chat ditolak.'],
  ['404', 'Folder atau file tidak ditemukan.'],
  ['500', 'Kesalahan pada server.']
]);
