// Draws every page of an .ofd with the independent reader (ofd.js in headless Chromium) and
// writes page-N.png and reader-text.json (the characters the reader drew, per page) to a folder.
//
//   render-ofd.mjs OFD OUTDIR [--scale PX_PER_MM] [--timeout SECONDS]
//
// The page and the package are served only from 127.0.0.1 by a server of this process; every
// other request of the browser is refused.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import JSZip from 'jszip';
import { EXIT, HarnessError } from './bounded.mjs';
import { unicodeCoverage } from './font-cmap.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));

// The reader rounds its scale to 0.1 px/mm and draws images as if at 96 dpi: 3.8 px/mm is the
// scale closest to that (96.52 dpi).
export const DEFAULT_SCALE = 3.8;
const MAX_PACKAGE = 200 * 1024 * 1024;
const MAX_ENTRIES = 20000;
const MAX_ENTRY = 100 * 1024 * 1024;
const MAX_PAGES = 500;

const CHROMIUM_ARGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
  '--disable-extensions', '--font-render-hinting=none', '--js-flags=--max-old-space-size=1024',
];

const STATIC_FILES = {
  '/': ['reader-page.html', 'text/html; charset=utf-8'],
  '/reader-page.js': ['reader-page.js', 'text/javascript; charset=utf-8'],
  '/ofd.js': ['node_modules/ofd.js/lib/ofd.umd.min.js', 'text/javascript; charset=utf-8'],
};

async function openPackage(ofdPath) {
  let stat;
  try {
    stat = fs.statSync(ofdPath);
  } catch (error) {
    throw new HarnessError(EXIT.USAGE, `cannot read ${ofdPath}: ${error.message}`);
  }
  if (!stat.isFile()) throw new HarnessError(EXIT.USAGE, `${ofdPath} is not a file`);
  if (stat.size > MAX_PACKAGE) throw new HarnessError(EXIT.USAGE, `${ofdPath} is larger than ${MAX_PACKAGE} bytes`);
  const bytes = fs.readFileSync(ofdPath);
  let zip;
  try {
    zip = await JSZip.loadAsync(bytes);
  } catch (error) {
    throw new HarnessError(EXIT.READER, `${ofdPath} is not a ZIP package: ${error.message}`);
  }
  if (Object.keys(zip.files).length > MAX_ENTRIES) {
    throw new HarnessError(EXIT.READER, `${ofdPath} has more than ${MAX_ENTRIES} entries`);
  }
  return { bytes, zip };
}

function serve({ bytes, zip }) {
  const server = http.createServer(async (request, reply) => {
    const url = new URL(request.url, 'http://127.0.0.1');
    const send = (status, type, body) => {
      reply.writeHead(status, { 'content-type': type, 'cache-control': 'no-store' });
      reply.end(body);
    };
    try {
      if (STATIC_FILES[url.pathname]) {
        const [file, type] = STATIC_FILES[url.pathname];
        return send(200, type, fs.readFileSync(path.join(here, file)));
      }
      if (url.pathname === '/doc.ofd') return send(200, 'application/octet-stream', bytes);
      if (url.pathname === '/pkg') {
        const entry = zip.file(url.searchParams.get('name') || '');
        if (!entry) return send(404, 'text/plain', 'no such entry');
        // eslint-disable-next-line no-underscore-dangle
        const size = entry._data && entry._data.uncompressedSize;
        if (!(size >= 0) || size > MAX_ENTRY) return send(413, 'text/plain', 'entry too large');
        return send(200, 'application/octet-stream', await entry.async('nodebuffer'));
      }
      return send(404, 'text/plain', 'not found');
    } catch (error) {
      return send(500, 'text/plain', String(error.message));
    }
  });
  return new Promise((resolve, reject) => {
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => resolve(server));
  });
}

function readerFailure(error) {
  const message = String(error && error.message || error);
  const mark = message.indexOf('[reader] ');
  if (mark >= 0) return new HarnessError(EXIT.READER, message.slice(mark + 9).split('\n')[0]);
  return null;
}

// Adds to each page `uncovered`: the characters drawn with an embedded font whose cmap lacks
// them (the browser then falls back to a system font), as [{text, font, path}].
async function markUncovered(pages, fonts, zip) {
  const coverage = new Map();
  for (const font of fonts) {
    try {
      coverage.set(font.family, { font, covers: unicodeCoverage(await zip.file(font.path).async('nodebuffer')) });
    } catch (error) {
      throw new HarnessError(EXIT.READER, `cannot read the cmap of font file ${font.path}: ${error.message}`);
    }
  }
  for (const page of pages) {
    page.uncovered = [];
    for (const character of page.characters) {
      const embedded = coverage.get(character.family);
      if (!embedded) continue;
      for (const symbol of character.text) {
        if (!embedded.covers(symbol.codePointAt(0))) {
          page.uncovered.push({ text: symbol, font: embedded.font.id, path: embedded.font.path });
        }
      }
    }
  }
}

