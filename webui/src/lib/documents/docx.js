// Word export: an official letter with the regency letterhead, the title, the text (headings,
// tables, chart pictures, page breaks) and the signature block.
import { renderChartSvg } from './chartSvg.js';
import { isPlainHtml, isTableSeparator, splitTableRow } from './markdown.js';
import { decodeEntities, isFullHtmlDocument } from './html.js';
import { LOGO_PATH, SIGNATURE_PATH } from './a4.js';
import { fetchBytes, indonesianDate } from './env.js';

// Word measures in twentieths of a point.
export const A4_TWIPS = Object.freeze({ width: 11906, height: 16838, margin: 1020 });
export const TABLE_WIDTH_TWIPS = 9000;

const base64ToBytes = (data) => Uint8Array.from(atob(data), (c) => c.charCodeAt(0));

/**
 * A full HTML document reduced to lines of text: what the head holds (title, styles, scripts,
 * meta) is no text of the letter, and character references become their characters.
 */
export function htmlToLetterText(html) {
  const text = String(html ?? '')
    .replace(/<!--[\s\S]*?-->/g, '')
    .replace(/<head\b[\s\S]*?<\/head\s*>/gi, '\n')
    .replace(/<(style|script|title|template|noscript)\b[\s\S]*?<\/\1\s*>/gi, '\n')
    .replace(/<\/(p|div|h[1-6]|tr|li)\s*>|<br\s*\/?>|<\/br\s*>/gi, '\n')
    .replace(/<[^>]*>/g, ' ')
    .replace(/[ \t]+\n/g, '\n')
    .replace(/\n{3,}/g, '\n\n');
  return decodeEntities(text);
}

/** A drawn signature when the desktop has no signature image; null where nothing can draw. */
export async function drawnSignature() {
  try {
    if (typeof document === 'undefined') return null;
    const canvas = document.createElement('canvas');
    canvas.width = 320;
    canvas.height = 120;
    const ctx = canvas.getContext('2d');
    if (!ctx) return null;
    ctx.strokeStyle = '#0b3d6e';
    ctx.lineWidth = 2.2;
    ctx.beginPath();
    ctx.moveTo(24, 72);
    for (let x = 24; x <= 288; x += 2) ctx.lineTo(x, 60 + 26 * Math.sin((2.2 * Math.PI * x) / 320) + 10 * Math.sin((5 * Math.PI * x) / 320));
    ctx.stroke();
    ctx.beginPath();
    ctx.moveTo(40, 40);
    ctx.quadraticCurveTo(70, 90, 100, 55);
    ctx.stroke();
    const url = canvas.toDataURL('image/png');
    return url.startsWith('data:image/png;base64,') ? base64ToBytes(url.slice('data:image/png;base64,'.length)) : null;
  } catch {
    return null;
  }
}

/** The signature PNG the desktop serves, else a drawn one, else null. */
export async function signatureImage() {
  return (await fetchBytes(SIGNATURE_PATH)) ?? (await drawnSignature());
}

/**
 * Chart HTML rendered off-screen to a PNG; null when there is no page or rendering fails.
 * @returns {Promise<{ data: Uint8Array, width: number, height: number } | null>}
 */
export async function renderChartPng(chartHtml) {
  if (typeof document === 'undefined' || /jsdom/i.test(globalThis.navigator?.userAgent ?? '')) return null;
  const box = document.createElement('div');
  try {
    const { default: html2canvas } = await import('html2canvas');
    box.style.cssText = "position:fixed;left:-12000px;top:0;width:640px;padding:12px;background:#fff;font-family:'Segoe UI',sans-serif;color:#12263a";
    box.innerHTML = chartHtml;
    document.body.appendChild(box);
    const canvas = await html2canvas(box, { scale: 2, backgroundColor: '#ffffff', logging: false });
    const url = canvas.toDataURL('image/png');
    if (!url.startsWith('data:image/png;base64,') || canvas.width < 8) return null;
    return { data: base64ToBytes(url.slice('data:image/png;base64,'.length)), width: canvas.width, height: canvas.height };
  } catch {
    return null;
  } finally {
    box.remove();
  }
}

