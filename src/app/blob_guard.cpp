#include "app/blob_guard.h"

namespace lantara {

const char* const kBlobGuardScript = R"JS(
(function () {
  'use strict';
  if (window.__lantaraBodyGuard) return;
  Object.defineProperty(window, '__lantaraBodyGuard', { value: true });

  const onScheme = (url) => {
    try { return new URL(String(url), document.baseURI).protocol === 'lantara:'; }
    catch (e) { return false; }
  };
  const needsBytes = (body) =>
    (typeof Blob !== 'undefined' && body instanceof Blob) ||
    (typeof FormData !== 'undefined' && body instanceof FormData);

  const encoder = new TextEncoder();
  const quote = (s) => String(s).replace(/\r\n|\r|\n/g, '\r\n').replace(/"/g, '%22');

  // Returns { bytes: Uint8Array, type: string } for a Blob or FormData body.
  async function toBytes(body) {
    if (body instanceof Blob) {
      return { bytes: new Uint8Array(await body.arrayBuffer()), type: body.type || '' };
    }
    const boundary = '----LantaraFormBoundary' + Array.from(crypto.getRandomValues(new Uint8Array(12)),
      (b) => b.toString(16).padStart(2, '0')).join('');
    const parts = [];
    for (const [name, value] of body.entries()) {
      let head = '--' + boundary + '\r\nContent-Disposition: form-data; name="' + quote(name) + '"';
      if (value instanceof Blob) {
        const fileName = value.name !== undefined ? value.name : 'blob';
        head += '; filename="' + quote(fileName) + '"\r\nContent-Type: ' +
          (value.type || 'application/octet-stream') + '\r\n\r\n';
        parts.push(encoder.encode(head), new Uint8Array(await value.arrayBuffer()), encoder.encode('\r\n'));
      } else {
        parts.push(encoder.encode(head + '\r\n\r\n' + String(value) + '\r\n'));
      }
    }
    parts.push(encoder.encode('--' + boundary + '--\r\n'));
    const total = parts.reduce((n, p) => n + p.length, 0);
    const bytes = new Uint8Array(total);
    let at = 0;
    for (const p of parts) { bytes.set(p, at); at += p.length; }
    return { bytes, type: 'multipart/form-data; boundary=' + boundary };
  }

  const origFetch = window.fetch;
  if (origFetch) {
    window.fetch = function (input, init) {
      const url = (input && typeof input === 'object' && 'url' in input) ? input.url : input;
      if (!onScheme(url)) return origFetch.apply(this, arguments);
      if (init && needsBytes(init.body)) {
        return toBytes(init.body).then(({ bytes, type }) => {
          const headers = new Headers(init.headers || (input instanceof Request ? input.headers : undefined));
          if (type && (!headers.has('Content-Type') || init.body instanceof FormData)) headers.set('Content-Type', type);
          return origFetch.call(window, input, Object.assign({}, init, { body: bytes, headers }));
        });
      }
      if (input instanceof Request && input.method !== 'GET' && input.method !== 'HEAD' &&
          !(init && 'body' in init)) {
        // A Request built around a Blob: read it here and send plain bytes.
        return input.clone().arrayBuffer().then((buf) =>
          origFetch.call(window, new Request(input, Object.assign({}, init, { body: new Uint8Array(buf) }))));
      }
      return origFetch.apply(this, arguments);
    };
  }

  const XHR = window.XMLHttpRequest;
  if (XHR) {
    const open = XHR.prototype.open;
    const setHeader = XHR.prototype.setRequestHeader;
    const send = XHR.prototype.send;
    const state = new WeakMap();
    XHR.prototype.open = function (method, url) {
      state.set(this, { url, typeSet: false });
      return open.apply(this, arguments);
    };
    XHR.prototype.setRequestHeader = function (name, value) {
      const s = state.get(this);
      if (s && String(name).toLowerCase() === 'content-type') s.typeSet = true;
      return setHeader.apply(this, arguments);
    };
    XHR.prototype.send = function (body) {
      const s = state.get(this);
      if (!s || !onScheme(s.url) || !needsBytes(body)) return send.apply(this, arguments);
      const xhr = this;
      toBytes(body).then(({ bytes, type }) => {
        // An aborted request cannot be sent any more; that is the caller's choice.
        try {
          if (type && !s.typeSet) setHeader.call(xhr, 'Content-Type', type);
          send.call(xhr, bytes);
        } catch (e) { /* aborted meanwhile */ }
      }, () => { try { send.call(xhr, new Uint8Array(0)); } catch (e) { /* aborted */ } });
    };
  }
})();
)JS";

}  // namespace lantara
