// The drive's section as a drop target for files and folders (OPD users), through the shared
// drop catcher so the desktop's web view hands over its drops too.
import { DropCatcher } from '../components/dropCatcher.svelte.js';

export class DropZone extends DropCatcher {
  /** @param {import('./driveTransfers.svelte.js').DriveTransfers} transfers */
  constructor(transfers) {
    super({
      desktop: () => transfers.desktop,
      dropped: (data) => void transfers.handleDrop(data),
      caught: (files) => void transfers.handleCaught(files)
    });
  }

  /** Handlers and the drop mark for the drive's section. */
  attrs() {
    return {
      ...this.handlers(),
      'data-drop-over': this.over ? 'true' : undefined,
      style: this.over ? 'outline: 2px dashed var(--accent); outline-offset: -6px;' : undefined
    };
  }
}
