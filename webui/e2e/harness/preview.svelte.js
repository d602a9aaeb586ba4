// Test page: the office preview mounted alone, driven from the browser tests.
import { flushSync, mount } from 'svelte';
import OfficePreview from '../../src/lib/preview/OfficePreview.svelte';
import { buildPreview } from '../../src/lib/preview/buildPreview.js';

const props = $state({ kind: 'doc', data: null });
mount(OfficePreview, { target: document.getElementById('stage'), props });

window.previewHarness = {
  /** @param {string} name @param {number[]} bytes */
  async show(name, bytes) {
    const result = await buildPreview(name, new Blob([new Uint8Array(bytes)]));
    props.kind = result.kind;
    props.data = result.buffer ?? null;
    flushSync();
    return result.kind;
  },
  /** Starts showing without waiting for the preview to be built. */
  showRaw(kind, bytes) {
    props.kind = kind;
    props.data = new Uint8Array(bytes).buffer;
    flushSync();
  }
};
window.dispatchEvent(new Event('harness-ready'));