/** (title, text) → the DOCX file contents. */
export async function buildDocx(title, text) {
  const d = await import('docx');
  const [logo, signature] = await Promise.all([fetchBytes(LOGO_PATH), signatureImage()]);
  const children = [];
  const centred = (runs) => new d.Paragraph({ alignment: d.AlignmentType.CENTER, children: runs });
  if (logo) {
    children.push(
      centred([
        new d.ImageRun({
          type: 'png',
          data: logo,
          transformation: { width: 72, height: 72 },
          altText: { title: 'Logo Pemda', description: 'Logo Pemda Kabupaten Wirosa', name: 'logo-pemda' }
        })
      ]),
      centred([new d.TextRun({ text: 'PEMERINTAH KABUPATEN WIROSA', bold: true, size: 28 })]),
      centred([new d.TextRun({ text: 'Sistem Lantara Data', size: 20, color: '445566' })]),
      new d.Paragraph({})
    );
  }
  children.push(new d.Paragraph({ text: String(title ?? ''), heading: d.HeadingLevel.TITLE, keepNext: true }));

  let source = String(text ?? '').replace(/\r\n/g, '\n');
  // An HTML fragment would otherwise reach the letter with its tags as text.
  if (isFullHtmlDocument(source) || isPlainHtml(source)) source = htmlToLetterText(source);
  const lines = source.split('\n');
  const border = { style: d.BorderStyle.SINGLE, size: 8, color: 'C9D4E2' };
  const borders = { top: border, bottom: border, left: border, right: border, insideHorizontal: border, insideVertical: border };
  for (let i = 0; i < lines.length; i += 1) {
    const line = lines[i].trim();
    let match;
    if (line === '') {
      children.push(new d.Paragraph({}));
    } else if (/^<!--(?:(?!-->)[\s\S])*-->$/.test(line)) {
      // A comment alone on its line (a deck's theme, layout or entrance) is no text of the letter.
    } else if (line.startsWith('```')) {
      const info = line.slice(3).trim().toLowerCase();
      const body = [];
      i += 1;
      while (i < lines.length && !lines[i].trim().startsWith('```')) body.push(lines[i++]);
      if (info.startsWith('chart')) {
        const png = await renderChartPng(renderChartSvg(body.join('\n')));
        children.push(
          png
            ? new d.Paragraph({
                keepLines: true,
                children: [
                  new d.ImageRun({
                    type: 'png',
                    data: png.data,
                    transformation: { width: 520, height: Math.max(120, Math.round((png.height / png.width) * 520)) },
                    altText: { title: 'Grafik', description: 'Grafik data', name: 'chart' }
                  })
                ]
              })
            : new d.Paragraph({ keepLines: true, text: '[Grafik]' })
        );
      } else {
        // One paragraph; its lines kept apart by line breaks (a line feed inside a run shows as a space).
        children.push(new d.Paragraph({ children: body.map((text, n) => new d.TextRun({ text, font: 'Consolas', break: n > 0 ? 1 : 0 })) }));
      }
    } else if (line.includes('|') && i + 1 < lines.length && isTableSeparator(lines[i + 1])) {
      const header = splitTableRow(line);
      const rows = [];
      i += 2;
      while (i < lines.length && lines[i].includes('|') && !isTableSeparator(lines[i])) rows.push(splitTableRow(lines[i++]));
      i -= 1;
      const cellWidth = Math.floor(TABLE_WIDTH_TWIPS / header.length);
      const cell = (value, bold) =>
        new d.TableCell({
          width: { size: cellWidth, type: d.WidthType.DXA },
          borders: { top: border, bottom: border, left: border, right: border },
          children: [new d.Paragraph({ children: [new d.TextRun({ text: value.replace(/\*\*/g, ''), bold })] })]
        });
      children.push(
        new d.Table({
          width: { size: TABLE_WIDTH_TWIPS, type: d.WidthType.DXA },
          columnWidths: header.map(() => cellWidth),
          borders,
          rows: [
            new d.TableRow({ tableHeader: true, children: header.map((value) => cell(value, true)) }),
            ...rows.map((row) => new d.TableRow({ children: header.map((_, c) => cell(row[c] ?? '', false)) }))
          ]
        })
      );
    } else if (/^-+$/.test(line)) {
      children.push(new d.Paragraph({ children: [new d.PageBreak()] }));
    } else if ((match = /^(#{1,3})\s+(.*)$/.exec(line))) {
      const heading = [d.HeadingLevel.HEADING_1, d.HeadingLevel.HEADING_2, d.HeadingLevel.HEADING_3][match[1].length - 1];
      children.push(new d.Paragraph({ text: match[2], heading, keepNext: true }));
    } else {
      children.push(new d.Paragraph({ text: line.replace(/\*\*/g, '') }));
    }
  }

  const run = (value, options = {}) => new d.Paragraph({ children: [new d.TextRun({ text: value, size: 22, ...options })] });
  children.push(new d.Paragraph({}), run(`Karendo, ${indonesianDate()}`), run('Pejabat Berwenang'));
  if (signature) {
    children.push(
      new d.Paragraph({
        children: [
          new d.ImageRun({
            type: 'png',
            data: signature,
            transformation: { width: 160, height: 60 },
            altText: { title: 'TTD Digital', description: 'Tanda tangan digital', name: 'ttd-elektronik' }
          })
        ]
      })
    );
  }
  children.push(
    new d.Paragraph({ children: [new d.TextRun({ text: '(Tanda tangan digital)', italics: true, size: 16, color: '5a6b7d' })] }),
    run('Pejabat Berwenang', { bold: true })
  );

  const document = new d.Document({
    sections: [
      {
        properties: {
          page: {
            size: { width: A4_TWIPS.width, height: A4_TWIPS.height },
            margin: { top: A4_TWIPS.margin, right: A4_TWIPS.margin, bottom: A4_TWIPS.margin, left: A4_TWIPS.margin }
          }
        },
        children
      }
    ]
  });
  return d.Packer.toBlob(document);
}
