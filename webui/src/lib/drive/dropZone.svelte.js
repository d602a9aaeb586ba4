// The drive's section as a drop target for files and folders (OPD users). In the desktop's web
// view a file dropped on the page arrives without its files; a file input laid over the section
// while something is dragged does receive them, so there the drop goes to that input.
import { dragHasFiles } from './dropCollect.js';

export class DropZone {
  over = $state(false);
  /** Where the desktop's catching input lies while a drag is over the section, or null. */
  /** @type {{top: number, left: number, width: number, height: number} | null} */
  catcher = $state(null);
  /** @type {HTMLInputElement | null} */
  catcherInput = null;
  #transfers;

  /** @param {import('./driveTransfers.svelte.js').DriveTransfers} transfers */
  constructor(transfers) {
    this.#transfers = transfers;
  }

  #isCatcher(target) {
    return this.catcherInput !== null && target === this.catcherInput;
  }

  #end() {
    this.over = false;
    this.catcher = null;
  }

  /** @param {DragEvent} event */
  dragover(event) {
    if (this.#isCatcher(event.target)) return;
    const desktop = this.#transfers.desktop;
    // The desktop's web view may not name the files of a drag: there any drag gets the catcher.
    if (!desktop && !dragHasFiles(event.dataTransfer)) return;
    event.preventDefault();
    if (event.dataTransfer) event.dataTransfer.dropEffect = 'copy';
    this.over = true;
    if (desktop && !this.catcher && event.currentTarget instanceof Element) {
      const box = event.currentTarget.getBoundingClientRect();
      this.catcher = { top: box.top, left: box.left, width: box.width, height: box.height };
    }
  }

  /** @param {DragEvent} event @param {Element} section */
  dragleave(event, section) {
    const next = /** @type {Node | null} */ (event.relatedTarget);
    if (next && (section.contains(next) || this.#isCatcher(next))) return;
    // Once the catcher lies over the section the drag is over the catcher, which ends it on its
    // own leaving: the desktop's web view names no related target, so the section's leaving for
    // the catcher looks like any other.
    if (this.catcher) return;
    this.#end();
  }

  /** The catcher covers the section: any leaving of it leaves the drop zone. */
  catcherLeft() {
    this.#end();
  }

  /** @param {DragEvent} event */
  drop(event) {
    // The catcher takes the files itself (its change follows); a drop of anything else gives no
    // change, and a catcher left lying over the section would swallow every click on it.
    if (this.#isCatcher(event.target)) return this.#end();
    const data = event.dataTransfer;
    this.#end();
    if (!dragHasFiles(data)) return;
    event.preventDefault();
    // Synchronously into the drop's handling: its entries exist only during this event.
    void this.#transfers.handleDrop(data);
  }

  /** The desktop's catching input received the dropped files. @param {HTMLInputElement} input */
  caught(input) {
    const files = Array.from(input.files ?? []);
    this.#end();
    input.value = '';
    if (files.length > 0) void this.#transfers.handleCaught(files);
  }

  /** Handlers and the drop mark for the drive's section. */
  attrs() {
    return {
      ondragover: (event) => this.dragover(event),
      ondragleave: (event) => this.dragleave(event, event.currentTarget),
      ondrop: (event) => this.drop(event),
      'data-drop-over': this.over ? 'true' : undefined,
      style: this.over ? 'outline: 2px dashed var(--accent); outline-offset: -6px;' : undefined
    };
  }
}
