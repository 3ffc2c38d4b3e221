// The PDF side of the reader test, drawn and read by poppler (pdftoppm, pdftotext).
import { EXIT, HarnessError, runBounded } from './bounded.mjs';

const ENTITIES = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'" };

function decodeEntities(text) {
  return text.replace(/&(#x[0-9a-f]+|#[0-9]+|[a-z]+);/giu, (whole, name) => {
    if (name[0] === '#') {
      const code = name[1] === 'x' || name[1] === 'X' ? parseInt(name.slice(2), 16) : parseInt(name.slice(1), 10);
      return code >= 0 && code <= 0x10ffff ? String.fromCodePoint(code) : whole;
    }
    return ENTITIES[name] ?? whole;
  });
}

// Pages of `pdfPath` as [{width, height (points), words: [{text, x, y, width, height}]}].
export async function pdfWords(pdfPath) {
  const html = (await runBounded('pdftotext', ['-bbox', '-enc', 'UTF-8', pdfPath, '-'])).toString('utf8');
  const pages = [];
  const pagePattern = /<page width="([\d.]+)" height="([\d.]+)">([\s\S]*?)<\/page>/gu;
  const wordPattern = /<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="([-\d.]+)">([\s\S]*?)<\/word>/gu;
  for (const page of html.matchAll(pagePattern)) {
    const words = [];
    for (const word of page[3].matchAll(wordPattern)) {
      const [xMin, yMin, xMax, yMax] = word.slice(1, 5).map(Number);
      words.push({ text: decodeEntities(word[5]), x: xMin, y: yMin, width: xMax - xMin, height: yMax - yMin });
    }
    pages.push({ width: Number(page[1]), height: Number(page[2]), words });
  }
  if (pages.length === 0) throw new HarnessError(EXIT.USAGE, `poppler finds no page in ${pdfPath}`);
  return pages;
}

// Draws page `number` (from 1) of `pdfPath` at exactly width × height pixels into `file`.
export async function drawPdfPage(pdfPath, number, width, height, file) {
  await runBounded('pdftoppm', ['-png', '-singlefile', '-f', String(number), '-l', String(number),
    '-scale-to-x', String(width), '-scale-to-y', String(height), pdfPath, file.replace(/\.png$/u, '')]);
}
