// A scripted fetch: answers in order, recording every request with its resolved headers.
export function scriptedFetch(answers) {
  const calls = [];
  const queue = [...answers];
  const fn = async (url, init = {}) => {
    const headers = new Headers(init.headers ?? {});
    calls.push({ url: String(url), method: init.method ?? 'GET', headers, body: init.body, signal: init.signal });
    const next = queue.shift();
    if (!next) throw new Error(`unexpected request ${init.method ?? 'GET'} ${url}`);
    if (typeof next === 'function') return next(url, init);
    if (next.networkError) throw new TypeError('Failed to fetch');
    const { status = 200, body = '', statusText = '' } = next;
    const text = typeof body === 'string' ? body : JSON.stringify(body);
    return new Response(status === 204 ? null : text, { status, statusText });
  };
  fn.calls = calls;
  fn.pending = () => queue.length;
  return fn;
}
