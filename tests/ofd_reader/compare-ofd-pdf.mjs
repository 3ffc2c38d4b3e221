// Checks an .ofd against the PDF of the same document with a reader this project did not write.
//
//   compare-ofd-pdf OUT.ofd OUT.pdf WORKDIR [--scale PX_PER_MM] [--timeout SECONDS]
//
// The reader (ofd.js in headless Chromium) draws every page of the .ofd; poppler draws the
// same page of the PDF at the same size. A page matches when at most 1 % of its pixels differ
// (see compare.mjs for the tolerance) and the reader's text equals the PDF's text line for line.
// Page counts and page sizes must agree. The report goes to standard output and
// WORKDIR/report.txt; WORKDIR also receives reader/page-N.png, pdf/page-N.png and, for a page
// that differs, diff-N.png.
//
// Exit status: 0 every page matches, 1 a page differs, 2 bad use, 3 the reader cannot open or
// draw the package, 4 the browser, poppler or the machine failed.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { PNG } from 'pngjs';
import { EXIT, HarnessError } from './bounded.mjs';
import { comparePixels, diffLines, MAX_DIFFERING, textLines } from './compare.mjs';
import { drawPdfPage, pdfWords } from './pdf-pages.mjs';
import { DEFAULT_SCALE, parseOptions, renderOfd } from './render-ofd.mjs';

const USAGE = 'usage: compare-ofd-pdf OUT.ofd OUT.pdf WORKDIR [--scale PX_PER_MM] [--timeout SECONDS]';
const POINTS_PER_MM = 72 / 25.4;

function readPng(file) {
  try {
    return PNG.sync.read(fs.readFileSync(file));
  } catch (error) {
    throw new HarnessError(EXIT.ENVIRONMENT, `cannot read ${file}: ${error.message}`);
  }
}

// Makes WORKDIR (and its parents) and refuses one that is a symbolic link.
function workFolder(dir) {
  try {
    fs.mkdirSync(dir, { recursive: true });
    if (fs.lstatSync(dir).isSymbolicLink()) throw new Error('it is a symbolic link');
    for (const sub of ['reader', 'pdf']) fs.mkdirSync(path.join(dir, sub), { recursive: true });
  } catch (error) {
    throw new HarnessError(EXIT.USAGE, `cannot use ${dir} as the work folder: ${error.message}`);
  }
}

async function comparePage(number, readerPage, pdfPage, pdfPath, workDir, scale) {
  const lines = [];
  const expectedWidth = (pdfPage.width / POINTS_PER_MM) * scale;
  const expectedHeight = (pdfPage.height / POINTS_PER_MM) * scale;
  if (Math.abs(expectedWidth - readerPage.width) > 1.5 || Math.abs(expectedHeight - readerPage.height) > 1.5) {
    lines.push(`page ${number}: DIFFERS: size ${readerPage.width.toFixed(1)} × ${readerPage.height.toFixed(1)} px`
      + ` in the reader, ${expectedWidth.toFixed(1)} × ${expectedHeight.toFixed(1)} px in the PDF`);
    return { ok: false, lines };
  }
  const readerImage = readPng(readerPage.file);
  const pdfFile = path.join(workDir, 'pdf', `page-${number}.png`);
  await drawPdfPage(pdfPath, number, readerImage.width, readerImage.height, pdfFile);
  const pixels = comparePixels(readerImage, readPng(pdfFile));
  const pixelsOk = pixels.fraction <= MAX_DIFFERING;
  const percent = `${(pixels.fraction * 100).toFixed(2)} % of pixels differ (limit ${MAX_DIFFERING * 100} %)`;
  const textDiff = diffLines(textLines(pdfPage.words), textLines(readerPage.characters));
  const uncovered = readerPage.uncovered || [];
  const ok = pixelsOk && textDiff.length === 0 && uncovered.length === 0;
  lines.push(`page ${number}: ${ok ? 'matches' : 'DIFFERS'}: ${percent}; text ${textDiff.length ? 'differs' : 'equal'}`
    + `${uncovered.length ? `; ${uncovered.length} character(s) missing from their embedded font` : ''}`);
  for (const miss of uncovered.slice(0, 10)) {
    const code = miss.text.codePointAt(0).toString(16).toUpperCase().padStart(4, '0');
    lines.push(`  ${miss.text} (U+${code}) is not in the cmap of font ${miss.font} (${miss.path}): drawn with a system font`);
  }
  if (!pixelsOk) {
    const diffFile = path.join(workDir, `diff-${number}.png`);
    const png = new PNG({ width: pixels.width, height: pixels.height });
    png.data = Buffer.from(pixels.map.buffer);
    fs.writeFileSync(diffFile, PNG.sync.write(png));
    lines.push(`  differing pixels in red: ${diffFile}`);
  }
  if (textDiff.length) {
    lines.push('  text lines only in the PDF (-) or only in the reader (+):');
    for (const line of textDiff.slice(0, 40)) lines.push(`    ${line}`);
    if (textDiff.length > 40) lines.push(`    … ${textDiff.length - 40} more`);
  }
  return { ok, lines };
}

// Compares pages the reader drew (from renderOfd) with the PDF; writes WORKDIR/report.txt.
export async function comparePages(readerPages, ofdPath, pdfPath, workDir, scale = DEFAULT_SCALE) {
  workFolder(workDir);
  const pdfPages = await pdfWords(pdfPath);
  const report = [`reader test of ${ofdPath} against ${pdfPath} at ${scale} px/mm`];
  let ok = true;
  if (readerPages.length !== pdfPages.length) {
    ok = false;
    report.push(`DIFFERS: the reader draws ${readerPages.length} page(s), the PDF has ${pdfPages.length}`);
  }
  const common = Math.min(readerPages.length, pdfPages.length);
  for (let i = 0; i < common; i += 1) {
    const page = await comparePage(i + 1, readerPages[i], pdfPages[i], pdfPath, workDir, scale);
    ok = ok && page.ok;
    report.push(...page.lines);
  }
  report.push(ok ? 'result: every page matches' : 'result: DIFFERS');
  fs.writeFileSync(path.join(workDir, 'report.txt'), `${report.join('\n')}\n`);
  return { ok, report };
}

export async function compareOfdPdf(ofdPath, pdfPath, workDir, { scale = DEFAULT_SCALE, timeoutMs = 60000 } = {}) {
  if (!fs.existsSync(pdfPath)) throw new HarnessError(EXIT.USAGE, `cannot read ${pdfPath}`);
  workFolder(workDir);
  const readerPages = await renderOfd(ofdPath, path.join(workDir, 'reader'), { scale, timeoutMs });
  return comparePages(readerPages, ofdPath, pdfPath, workDir, scale);
}

async function main() {
  const parsed = parseOptions(process.argv.slice(2), 3, ['scale', 'timeout']);
  if (!parsed) {
    console.error(USAGE);
    return EXIT.USAGE;
  }
  const [ofdPath, pdfPath, workDir] = parsed.args;
  const { ok, report } = await compareOfdPdf(ofdPath, pdfPath, workDir, {
    scale: parsed.options.scale || DEFAULT_SCALE,
    timeoutMs: (parsed.options.timeout || 60) * 1000,
  });
  console.log(report.join('\n'));
  return ok ? EXIT.MATCH : EXIT.MISMATCH;
}

if (process.argv[1] && fs.realpathSync(process.argv[1]) === fileURLToPath(import.meta.url)) {
  main().then(code => process.exit(code), error => {
    console.error(`compare-ofd-pdf: ${error.message}`);
    process.exit(error instanceof HarnessError ? error.code : EXIT.ENVIRONMENT);
  });
}
