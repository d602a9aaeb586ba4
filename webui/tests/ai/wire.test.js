import { describe, expect, it } from 'vitest';
import {
  answerText,
  buildChatMessages,
  chatRequestBody,
  cleanReplyText,
  displayText,
  extractReplyText,
  guessMime,
  isDriveAttachment,
  isMessageVisible,
  normalizeStoredMessage,
  parseAiReply,
  parseAttachmentMarks,
  storedAttachment,
  stripAttachmentMarks,
  streamingText,
  withAttachmentMarks
} from '$lib/ai/wire.js';
import { createEventParser } from '$lib/ai/stream.js';

const UUID = '3f2a1c4e-5b6d-4e7f-8a9b-0c1d2e3f4a5b';

describe('answer envelopes', () => {
  it.each([
    ['plain text is no envelope', 'Halo', null],
    ['an envelope with type final', '{"type":"final","message":"Halo"}', 'Halo'],
    ['a fenced json envelope', '```json\n{"message":"Dari pagar"}\n```', 'Dari pagar'],
    ['broken JSON with a message member', '{"type":"final","message":"Baris\\nkedua" , "canvas": {', 'Baris\nkedua'],
    ['an object without envelope members', '{"foo":1}', null],
    ['a list', '[1,2]', null],
    ['reply holding an envelope', { reply: '{"message":"Dalam"}' }, 'Dalam'],
    ['reply as text with a canvas', { reply: 'Teks', canvas: { kind: 'md', content: '# A' } }, 'Teks']
  ])('%s', (_, value, message) => {
    const reply = parseAiReply(value);
    if (message === null) expect(reply).toBeNull();
    else expect(reply?.message).toBe(message);
  });

  it('reads the canvas with its kind word, default title and text content', () => {
    const reply = parseAiReply({ message: 'x', canvas: { kind: 'Slides', content: 42 }, chart: { labels: ['a'] } });
    expect(reply?.canvas).toEqual({ kind: 'pptx', title: 'Canvas', content: '42' });
    expect(reply?.chart).toEqual({ labels: ['a'] });
    const inner = parseAiReply({ reply: '{"message":"m","canvas":{"kind":"html","title":"T","content":"<p>"}}', navigate: { kind: 'folder', id: 'F' } });
    expect(inner).toMatchObject({ message: 'm', canvas: { kind: 'html', title: 'T' }, navigate: { kind: 'folder', id: 'F' } });
  });

  it.each([
    ['{"type":"final","message":"Halo"}', 'Halo'],
    ['{', ''],
    ['{"type', ''],
    ['{"type":"final","mess', ''],
    ['{"type":"final","message":"Hal', ''],
    ['{"type":"final","message":"Halo dunia"', 'Halo dunia'],
    ['Baik. {"message":"Ini isinya"}', 'Ini isinya'],
    ['Baik, sebentar. {"canv', 'Baik, sebentar.'],
    ['Teks biasa [dengan] kurung', 'Teks biasa dengan kurung'],
    ['Sebelum ```js\nx()\n``` sesudah', 'Sebelum sesudah']
  ])('extractReplyText(%j) = %j', (text, expected) => {
    expect(extractReplyText(text)).toBe(expected);
  });

  it('every prefix of a streamed envelope reads without failing and never shows braces', () => {
    const full = '{"type":"final","message":"Ringkasan anggaran 2026 siap.","canvas":{"kind":"md","content":"# A"}}';
    for (let i = 1; i <= full.length; i += 1) {
      const shown = streamingText(full.slice(0, i));
      expect(shown).not.toMatch(/[{}[\]"]/);
      expect('Ringkasan anggaran 2026 siap.'.startsWith(shown) || shown === '').toBe(true);
    }
    expect(displayText(full)).toBe('Ringkasan anggaran 2026 siap.');
  });

  it('cleans chrome words of envelopes', () => {
    expect(cleanReplyText('"TYPE" : "Final" "message": Halo   dunia ```x')).toBe('Halo dunia');
  });

  it.each([
    [{ message: '{"message":"A"}' }, '{"message":"A"}'],
    [{ type: 'final', reply: '{"message":"B"}' }, 'B'],
    [{ reply: 'Jawaban' }, 'Jawaban'],
    [{ reply: '{bukan json' }, ''],
    [{ other: 1 }, ''],
    [null, '']
  ])('answerText(%j)', (answer, text) => {
    expect(answerText(answer)).toBe(text);
  });
});

describe('request body', () => {
  it.each([
    ['Tolong ringkas', [{ id: 'D', name: 'data.xlsx' }], 'Tolong ringkas [file:data.xlsx](D)'],
    ['Tolong ringkas [file:data.xlsx](D)', [{ id: 'D', name: 'data.xlsx' }], 'Tolong ringkas [file:data.xlsx](D)'],
    ['lihat D', [{ id: 'D', name: 'data.xlsx' }], 'lihat D'],
    ['', [{ id: 'A', name: 'a.pdf' }, { id: 'B', name: 'b.pdf' }], '[file:a.pdf](A) [file:b.pdf](B)']
  ])('withAttachmentMarks(%j)', (content, attachments, expected) => {
    expect(withAttachmentMarks(content, attachments)).toBe(expected);
  });

  it('embeds the answers\' canvases and the canvas on screen after the last question', () => {
    const canvas = { kind: 'markdown', title: 'Laporan', content: '# Isi' };
    const messages = buildChatMessages(
      [
        { role: 'user', content: 'Buat laporan' },
        { role: 'assistant', content: 'Ini', canvas },
        { role: 'user', content: 'Revisi', attachments: [{ id: 'X', name: 'x.pdf' }] }
      ],
      { kind: 'markdown', title: 'Laporan', content: '# Isi baru' }
    );
    expect(messages[0]).toEqual({ role: 'user', content: 'Buat laporan' });
    expect(messages[1].content).toBe('Ini\n\n[CANVAS_AKTIF kind=markdown title=Laporan]\n# Isi\n[/CANVAS_AKTIF]');
    expect(messages[2].content).toBe(
      'Revisi [file:x.pdf](X)\n\n[CANVAS_SEKARANG kind=markdown title=Laporan. Jika user minta revisi, WAJIB kirim ulang canvas lengkap yang sudah diubah (jangan klaim saja).]\n# Isi baru\n[/CANVAS_SEKARANG]'
    );
  });

  it('sends stream false and omits a missing session id', () => {
    expect(JSON.parse(chatRequestBody('', [{ role: 'user', content: 'a' }], null))).toEqual({
      stream: false,
      messages: [{ role: 'user', content: 'a' }]
    });
    expect(JSON.parse(chatRequestBody('S1', [], null)).session_id).toBe('S1');
  });
});

describe('marks and stored messages', () => {
  it('strips and parses marks, one attachment per distinct id', () => {
    const text = 'Lihat  [file:a.pdf](A) dan\t \n\n\n\n[file:b.png](B) [file:a.pdf](A) akhir';
    expect(stripAttachmentMarks(text)).toBe('Lihat dan\n\n akhir');
    expect(parseAttachmentMarks(text).attachments).toEqual([
      { id: 'A', name: 'a.pdf', kind: 'drive' },
      { id: 'B', name: 'b.png', kind: 'drive' }
    ]);
  });

  it('normalises stored messages', () => {
    expect(normalizeStoredMessage({ role: 'user', content: 'x [file:a.pdf](A)' })).toEqual({
      role: 'user',
      content: 'x',
      attachments: [{ id: 'A', name: 'a.pdf', kind: 'drive' }]
    });
    const answer = normalizeStoredMessage({
      role: 'assistant',
      content: '{"message":"Siap","canvas":{"kind":"html","content":"<b>x</b>"}}',
      streaming: true
    });
    expect(answer).toEqual({ role: 'assistant', content: 'Siap', canvas: { kind: 'html', title: 'Canvas', content: '<b>x</b>' } });
    expect(normalizeStoredMessage({ role: 'assistant', content: 'biasa' })).toEqual({ role: 'assistant', content: 'biasa' });
  });

  it.each([
    [{ role: 'user', content: '  ' }, false],
    [{ role: 'user', content: '', attachments: [{ id: 'a' }] }, true],
    [{ role: 'assistant', content: '{}' }, false],
    [{ role: 'assistant', content: '', chart: { labels: ['a'] } }, true],
    [{ role: 'assistant', content: '', canvas: { content: 'x' } }, true]
  ])('isMessageVisible(%j) = %s', (message, visible) => {
    expect(isMessageVisible(message)).toBe(visible);
  });

  it('stores attachments without object URLs and marks UUID ids as drive files', () => {
    expect(storedAttachment({ id: UUID, name: 'foto.JPG', kind: 'local', preview: 'blob:x', blobUrl: 'blob:x', file: {} })).toEqual({
      id: UUID, name: 'foto.JPG', kind: 'drive', mime: 'image/jpg'
    });
    expect(isDriveAttachment({ id: 'local-1', kind: 'local' })).toBe(false);
    expect([guessMime('a.SVG'), guessMime('b.mov'), guessMime('c.yaml'), guessMime('d.zip', 'x')]).toEqual([
      'image/svg', 'video/mp4', 'text/plain', 'x'
    ]);
  });
});

describe('event stream reader', () => {
  const stream =
    'event: delta\ndata: {"text":"Halo "}\n\n' +
    'event: delta\r\ndata: {"text":"dunia é😀"}\r\n\r\n' +
    'event: status\ndata: {"state":"tool"}\n\n' +
    'data: bukan json\n' +
    'data:\n' +
    'event: done\ndata: {"message":"Halo dunia é😀","session_id":"S"}\n\n' +
    'event: error\ndata: {"error":"gagal","code":"E-AI-002"}\n';
  const bytes = new TextEncoder().encode(stream);
  const all = (chunks) => {
    const parser = createEventParser();
    const events = chunks.flatMap((chunk) => parser.push(chunk));
    return [...events, ...parser.end()];
  };
  const whole = all([bytes]);

  it('reads delta, status, done and error events and skips data that is not JSON', () => {
    expect(whole).toEqual([
      { event: 'delta', data: { text: 'Halo ' } },
      { event: 'delta', data: { text: 'dunia é😀' } },
      { event: 'status', data: { state: 'tool' } },
      { event: 'done', data: { message: 'Halo dunia é😀', session_id: 'S' } },
      { event: 'error', data: { error: 'gagal', code: 'E-AI-002' } }
    ]);
  });

  it('gives the same events for every split into two and three chunks', () => {
    for (let i = 0; i <= bytes.length; i += 1) {
      expect(all([bytes.slice(0, i), bytes.slice(i)])).toEqual(whole);
    }
    for (let i = 0; i < bytes.length; i += 7) {
      for (let j = i; j <= bytes.length; j += 5) {
        expect(all([bytes.slice(0, i), bytes.slice(i, j), bytes.slice(j)])).toEqual(whole);
      }
    }
  });

  it('gives the same events byte by byte', () => {
    expect(all(Array.from(bytes, (b) => Uint8Array.of(b)))).toEqual(whole);
  });
});
