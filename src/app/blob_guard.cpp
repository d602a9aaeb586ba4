#include "app/blob_guard.h"

namespace lantara {

// install(G, base) guards one global (a window or a worker). Workers get no user scripts from
// WebKit, so the page's Worker and SharedWorker constructors start each worker from a small
// bootstrap that installs the same guard and then loads the real script. Inside such a worker
// relative URLs are resolved against the real script's address, as they would be natively.
const char* const kBlobGuardScript = R"JS(
(function install(G, base) {
  'use strict';
  if (G.__lantaraBodyGuard) return;
  Object.defineProperty(G, '__lantaraBodyGuard', { value: true });

  const baseUrl = () => (typeof base === 'function' ? base() : base);
  const resolve = (url) => {
    try { return new URL(String(url), baseUrl()).href; } catch (e) { return null; }
  };
  const onScheme = (url) => {
    const abs = resolve(url);
    return abs !== null && abs.startsWith('lantara:');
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

  const inWorker = typeof base === 'string';
  const origFetch = G.fetch;
  if (origFetch) {
    G.fetch = function (input, init) {
      const isRequest = typeof Request !== 'undefined' && input instanceof Request;
      const url = isRequest ? input.url : input;
      if (!onScheme(url)) return origFetch.apply(this, arguments);
      if (inWorker && !isRequest) input = resolve(input);
      if (init && needsBytes(init.body)) {
        return toBytes(init.body).then(({ bytes, type }) => {
          const headers = new Headers(init.headers || (isRequest ? input.headers : undefined));
          if (type && (!headers.has('Content-Type') || init.body instanceof FormData)) headers.set('Content-Type', type);
          return origFetch.call(G, input, Object.assign({}, init, { body: bytes, headers }));
        });
      }
      // A Request keeps its own body unless init names a body (undefined and null name none).
      const initBody = init ? init.body : undefined;
      if (isRequest && input.method !== 'GET' && input.method !== 'HEAD' &&
          (initBody === undefined || initBody === null)) {
        // A Request built around a Blob: read it here and send plain bytes.
        return input.clone().arrayBuffer().then((buf) =>
          origFetch.call(G, new Request(input, Object.assign({}, init || {}, { body: new Uint8Array(buf) }))));
      }
      return origFetch.call(G, input, init);
    };
  }

  const XHR = G.XMLHttpRequest;
  if (XHR) {
    const open = XHR.prototype.open;
    const setHeader = XHR.prototype.setRequestHeader;
    const send = XHR.prototype.send;
    const state = new WeakMap();
    XHR.prototype.open = function (method, url) {
      state.set(this, { url, typeSet: false });
      if (inWorker && onScheme(url)) {
        const args = Array.from(arguments);
        args[1] = resolve(url);
        return open.apply(this, args);
      }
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

  // Beacons carry Blob and FormData bodies the same way.
  const nav = G.navigator;
  if (nav && typeof nav.sendBeacon === 'function') {
    const beacon = nav.sendBeacon;
    nav.sendBeacon = function (url, data) {
      if (!onScheme(url) || !needsBytes(data)) return beacon.apply(this, arguments);
      const target = inWorker ? resolve(url) : url;
      toBytes(data).then(({ bytes }) => beacon.call(nav, target, bytes), () => {});
      return true;
    };
  }

  if (!inWorker) {
    // A form holding files posts them as blob parts; nothing of the program takes such a form,
    // so it is not sent to the scheme at all.
    const formTarget = (form, submitter) => {
      const action = submitter && submitter.hasAttribute && submitter.hasAttribute('formaction')
        ? submitter.formAction : form.action;
      const enctype = submitter && submitter.hasAttribute && submitter.hasAttribute('formenctype')
        ? submitter.formEnctype : form.enctype;
      return { action, multipart: String(enctype).toLowerCase() === 'multipart/form-data' };
    };
    const carriesFiles = (form, submitter) => {
      const t = formTarget(form, submitter);
      return onScheme(t.action) && (t.multipart || form.querySelector('input[type=file]') !== null);
    };
    G.addEventListener('submit', (e) => {
      if (e.target instanceof HTMLFormElement && carriesFiles(e.target, e.submitter)) {
        e.preventDefault();
        e.stopImmediatePropagation();
      }
    }, true);
    const submit = HTMLFormElement.prototype.submit;
    HTMLFormElement.prototype.submit = function () {
      if (carriesFiles(this, null)) return;
      return submit.apply(this, arguments);
    };

    // A document of our origin inside a frame must have been put there by our own page: a frame
    // of another origin that navigates itself (or a frame inside it) into the scheme would
    // otherwise run whatever the portal answers as the program's own origin.
    if (G.top !== G && String(G.location.href).startsWith('lantara:')) {
      let placed = false;
      try {
        const host = G.frameElement;  // null when the parent is of another origin
        const parentUrl = String(G.parent.location.href);
        const src = host && host.getAttribute('src');
        placed = parentUrl.startsWith('lantara://localhost/') && !!src &&
          new URL(src, G.parent.document.baseURI).href.startsWith('lantara://localhost/');
      } catch (e) { placed = false; }
      if (!placed) {
        G.stop();
        G.location.replace('about:blank');
      }
    }
  }

  if (inWorker && typeof G.importScripts === 'function') {
    const importScripts = G.importScripts;
    G.importScripts = function () {
      return importScripts.apply(G, Array.from(arguments, (u) => resolve(u) || u));
    };
  }

  // Workers start from a bootstrap that guards them first. One bootstrap per script, so shared
  // workers of the same script are still shared.
  const boots = new Map();
  const bootFor = (script, module) => {
    const key = (module ? 'm ' : 'c ') + script;
    if (!boots.has(key)) {
      const setup = '(' + install.toString() + ')(self, ' + JSON.stringify(script) + ');\n';
      // A dynamic import, so the guard is in place before the module runs.
      const load = module ? 'import(' + JSON.stringify(script) + ');\n'
                          : 'importScripts(' + JSON.stringify(script) + ');\n';
      boots.set(key, URL.createObjectURL(new Blob([setup + load], { type: 'text/javascript' })));
    }
    return boots.get(key);
  };
  const wrapWorker = (name) => {
    const Native = G[name];
    if (typeof Native !== 'function') return;
    const Guarded = function (url, options) {
      if (!new.target) return Native(url, options);
      const script = resolve(url);
      if (script === null) return new Native(url, options);
      const module = options && typeof options === 'object' && options.type === 'module';
      return new Native(bootFor(script, module), options);
    };
    Guarded.prototype = Native.prototype;
    Object.defineProperty(G, name, { value: Guarded, writable: true, configurable: true });
  };
  wrapWorker('Worker');
  wrapWorker('SharedWorker');
})(window, () => document.baseURI);
)JS";

}  // namespace lantara
