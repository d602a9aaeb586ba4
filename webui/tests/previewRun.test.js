import { describe, expect, it } from 'vitest';
import { createPreviewRunner } from '$lib/preview/previewRun.js';

function deferred() {
  let resolve = (value) => {};
  const promise = new Promise((done) => (resolve = done));
  return { promise, resolve };
}

describe('preview runs', () => {
  it('shows only the newest file and releases what an overtaken run made', async () => {
    const fetches = { a: deferred(), b: deferred() };
    const released = [];
    const runner = createPreviewRunner({
      fetch: (id) => fetches[id].promise,
      build: async (name) => ({ kind: 'img', url: `blob:${name}` }),
      release: (result) => result?.url && released.push(result.url)
    });
    const first = runner.run({ id: 'a', name: 'a.png', hasContent: true });
    const second = runner.run({ id: 'b', name: 'b.png', hasContent: true });
    fetches.b.resolve(new Blob(['b']));
    expect(await second).toEqual({ status: 'shown', result: { kind: 'img', url: 'blob:b.png' } });
    fetches.a.resolve(new Blob(['a']));
    expect(await first).toEqual({ status: 'stale' });
    expect(released).toEqual([]);
    runner.clear();
    expect(released).toEqual(['blob:b.png']);
  });

  it('releases a result built after a newer run started', async () => {
    const build = deferred();
    const released = [];
    const runner = createPreviewRunner({ fetch: async () => new Blob(['x']), build: () => build.promise, release: (r) => r?.url && released.push(r.url) });
    const first = runner.run({ id: 'a', name: 'a.pdf', hasContent: true });
    await new Promise((done) => setTimeout(done, 0));
    const second = runner.run({ id: 'b', name: 'b', hasContent: false });
    build.resolve({ kind: 'pdf', url: 'blob:a' });
    expect(await first).toEqual({ status: 'stale' });
    expect(released).toEqual(['blob:a']);
    expect(await second).toEqual({ status: 'shown', result: { kind: 'file' } });
  });

  it('reports a failure of the newest run only', async () => {
    const runner = createPreviewRunner({ fetch: async () => Promise.reject(new Error('HTTP 500')) });
    const result = await runner.run({ id: 'a', name: 'a.txt', hasContent: true });
    expect(result.status).toBe('failed');
  });
});
