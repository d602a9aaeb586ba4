import { afterEach, describe, expect, it, vi } from 'vitest';
import { attachmentFileName, attachmentTarget, mergeUploaded, uploadAttachments } from '$lib/ai/attachments.js';
import { exchangeChat, fetchTitle } from '$lib/ai/exchange.js';
import { withPreviewPolicy } from '$lib/ai/previewPolicy.js';
import { scriptedFetch } from '../support/fetch.js';

function streamResponse(text, size) {
  const bytes = new TextEncoder().encode(text);
  const body = new ReadableStream({
    start(controller) {
      for (let i = 0; i < bytes.length; i += size) controller.enqueue(bytes.slice(i, i + size));
      controller.close();
    }
  });
  return new Response(body, { status: 200, headers: { 'Content-Type': 'text/event-stream; charset=utf-8' } });
}

afterEach(() => localStorage.clear());

describe('chat exchange', () => {
  it('sends the bearer token straight, without refreshing on 401', async () => {
    localStorage.setItem('ld_access', 'tok');
    const fetch = scriptedFetch([{ status: 401, body: { error: 'token expired' } }]);
    vi.stubGlobal('fetch', fetch);
    expect(await exchangeChat('{}')).toEqual({ kind: 'unauthorized' });
    expect(fetch.calls).toHaveLength(1);
    expect(fetch.calls[0].url).toBe('/api/v1/ai/chat');
    expect(fetch.calls[0].headers.get('Authorization')).toBe('Bearer tok');
  });

  it.each([
    [{ status: 502, body: { error: 'upstream run id missing' } }, 'E-AI-004'],
    [{ status: 500, body: 'not json' }, 'E-AI-001'],
    [{ networkError: true }, 'E-AI-001']
  ])('classifies a failure %#', async (answer, code) => {
    vi.stubGlobal('fetch', scriptedFetch([answer]));
    expect(await exchangeChat('{}')).toMatchObject({ kind: 'failure', code });
  });

  it('reads a whole JSON answer', async () => {
    vi.stubGlobal('fetch', scriptedFetch([{ body: { reply: '{"message":"Halo"}', session_id: 's' } }]));
    expect(await exchangeChat('{}')).toMatchObject({ kind: 'answer', text: 'Halo', streamedForm: false, answer: { session_id: 's' } });
  });

  it('streams deltas in pieces of three bytes, drops them on status and ends with done', async () => {
    const text =
      'event: delta\ndata: {"text":"Sebentar é"}\n\nevent: status\ndata: {}\n\nevent: delta\r\ndata: {"text":"Halo 😀"}\r\n\r\nevent: done\ndata: {"message":"Halo 😀"}\n\n';
    vi.stubGlobal('fetch', () => Promise.resolve(streamResponse(text, 3)));
    const seen = [];
    let statuses = 0;
    const result = await exchangeChat('{}', { onDelta: (_, all) => seen.push(all), onStatus: () => (statuses += 1) });
    expect(seen).toEqual(['Sebentar é', 'Halo 😀']);
    expect(statuses).toBe(1);
    expect(result).toMatchObject({ kind: 'answer', streamed: 'Halo 😀', answer: { message: 'Halo 😀' } });
  });

  it('turns an error event into a failure with its code, and a stream without done into an end', async () => {
    vi.stubGlobal('fetch', () => Promise.resolve(streamResponse('event: error\ndata: {"error":"validation_error","code":"E-AI-005"}\n\n', 5)));
    expect(await exchangeChat('{}')).toMatchObject({ kind: 'failure', code: 'E-AI-005', message: 'AI stream gagal' });
    vi.stubGlobal('fetch', () => Promise.resolve(streamResponse('event: delta\ndata: {"text":"ab"}\n', 2)));
    expect(await exchangeChat('{}')).toEqual({ kind: 'ended', streamed: 'ab' });
  });

  it('keeps the fallback title on any failure', async () => {
    vi.stubGlobal('fetch', scriptedFetch([{ body: { title: '  Judul dari server  ' } }, { status: 401, body: {} }, { body: { title: '  ' } }]));
    expect(await fetchTitle([], 'F')).toBe('Judul dari server');
    expect(await fetchTitle([], 'F')).toBe('F');
    expect(await fetchTitle([], 'F')).toBe('F');
  });
});

