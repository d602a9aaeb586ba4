import { describe, expect, it } from 'vitest';
import { MarqueeGesture } from '$lib/drive/marqueeGesture.svelte.js';

/** A container at (0, 0) of 400 × 300 with one item box, and a selection target that records calls. */
function rig() {
  const container = document.createElement('div');
  container.getBoundingClientRect = () => /** @type {DOMRect} */ ({ left: 0, top: 0, right: 400, bottom: 300, width: 400, height: 300 });
  container.setPointerCapture = () => {};
  container.hasPointerCapture = () => false;
  const tile = document.createElement('div');
  tile.className = 'tile';
  tile.setAttribute('data-drive-item', '');
  tile.setAttribute('data-drive-type', 'file');
  tile.setAttribute('data-drive-id', 'f1');
  tile.getBoundingClientRect = () => /** @type {DOMRect} */ ({ left: 50, top: 50, right: 150, bottom: 150, width: 100, height: 100 });
  container.appendChild(tile);
  document.body.appendChild(container);
  const calls = [];
  const target = {
    currentSelection: () => ({ files: ['f0'], folders: [] }),
    setSelection: (files, folders) => calls.push(['setSelection', files, folders]),
    applyMarquee: (found, additive) => calls.push(['applyMarquee', found, additive]),
    clickEmpty: () => calls.push(['clickEmpty'])
  };
  const gesture = new MarqueeGesture(target, { requestFrame: () => 1, cancelFrame: () => {} });
  const detach = gesture.attach(container);
  const fire = (type, x, y, extra = {}, on = container) =>
    on.dispatchEvent(Object.assign(new Event(type, { bubbles: true }), { button: 0, pointerId: 1, clientX: x, clientY: y, ctrlKey: false, metaKey: false, shiftKey: false, ...extra }));
  return { container, tile, calls, gesture, fire, detach };
}

describe('marquee gesture', () => {
  it('treats a 7 px drag as a click on empty space', () => {
    const { calls, gesture, fire } = rig();
    fire('pointerdown', 10, 10);
    fire('pointermove', 17, 10);
    expect(gesture.dragging).toBe(false);
    fire('pointerup', 17, 10);
    expect(calls).toEqual([['clickEmpty']]);
  });

  it('starts at 8 px and applies the rectangle on release, not while dragging', () => {
    const { calls, gesture, fire } = rig();
    fire('pointerdown', 10, 10);
    fire('pointermove', 18, 10);
    expect(gesture.dragging).toBe(true);
    fire('pointermove', 100, 100);
    expect(gesture.rect).toEqual({ x: 10, y: 10, w: 90, h: 90 });
    expect(calls).toEqual([]);
    fire('pointerup', 100, 100);
    expect(calls).toEqual([['applyMarquee', { files: ['f1'], folders: [] }, false]]);
    expect(gesture.rect).toBeNull();
  });

  it('with Ctrl puts the current selection into select mode first and merges', () => {
    const { calls, fire } = rig();
    fire('pointerdown', 10, 10, { ctrlKey: true });
    fire('pointermove', 100, 100);
    fire('pointerup', 100, 100);
    expect(calls).toEqual([
      ['setSelection', ['f0'], []],
      ['applyMarquee', { files: ['f1'], folders: [] }, true]
    ]);
  });

  it('a tiny rectangle after the drag began is a click, unless a modifier is held at release', () => {
    const { calls, fire } = rig();
    fire('pointerdown', 10, 10);
    fire('pointermove', 20, 10);
    fire('pointerup', 12, 12);
    fire('pointerdown', 10, 10);
    fire('pointerup', 10, 10, { shiftKey: true });
    expect(calls).toEqual([['clickEmpty']]);
  });

  it('ignores presses on items and other buttons than the primary', () => {
    const { calls, gesture, fire, tile } = rig();
    fire('pointerdown', 60, 60, {}, tile);
    fire('pointermove', 120, 120);
    expect(gesture.dragging).toBe(false);
    fire('pointerdown', 10, 10, { button: 2 });
    fire('pointermove', 120, 120);
    fire('pointerup', 120, 120);
    expect(calls).toEqual([]);
  });
});
