// One preview at a time: every run is numbered, and a run that a newer one overtook drops its
// result and releases the object URL it made, so a slow file never shows under a later name.
import { buildPreview, releasePreview } from './buildPreview.js';

/** @typedef {import('./buildPreview.js').PreviewResult} PreviewResult */

/**
 * @param {{fetch: (id: string) => Promise<Blob>, build?: typeof buildPreview, release?: typeof releasePreview}} deps
 */
export function createPreviewRunner({ fetch, build = buildPreview, release = releasePreview }) {
  let counter = 0;
  /** @type {PreviewResult | null} */
  let shown = null;

  return {
    /**
     * @param {{id: string, name: string, hasContent: boolean}} file
     * @returns {Promise<{status: 'shown', result: PreviewResult} | {status: 'stale'} | {status: 'failed', error: any}>}
     */
    async run(file) {
      counter += 1;
      const mine = counter;
      release(shown);
      shown = null;
      if (!file.hasContent) {
        shown = { kind: 'file' };
        return { status: 'shown', result: shown };
      }
      try {
        const blob = await fetch(file.id);
        if (mine !== counter) return { status: 'stale' };
        const result = await build(file.name, blob);
        if (mine !== counter) {
          release(result);
          return { status: 'stale' };
        }
        shown = result;
        return { status: 'shown', result };
      } catch (error) {
        return mine === counter ? { status: 'failed', error } : { status: 'stale' };
      }
    },
    /** Drops whatever is shown or still coming. */
    clear() {
      counter += 1;
      release(shown);
      shown = null;
    }
  };
}