// Renders `ofdPath` into `outDir`; resolves to [{file, width, height, characters, uncovered}]
// per page.
export async function renderOfd(ofdPath, outDir, { scale = DEFAULT_SCALE, timeoutMs = 60000 } = {}) {
  // The reader keeps its scale between 1 and 10 px/mm, in steps of 0.1.
  if (!(scale >= 1 && scale <= 10) || Math.abs(scale * 10 - Math.round(scale * 10)) > 1e-9) {
    throw new HarnessError(EXIT.USAGE, `the scale must be 1 to 10 px/mm in steps of 0.1, not ${scale}`);
  }
  const pkg = await openPackage(ofdPath);
  fs.mkdirSync(outDir, { recursive: true });
  const server = await serve(pkg);
  const origin = `http://127.0.0.1:${server.address().port}`;
  let browser = null;
  let finished = false;
  let timer = null;
  const deadline = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new HarnessError(EXIT.ENVIRONMENT,
      `the reader did not finish within ${timeoutMs / 1000} s`)), timeoutMs);
  });
  const work = (async () => {
    try {
      // Loaded only here: it takes a while, and bad arguments should be refused at once.
      const { chromium } = await import('playwright-core');
      browser = await chromium.launch({
        executablePath: path.join(here, 'chromium-bounded'),
        args: CHROMIUM_ARGS,
        timeout: timeoutMs,
        env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: 'disabled:' },
      });
    } catch (error) {
      throw new HarnessError(EXIT.ENVIRONMENT, `cannot start Chromium: ${error.message.split('\n')[0]}`);
    }
    if (finished) {
      await browser.close();
      return [];
    }
    const context = await browser.newContext({ viewport: { width: 1400, height: 1000 }, deviceScaleFactor: 1 });
    await context.route('**/*', route => (route.request().url().startsWith(origin + '/')
      ? route.continue() : route.abort('blockedbyclient')));
    const page = await context.newPage();
    const pageErrors = [];
    page.on('pageerror', error => pageErrors.push(error.message));
    await page.goto(origin + '/');
    let sizes;
    let fonts;
    try {
      ({ sizes, fonts } = await page.evaluate(([s, limit]) => window.renderPackage(s, limit),
        [scale, Math.round(timeoutMs / 2)]));
    } catch (error) {
      throw readerFailure(error) || new HarnessError(EXIT.ENVIRONMENT,
        `the test page failed: ${error.message.split('\n')[0]}`);
    }
    if (pageErrors.length) {
      throw new HarnessError(EXIT.READER, `the reader raised an error: ${pageErrors[0]}`);
    }
    if (sizes.length === 0) throw new HarnessError(EXIT.READER, 'the reader draws no page');
    if (sizes.length > MAX_PAGES) throw new HarnessError(EXIT.READER, `more than ${MAX_PAGES} pages`);
    const pages = [];
    const holders = await page.$$('#pages > div');
    for (let i = 0; i < sizes.length; i += 1) {
      const file = path.join(outDir, `page-${i + 1}.png`);
      await holders[i].screenshot({ path: file, animations: 'disabled', caret: 'hide' });
      const characters = await page.evaluate(index => window.pageCharacters(index), i);
      pages.push({ file, width: sizes[i].width, height: sizes[i].height, characters });
    }
    await markUncovered(pages, fonts, pkg.zip);
    fs.writeFileSync(path.join(outDir, 'reader-text.json'), JSON.stringify({ scale, pages:
      pages.map((p, i) => ({ page: i + 1, characters: p.characters })) }, null, 1));
    return pages;
  })();
  // Whichever loses the race is settled later; its outcome no longer matters.
  work.catch(() => {});
  deadline.catch(() => {});
  try {
    return await Promise.race([work, deadline]);
  } finally {
    finished = true;
    clearTimeout(timer);
    server.close();
    if (browser) await Promise.race([browser.close(), new Promise(r => setTimeout(r, 5000))]);
  }
}

function usage() {
  return 'usage: render-ofd.mjs OFD OUTDIR [--scale PX_PER_MM] [--timeout SECONDS]';
}

// Reads `--name value` options after the positional arguments.
export function parseOptions(argv, positional, names) {
  const args = [];
  const options = {};
  for (let i = 0; i < argv.length; i += 1) {
    const name = argv[i].startsWith('--') ? argv[i].slice(2) : null;
    if (name === null) { args.push(argv[i]); continue; }
    if (!names.includes(name) || i + 1 >= argv.length) return null;
    const value = Number(argv[i += 1]);
    if (!Number.isFinite(value) || value <= 0) return null;
    options[name] = value;
  }
  return args.length === positional ? { args, options } : null;
}

async function main() {
  const parsed = parseOptions(process.argv.slice(2), 2, ['scale', 'timeout']);
  if (!parsed) {
    console.error(usage());
    return EXIT.USAGE;
  }
  const [ofdPath, outDir] = parsed.args;
  const pages = await renderOfd(ofdPath, outDir, {
    scale: parsed.options.scale || DEFAULT_SCALE,
    timeoutMs: (parsed.options.timeout || 60) * 1000,
  });
  console.log(`${pages.length} page(s) drawn by the reader into ${outDir}`);
  return EXIT.MATCH;
}

if (process.argv[1] && fs.realpathSync(process.argv[1]) === fileURLToPath(import.meta.url)) {
  main().then(code => process.exit(code), error => {
    console.error(`render-ofd: ${error.message}`);
    process.exit(error instanceof HarnessError ? error.code : EXIT.ENVIRONMENT);
  });
}
