// Image thumbnails of drive files, kept as object URLs for the page's life so that a folder visited
// again shows them at once. A thumbnail is keyed by the file's id and its content hash: new content
// gets a new thumbnail, and overlapping folder loads share one request per key.
import { SvelteMap } from 'svelte/reactivity';
import { fileKindOf } from './fileKind.js';

/** @param {{file_id: string, content_sha256?: string}} file */
export function thumbnailKey(file) {
  return `${file.file_id}#${file.content_sha256 ?? ''}`;
}

/** Files of a listing that get a thumbnail: images whose content the server has. */
export function thumbnailCandidates(files) {
  return (files ?? []).filter((file) => file?.file_id && file.content_sha256 && fileKindOf(file.logical_name) === 'img');
}

export class ThumbnailCache {
  /** key → object URL */
  urls = new SvelteMap();
  /** key → running request */
  #pending = new Map();
  /** file id → the key whose URL is current for it */
  #current = new Map();
  #fetch;
  #createUrl;
  #revokeUrl;

  /**
   * @param {(fileId: string) => Promise<Blob>} fetchContent
   * @param {{createUrl?: (blob: Blob) => string, revokeUrl?: (url: string) => void}} [urls]
   */
  constructor(fetchContent, { createUrl = (blob) => URL.createObjectURL(blob), revokeUrl = (url) => URL.revokeObjectURL(url) } = {}) {
    this.#fetch = fetchContent;
    this.#createUrl = createUrl;
    this.#revokeUrl = revokeUrl;
  }

  /** The thumbnail URL of a file's current content, or the empty text. */
  urlFor(file) {
    return (file && this.urls.get(thumbnailKey(file))) || '';
  }

  /** Fetches the missing thumbnails of the listed files one after another; failures are skipped. */
  async load(files) {
    for (const file of thumbnailCandidates(files)) {
      const key = thumbnailKey(file);
      if (this.urls.has(key)) continue;
      let request = this.#pending.get(key);
      if (!request) {
        request = this.#fetchOne(file, key);
        this.#pending.set(key, request);
      }
      await request;
    }
  }

  async #fetchOne(file, key) {
    try {
      const blob = await this.#fetch(file.file_id);
      const url = this.#createUrl(blob);
      // The thumbnail of the file's previous content is not shown any more.
      const before = this.#current.get(file.file_id);
      if (before && before !== key) {
        const old = this.urls.get(before);
        this.urls.delete(before);
        if (old) this.#revokeUrl(old);
      }
      this.#current.set(file.file_id, key);
      this.urls.set(key, url);
    } catch {
      // The kind's icon stays.
    } finally {
      this.#pending.delete(key);
    }
  }
}
