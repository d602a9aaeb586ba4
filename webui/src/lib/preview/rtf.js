// Plain text out of an RTF document: paragraphs and tabs kept, escapes decoded, control words dropped.

function unicodeChar(number) {
  const code = Number.parseInt(number, 10);
  try {
    return String.fromCharCode(code < 0 ? code + 65536 : code);
  } catch {
    return '';
  }
}

export function rtfToText(rtf) {
  const input = String(rtf ?? '');
  const text = input
    .replace(/\r\n/g, '\n')
    .replace(/\\pard?(?![a-z]) ?/gi, '\n')
    .replace(/\\tab(?![a-z]) ?/gi, '\t')
    .replace(/\\'[0-9a-f]{2}/gi, '')
    .replace(/\\u(-?\d+)\??/g, (_, number) => unicodeChar(number))
    .replace(/\\[a-z]+-?\d* ?/gi, '')
    .replace(/[{}]/g, '')
    .replace(/\n{3,}/g, '\n\n')
    .trim();
  return text === '' ? input : text;
}