describe('attachments', () => {
  it.each([
    [{ name: 'image.png', type: 'image/png' }, 'paste', 'tempel-7.png'],
    [{ name: '{3F2A1C4E-5B6D-4E7F-8A9B-0C1D2E3F4A5B}', type: 'application/pdf' }, 'local', 'unggah-7.pdf'],
    [{ name: 'blob', type: '' }, 'paste', 'tempel-7.png'],
    [{ name: '', type: 'application/vnd.ms-excel' }, 'local', 'unggah-7.vndmsexcel'],
    [{ name: ' laporan.docx ', type: '' }, 'local', 'laporan.docx']
  ])('attachmentFileName(%j, %s)', (file, source, name) => {
    expect(attachmentFileName(file, source, 7)).toBe(name);
  });

  it('matches two uploaded files of one name to their own items', async () => {
    const a = new File(['pertama'], 'data.xlsx');
    const b = new File(['kedua'], 'data.xlsx');
    const draft = [
      { id: 'local-1-aaaaaa', name: 'data.xlsx', kind: 'local', file: a, mime: '', preview: '' },
      { id: 'local-1-bbbbbb', name: 'data.xlsx', kind: 'local', file: b, mime: '', preview: '' }
    ];
    // The server answers out of the content order it was given and renames nothing.
    const upload = vi.fn(async (file) => ({ file_id: file === a ? 'F-A' : 'F-B', logical_name: 'data.xlsx' }));
    const uploaded = await uploadAttachments(draft, async () => 'folder-1', upload);
    expect(upload).toHaveBeenCalledWith(a, 'folder-1', 'data.xlsx');
    const merged = mergeUploaded([draft[1], draft[0]], uploaded);
    expect(merged.map((m) => m.id)).toEqual(['F-B', 'F-A']);
    expect(merged.every((m) => m.kind === 'drive' && !('localId' in m))).toBe(true);
  });

  it('asks no folder when nothing needs an upload, and fails the whole call on the first failure', async () => {
    const target = vi.fn(async () => 'x');
    await uploadAttachments([{ id: 'd', name: 'n', kind: 'drive' }], target);
    expect(target).not.toHaveBeenCalled();
    const failing = vi.fn(async () => { throw new Error('Gagal unggah'); });
    await expect(uploadAttachments([{ id: 'l', name: 'n', kind: 'local', file: new File(['x'], 'n') }], target, failing)).rejects.toThrow('Gagal unggah');
  });

  it('sends an OPD user\'s files into their own root and refuses an administrator without a chosen folder', async () => {
    const fetch = scriptedFetch([{ body: { items: [] } }, { body: { id: 'own' } }, { body: { items: [{ id: 'own', name: 'Dinas Tevalo' }] } }]);
    vi.stubGlobal('fetch', fetch);
    expect(await attachmentTarget('opd', '')).toBe('own');
    expect(fetch.calls.map((c) => `${c.method} ${c.url}`)).toEqual([
      'GET /api/v1/folders/roots', 'POST /api/v1/folders/ensure-root', 'GET /api/v1/folders/roots'
    ]);
    await expect(attachmentTarget('admin', '')).rejects.toThrow('Pilih folder Drive tujuan lampiran');
    expect(await attachmentTarget('admin', 'chosen')).toBe('chosen');
    vi.stubGlobal('fetch', scriptedFetch([{ body: { items: [] } }, { status: 500, body: {} }]));
    await expect(attachmentTarget('opd', '')).rejects.toThrow('Tidak ada folder Drive untuk unggah lampiran');
  });
});

describe('frame policy', () => {
  it.each([
    ['<!DOCTYPE html><html><head><script>x()</script>', /^<!DOCTYPE html>\n<meta http-equiv="Content-Security-Policy"/],
    ['<script>fetch("/x")</script><html>', /^<meta http-equiv="Content-Security-Policy"[^>]*>\n<script>/]
  ])('puts the policy before any script %#', (html, shape) => {
    const out = withPreviewPolicy(html, 'http://lantara.localhost');
    expect(out).toMatch(shape);
    expect(out).toContain("connect-src 'none'; form-action 'none'");
    expect(out).toContain('img-src data: blob: http://lantara.localhost');
  });
});
