import { describe, expect, it, vi } from 'vitest';
import { downloadBlob } from '../src/lib/documents/index.js';

describe('downloadBlob', () => {
  it('clicks a temporary anchor with the object URL and the file name, then revokes the URL', () => {
    const events = [];
    vi.stubGlobal('URL', Object.assign(Object.create(URL), {
      createObjectURL: (blob) => {
        events.push(['create', blob.size]);
        return 'blob:ld/1';
      },
      revokeObjectURL: (url) => events.push(['revoke', url])
    }));
    const click = vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function () {
      events.push(['click', this.getAttribute('href'), this.download, this.isConnected]);
    });
    downloadBlob(new Blob(['abc']), 'Surat-Edaran.docx');
    expect(events).toEqual([['create', 3], ['click', 'blob:ld/1', 'Surat-Edaran.docx', true], ['revoke', 'blob:ld/1']]);
    expect(document.querySelectorAll('a')).toHaveLength(0);
    expect(click).toHaveBeenCalledOnce();
  });
});
