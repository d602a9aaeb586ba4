// The marquee gesture on the drive's scroll container: press on empty space, drag at least the
// threshold, the rectangle follows the pointer (scrolling the container while the pointer is near
// or beyond its top or bottom edge), release applies it to the selection.
import {
  EDGE_STEP_PX,
  MARQUEE_IGNORE,
  contentPoint,
  edgeDirection,
  isTinyRect,
  itemsInMarquee,
  marqueeRect,
  pastThreshold
} from './marquee.js';

/**
 * @typedef {{
 *   currentSelection: () => {files: string[], folders: string[]},
 *   setSelection: (files: string[], folders: string[], enter?: boolean) => void,
 *   applyMarquee: (found: {files: string[], folders: string[]}, additive: boolean) => void,
 *   clickEmpty: () => void
 * }} SelectionTarget
 */

export class MarqueeGesture {
  /** @type {{x: number, y: number, w: number, h: number} | null} */
  rect = $state(null);
  dragging = $state(false);
  /** @type {{x: number, y: number} | null} */ #start = null;
  #pointerStart = { x: 0, y: 0 };
  #last = { x: 0, y: 0 };
  #additive = false;
  #direction = 0;
  #frame = 0;
  #pointerId = -1;
  /** @type {HTMLElement | null} */ #container = null;
  #target;
  #requestFrame;
  #cancelFrame;

  /**
   * @param {SelectionTarget} target
   * @param {{requestFrame?: (cb: () => void) => number, cancelFrame?: (id: number) => void}} [frames]
   */
  constructor(target, { requestFrame = (cb) => requestAnimationFrame(cb), cancelFrame = (id) => cancelAnimationFrame(id) } = {}) {
    this.#target = target;
    this.#requestFrame = requestFrame;
    this.#cancelFrame = cancelFrame;
  }

  /** Wires the gesture to a container; returns the action that unwires it. @param {HTMLElement} container */
  attach(container) {
    this.#container = container;
    const down = (event) => this.down(event);
    const move = (event) => this.move(event);
    const up = (event) => this.up(event);
    container.addEventListener('pointerdown', down);
    container.addEventListener('pointermove', move);
    container.addEventListener('pointerup', up);
    container.addEventListener('pointercancel', up);
    return () => {
      this.#reset();
      container.removeEventListener('pointerdown', down);
      container.removeEventListener('pointermove', move);
      container.removeEventListener('pointerup', up);
      container.removeEventListener('pointercancel', up);
      this.#container = null;
    };
  }

  /** @param {PointerEvent} event */
  down(event) {
    const container = this.#container;
    if (!container || event.button !== 0) return;
    const target = /** @type {Element | null} */ (event.target);
    if (target && target.closest && target.closest(MARQUEE_IGNORE)) return;
    this.#start = contentPoint(container, event.clientX, event.clientY);
    this.#pointerStart = { x: event.clientX, y: event.clientY };
    this.#last = { x: event.clientX, y: event.clientY };
    this.#additive = event.ctrlKey || event.metaKey;
    this.#pointerId = event.pointerId;
    this.dragging = false;
    this.rect = null;
  }

  /** @param {PointerEvent} event */
  move(event) {
    const container = this.#container;
    if (!container || !this.#start) return;
    if (event.ctrlKey || event.metaKey) this.#additive = true;
    this.#last = { x: event.clientX, y: event.clientY };
    if (!this.dragging) {
      if (!pastThreshold(this.#pointerStart.x, this.#pointerStart.y, event.clientX, event.clientY)) return;
      this.dragging = true;
      if (this.#additive) {
        const current = this.#target.currentSelection();
        if (current.files.length > 0 || current.folders.length > 0) this.#target.setSelection(current.files, current.folders);
      }
      this.rect = { x: this.#start.x, y: this.#start.y, w: 0, h: 0 };
      try {
        container.setPointerCapture(this.#pointerId);
      } catch {
        // A pointer that is already gone cannot be captured; the gesture still works.
      }
    }
    this.#setDirection(edgeDirection(container.getBoundingClientRect(), event.clientY));
    this.rect = marqueeRect(container, this.#start, event.clientX, event.clientY);
  }

  /** @param {PointerEvent} event */
  up(event) {
    const container = this.#container;
    if (!container || !this.#start) return;
    const held = event.ctrlKey || event.metaKey || event.shiftKey;
    let click = !this.dragging;
    if (this.dragging) {
      const rect = marqueeRect(container, this.#start, event.clientX, event.clientY);
      if (isTinyRect(rect)) click = true;
      else this.#target.applyMarquee(itemsInMarquee(container, rect), this.#additive);
    }
    if (click && !this.#additive && !held) this.#target.clickEmpty();
    this.#reset();
  }

  #setDirection(direction) {
    this.#direction = direction;
    if (direction === 0) {
      if (this.#frame) this.#cancelFrame(this.#frame);
      this.#frame = 0;
    } else if (!this.#frame) {
      this.#frame = this.#requestFrame(() => this.#step());
    }
  }

  #step() {
    this.#frame = 0;
    const container = this.#container;
    if (!container || !this.dragging || this.#direction === 0 || !this.#start) return;
    container.scrollTop += EDGE_STEP_PX * this.#direction;
    this.rect = marqueeRect(container, this.#start, this.#last.x, this.#last.y);
    this.#frame = this.#requestFrame(() => this.#step());
  }

  #reset() {
    if (this.#frame) this.#cancelFrame(this.#frame);
    this.#frame = 0;
    this.#direction = 0;
    const container = this.#container;
    if (container && this.#pointerId >= 0) {
      try {
        if (container.hasPointerCapture(this.#pointerId)) container.releasePointerCapture(this.#pointerId);
      } catch {
        // nothing captured
      }
    }
    this.#pointerId = -1;
    this.#start = null;
    this.#additive = false;
    this.dragging = false;
    this.rect = null;
  }
}
