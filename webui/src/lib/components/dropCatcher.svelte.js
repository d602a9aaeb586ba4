// A drop target for files. In the desktop's web view a file dropped on the page arrives without
// its files; a file input laid over the target while something is dragged does receive them, so
// there the drop goes to that input (DropCatcherInput), which hands its files on itself.
import { dragHasFiles } from '../drive/dropCollect.js';

/**
 * @typedef {{
 *   desktop: () => boolean,
 *   dropped: (data: DataTransfer) => void,
 *   caught: (files: File[]) => void
 * }} DropCatcherHooks
 */

export class DropCatcher {
  over = $state(false);
  /** Where the desktop's catching input lies while a drag is over the target, or null. */
  /** @type {{top: number, left: number, width: number, height: number} | null} */
  catcher = $state(null);
  /** @type {HTMLInputElement | null} */
  catcherInput = null;
  #hooks;

  /** @param {DropCatcherHooks} hooks */
  constructor(hooks) {
    this.#hooks = hooks;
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
    const desktop = this.#hooks.desktop();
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

  /** @param {DragEvent} event @param {Element} target */
  dragleave(event, target) {
    const next = /** @type {Node | null} */ (event.relatedTarget);
    if (next && (target.contains(next) || this.#isCatcher(next))) return;
    // Once the catcher lies over the target the drag is over the catcher, which ends it on its
    // own leaving: the desktop's web view names no related target, so the target's leaving for
    // the catcher looks like any other.
    if (this.catcher) return;
    this.#end();
  }

  /** The catcher covers the target: any leaving of it leaves the drop target. */
  catcherLeft() {
    this.#end();
  }

  /** @param {DragEvent} event */
  drop(event) {
    // The catcher takes the files itself (its change follows); a drop of anything else gives no
    // change, and a catcher left lying over the target would swallow every click on it.
    if (this.#isCatcher(event.target)) return this.#end();
    const data = event.dataTransfer;
    this.#end();
    if (!data || !dragHasFiles(data)) return;
    event.preventDefault();
    // Synchronously into the drop's handling: its entries exist only during this event.
    this.#hooks.dropped(data);
  }

  /** The desktop's catching input received the dropped files. @param {HTMLInputElement} input */
  caught(input) {
    const files = Array.from(input.files ?? []);
    this.#end();
    input.value = '';
    if (files.length > 0) this.#hooks.caught(files);
  }

  /** The drag handlers for the target element. */
  handlers() {
    return {
      /** @param {DragEvent} event */
      ondragover: (event) => this.dragover(event),
      /** @param {DragEvent} event */
      ondragleave: (event) => this.dragleave(event, /** @type {Element} */ (event.currentTarget)),
      /** @param {DragEvent} event */
      ondrop: (event) => this.drop(event)
    };
  }
}
