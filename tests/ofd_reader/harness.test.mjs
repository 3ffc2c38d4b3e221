// Tests of the reader harness: the tolerance of the page comparison, and the whole harness on a
// hand-written OFD package against PDFs drawn from an SVG of the same page (same, and changed).
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import JSZip from 'jszip';
import { comparePixels, diffLines, textLines } from './compare.mjs';
import { comparePages } from './compare-ofd-pdf.mjs';
import { renderOfd } from './render-ofd.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const fixtures = path.join(here, 'fixtures');

// A white image with the given rectangles filled: [x, y, w, h, [r, g, b]].
function image(width, height, rects) {
  const data = Buffer.alloc(width * height * 4, 255);
  for (const [rx, ry, rw, rh, colour] of rects) {
    for (let y = ry; y < ry + rh; y += 1) {
      for (let x = rx; x < rx + rw; x += 1) {
        data.set([...colour, 255], (y * width + x) * 4);
      }
    }
  }
  return { width, height, data };
}

describe('pixel comparison', () => {
  const black = [0, 0, 0];
  const line = (y, colour = black) => image(100, 100, [[10, y, 80, 1, colour]]);
  const cases = [
    ['same image', line(50), line(50), 0],
    ['a 1 px shift is anti-aliasing', line(50), line(51), 0],
    ['a 2 px shift differs on both lines', line(50), line(52), 160 / 10000],
    ['a faint colour change is within the threshold', line(50), line(50, [40, 40, 40]), 0],
    ['a strong colour change differs', line(50), line(50, [255, 0, 0]), 80 / 10000],
    ['a missing line differs', line(50), image(100, 100, []), 80 / 10000],
  ];
  for (const [name, a, b, fraction] of cases) {
    test(name, () => assert.equal(comparePixels(a, b).fraction, fraction));
  }

  test('transparent pixels count as white, and only the common area is compared', () => {
    const clear = { width: 120, height: 100, data: Buffer.alloc(120 * 100 * 4, 0) };
    assert.equal(comparePixels(clear, image(100, 100, [])).fraction, 0);
  });
});

describe('text lines', () => {
  test('pieces are put into lines by position, whatever their order and spacing', () => {
    const pieces = [
      { text: '知', x: 60, y: 10, width: 10, height: 10 },
      { text: '关 于', x: 0, y: 11, width: 20, height: 10 },
      { text: '第二行', x: 5, y: 40, width: 30, height: 12 },
      { text: ' ', x: 30, y: 10, width: 5, height: 10 },
      { text: '通', x: 40, y: 9, width: 10, height: 10 },
      { text: '²', x: 36, y: 38, width: 4, height: 5 },
    ];
    assert.deepEqual(textLines(pieces), ['关于通知', '第二行²']);
  });

  test('line diff names what is only on either side', () => {
    assert.deepEqual(diffLines(['甲', '乙', '丙'], ['甲', '丁', '丙', '戊']), ['- 乙', '+ 丁', '+ 戊']);
    assert.deepEqual(diffLines(['甲'], ['甲']), []);
  });
});

// Packs the hand-written package into `file`, with DejaVu Serif as its embedded font, leaving
// out the entries `leave` names and replacing text `from` by `to` in the page.
async function packNotice(file, { leave = () => false, from = null, to = null } = {}) {
  const zip = new JSZip();
  const add = (dir, prefix) => {
    for (const name of fs.readdirSync(dir).sort()) {
      const full = path.join(dir, name);
      const entry = prefix + name;
      if (fs.statSync(full).isDirectory()) add(full, `${entry}/`);
      else if (!leave(entry)) zip.file(entry, fs.readFileSync(full));
    }
  };
  add(path.join(fixtures, 'notice'), '');
  const font = 'Doc_0/Res/embedded-serif.ttf';
  if (!leave(font)) zip.file(font, fs.readFileSync('/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf'));
  if (from !== null) {
    const page = 'Doc_0/Pages/Page_0/Content.xml';
    const text = await zip.file(page).async('string');
    assert.ok(text.includes(from));
    zip.file(page, text.replace(from, to));
  }
  fs.writeFileSync(file, await zip.generateAsync({ type: 'nodebuffer', compression: 'DEFLATE' }));
}

function pdfFromSvg(svgs, file) {
  execFileSync('rsvg-convert', ['-f', 'pdf', '-o', file, ...svgs]);
}

