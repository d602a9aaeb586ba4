// Test page: the document engine in a real page, driven from the browser tests.
import * as documents from '../../src/lib/documents/index.js';
import { htmlToPdf, buildPdf } from '../../src/lib/documents/pdf.js';
import { renderDeckSheets } from '../../src/lib/documents/deckSheets.js';
import { renderChartPng, signatureImage } from '../../src/lib/documents/docx.js';

const toBase64 = async (blob) => {
  const bytes = new Uint8Array(await blob.arrayBuffer());
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
};

window.documentsHarness = {
  ...documents,
  htmlToPdf,
  renderDeckSheets,
  buildPdf,
  renderChartPng,
  signatureImage,
  toBase64,
  /** The desktop's signature image answers 404 from now on (the letter then draws one). */
  withoutSignature() {
    documents.configureDocuments({
      fetch: (input, init) => (String(input).includes('ttd-elektronik') ? Promise.resolve(new Response('', { status: 404 })) : fetch(input, init))
    });
  }
};
window.dispatchEvent(new Event('harness-ready'));
