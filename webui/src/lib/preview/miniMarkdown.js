// A small Markdown subset for previews: fenced code, headings, lists, quotes and paragraphs, with
// code, bold, italic and web links inline. Everything else stays text.
import { escapeHtml } from './html.js';

export function renderInline(text) {
  return escapeHtml(text)
    .replace(/`([^`]+)`/g, '<code>$1</code>')
    .replace(/\*\*([^*]+)\*\*/g, '<strong>$1</strong>')
    .replace(/\*([^*]+)\*/g, '<em>$1</em>')
    .replace(/\[([^\]]*)\]\((https?:[^\s)]+)\)/g, '<a href="$2" target="_blank" rel="noopener noreferrer">$1</a>');
}

function codeBlock(block) {
  const lines = block.split('\n');
  lines.shift();
  if (lines.length > 0 && lines[lines.length - 1] === '```') lines.pop();
  const body = lines
    .join('\n')
    .replace(/^```[\w-]*\n?/, '')
    .replace(/\n?```$/, '');
  return `<pre><code>${escapeHtml(body)}</code></pre>`;
}

function renderBlock(block) {
  if (block.startsWith('```')) return codeBlock(block);
  const heading = /^(#{1,6})\s+([\s\S]*)$/.exec(block);
  if (heading) {
    const level = heading[1].length;
    return `<h${level}>${renderInline(heading[2])}</h${level}>`;
  }
  if (/^(?:[-*+] |\d+\. )/.test(block)) {
    const tag = /^\d+\. /.test(block) ? 'ol' : 'ul';
    const items = block
      .split('\n')
      .filter((line) => line.trim() !== '')
      .map((line) => `<li>${renderInline(line.replace(/^\s*(?:[-*+]|\d+\.)\s+/, ''))}</li>`);
    return `<${tag}>${items.join('')}</${tag}>`;
  }
  const lines = block.split('\n');
  if (block.startsWith('>')) {
    return `<blockquote>${lines.map((line) => renderInline(line.replace(/^> ?/, ''))).join('<br>')}</blockquote>`;
  }
  return `<p>${lines.map(renderInline).join('<br>')}</p>`;
}

export function renderMiniMarkdown(text) {
  const blocks = String(text ?? '')
    .replace(/\r\n/g, '\n')
    .split(/\n{2,}/)
    .map((block) => block.trim())
    .filter((block) => block !== '');
  const body = blocks.length > 0 ? blocks.map(renderBlock).join('\n') : '<p>(kosong)</p>';
  return `<div class="md-native">${body}</div>`;
}