describe('the harness on a hand-written package', () => {
  let work;
  let ofd;
  const svg = fs.readFileSync(path.join(fixtures, 'notice.svg'), 'utf8');
  const variant = (name, from, to) => {
    const changed = svg.replace(from, to);
    assert.notEqual(changed, svg, `variant ${name} changes nothing`);
    const file = path.join(work, `${name}.svg`);
    fs.writeFileSync(file, changed);
    return file;
  };
  const compare = (...args) => spawnSync(path.join(here, 'compare-ofd-pdf'), args, { encoding: 'utf8', timeout: 120000 });

  before(async () => {
    work = fs.mkdtempSync(path.join(os.tmpdir(), 'ofd-reader-test-'));
    ofd = path.join(work, 'notice.ofd');
    await packNotice(ofd);
    pdfFromSvg([path.join(fixtures, 'notice.svg')], path.join(work, 'notice.pdf'));
  });
  after(() => fs.rmSync(work, { recursive: true, force: true }));

  test('the package matches the PDF of the same page', () => {
    const run = compare(ofd, path.join(work, 'notice.pdf'), path.join(work, 'same'));
    assert.equal(run.status, 0, run.stdout + run.stderr);
    assert.match(run.stdout, /page 1: matches: 0\.\d\d % of pixels differ/u);
    assert.match(fs.readFileSync(path.join(work, 'same', 'report.txt'), 'utf8'), /every page matches/u);
    assert.ok(fs.existsSync(path.join(work, 'same', 'reader', 'page-1.png')));
  });

  test('a changed page is reported, with what differs', async () => {
    const pages = await renderOfd(ofd, path.join(work, 'reader'));
    const cases = [
      ['shape', ['fill="#0000ff"', 'fill="#00a000"'], /page 1: DIFFERS: [1-9]\.\d\d % of pixels differ.*text equal/u],
      ['character', ['>知<', '>告<'], /text differs[\s\S]*- 关于检验的通告\n\s+\+ 关于检验的通知/u],
      ['size', ['height="297mm" viewBox="0 0 210 297"', 'height="280mm" viewBox="0 0 210 280"'],
        /page 1: DIFFERS: size 798\.0 × 1128\.6 px in the reader, 798\.0 × 1064\.0 px in the PDF/u],
    ];
    for (const [name, [from, to], expected] of cases) {
      const pdf = path.join(work, `${name}.pdf`);
      pdfFromSvg([variant(name, from, to)], pdf);
      const result = await comparePages(pages, ofd, pdf, path.join(work, name));
      assert.equal(result.ok, false, name);
      assert.match(result.report.join('\n'), expected, name);
    }
    assert.ok(fs.existsSync(path.join(work, 'shape', 'diff-1.png')));

    const twoPages = path.join(work, 'two-pages.pdf');
    pdfFromSvg([path.join(fixtures, 'notice.svg'), path.join(fixtures, 'notice.svg')], twoPages);
    const result = await comparePages(pages, ofd, twoPages, path.join(work, 'two-pages'));
    assert.equal(result.ok, false);
    assert.match(result.report.join('\n'), /the reader draws 1 page\(s\), the PDF has 2/u);
  });

  test('the command fails with status 1 on a differing page and 3 on a package the reader cannot open', async () => {
    // The same page on both sides, but one character is not in the package's embedded font.
    const uncovered = path.join(work, 'uncovered.ofd');
    await packNotice(uncovered, { from: 'Kestrin 2026', to: 'Kestrin 202通' });
    const pdf = path.join(work, 'uncovered.pdf');
    pdfFromSvg([variant('uncovered', '>6<', '>通<')], pdf);
    const differing = compare(uncovered, pdf, path.join(work, 'cli-uncovered'));
    assert.equal(differing.status, 1, differing.stdout + differing.stderr);
    assert.match(differing.stdout, /text equal; 1 character\(s\) missing from their embedded font/u);
    assert.match(differing.stdout, /通 \(U\+901A\) is not in the cmap of font 7 \(Doc_0\/Res\/embedded-serif\.ttf\)/u);

    const broken = path.join(work, 'no-content.ofd');
    await packNotice(broken, { leave: entry => entry.endsWith('Content.xml') });
    const unreadable = compare(broken, path.join(work, 'notice.pdf'), path.join(work, 'cli-broken'));
    assert.equal(unreadable.status, 3, unreadable.stdout + unreadable.stderr);
    assert.match(unreadable.stderr, /reader/u);

    const noFont = path.join(work, 'no-font.ofd');
    await packNotice(noFont, { leave: entry => entry.endsWith('.ttf') });
    const missingFont = compare(noFont, path.join(work, 'notice.pdf'), path.join(work, 'cli-no-font'));
    assert.equal(missingFont.status, 3, missingFont.stdout + missingFont.stderr);
    assert.match(missingFont.stderr, /font file Doc_0\/Res\/embedded-serif\.ttf \(font 7\) is missing/u);
  });

  test('bad use is refused with status 2', () => {
    const pdf = path.join(work, 'notice.pdf');
    const cases = [
      ['too few arguments', [ofd]],
      ['a package that is not there', [path.join(work, 'missing.ofd'), pdf, path.join(work, 'x')]],
      ['a work folder that is a file', [ofd, pdf, pdf]],
      ['a scale that is not a number', [ofd, pdf, path.join(work, 'y'), '--scale', 'big']],
      ['a scale the reader does not draw at', [ofd, pdf, path.join(work, 'z'), '--scale', '3.85']],
    ];
    for (const [name, args] of cases) {
      const run = compare(...args);
      assert.equal(run.status, 2, `${name}: ${run.stderr}`);
    }
  });
});
