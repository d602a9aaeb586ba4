// Reading the AI service's text/event-stream answer. Chunks may split anywhere: inside a line,
// inside a multi-byte character, between CR and LF.

/**
 * A push parser: feed it byte chunks, get the complete events they finish.
 * @returns {{push: (chunk: Uint8Array | string) => Array<{event: string, data: any}>, end: () => Array<{event: string, data: any}>}}
 */
export function createEventParser() {
  const decoder = new TextDecoder('utf-8');
  let pending = '';
  let eventName = '';

  function line(text, out) {
    const clean = text.endsWith('\r') ? text.slice(0, -1) : text;
    if (clean === '') {
      eventName = '';
      return;
    }
    if (clean.startsWith('event:')) {
      eventName = clean.slice(6).trim();
      return;
    }
    if (!clean.startsWith('data:')) return;
    const raw = clean.slice(5).trim();
    if (raw === '') return;
    let data;
    try {
      data = JSON.parse(raw);
    } catch {
      return;
    }
    out.push({ event: eventName, data });
  }

  function drain(out) {
    let at;
    while ((at = pending.indexOf('\n')) >= 0) {
      const text = pending.slice(0, at);
      pending = pending.slice(at + 1);
      line(text, out);
    }
  }

  return {
    push(chunk) {
      const out = [];
      pending += typeof chunk === 'string' ? chunk : decoder.decode(chunk, { stream: true });
      drain(out);
      return out;
    },
    end() {
      const out = [];
      pending += decoder.decode();
      drain(out);
      if (pending !== '') line(pending, out);
      pending = '';
      return out;
    }
  };
}

/**
 * Reads a streamed body to its end, handing each event over as it completes.
 * @param {ReadableStream<Uint8Array>} body
 * @param {(event: {event: string, data: any}) => void} onEvent
 */
export async function readEventStream(body, onEvent) {
  const parser = createEventParser();
  const reader = body.getReader();
  for (;;) {
    const { value, done } = await reader.read();
    if (done) break;
    for (const event of parser.push(value)) onEvent(event);
  }
  for (const event of parser.end()) onEvent(event);
}

export function isEventStream(response) {
  return String(response.headers.get('content-type') ?? '').toLowerCase().includes('text/event-stream');
}
