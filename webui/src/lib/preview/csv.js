// CSV and TSV turned into a workbook, so that the spreadsheet viewer shows them as a sheet.

/** @param {Blob} blob @param {string} extension @returns {Promise<ArrayBuffer>} */
export async function csvToXlsx(blob, extension) {
  const XLSX = await import('@e965/xlsx');
  const text = await blob.text();
  let book = XLSX.read(text, { type: 'string', FS: extension === 'tsv' ? '\t' : ',', raw: false, codepage: 65001 });
  if (!book.SheetNames || book.SheetNames.length === 0) {
    book = XLSX.utils.book_new();
    XLSX.utils.book_append_sheet(book, XLSX.utils.aoa_to_sheet([[text]]), 'Sheet1');
  }
  const written = XLSX.write(book, { bookType: 'xlsx', type: 'array' });
  const bytes = written instanceof ArrayBuffer ? new Uint8Array(written) : new Uint8Array(written);
  return bytes.slice().buffer;
}
