// Runs inside the test page next to ofd.js: opens the package served at /doc.ofd, draws every
// page with the reader and reports what it drew. The reader does not load the fonts embedded in
// a package (it asks the browser for a font by name), so the page loads each embedded font file
// itself and points the reader's font table at it; a font file the browser rejects is an error.
'use strict';

// Failures of the package (as opposed to failures of the page) carry this mark to the driver.
const READER_FAILURE = '[reader] ';

function fail(message) {
  return new Error(READER_FAILURE + message);
}

// Resolves a package path: absolute when it starts with '/', else relative to the folder `base`.
function resolvePath(base, path) {
  const parts = path.startsWith('/') ? [] : base.split('/').filter(Boolean);
  for (const part of path.split('/')) {
    if (part === '' || part === '.') continue;
    if (part === '..') parts.pop();
    else parts.push(part);
  }
  return parts.join('/');
}

function folderOf(path) {
  const slash = path.lastIndexOf('/');
  return slash < 0 ? '' : path.slice(0, slash);
}

async function entry(path, as) {
  const reply = await fetch('/pkg?name=' + encodeURIComponent(path));
  if (reply.status === 404) return null;
  if (!reply.ok) throw fail(`cannot read ${path} from the package (${reply.status})`);
  return as === 'bytes' ? reply.arrayBuffer() : reply.text();
}

async function xmlEntry(path) {
  const text = await entry(path, 'text');
  if (text === null) return null;
  const xml = new DOMParser().parseFromString(text, 'application/xml');
  if (xml.getElementsByTagName('parsererror').length) throw fail(`${path} is not well-formed XML`);
  return xml;
}

function children(node, name) {
  return Array.from(node.getElementsByTagNameNS('*', name));
}

function childText(node, name) {
  const found = children(node, name)[0];
  return found ? found.textContent.trim() : '';
}

// The embedded fonts of the first document: [{id, path}] from its PublicRes and DocumentRes.
async function embeddedFonts() {
  const ofd = await xmlEntry('OFD.xml');
  if (!ofd) throw fail('OFD.xml is missing');
  const docRoot = resolvePath('', childText(ofd, 'DocRoot'));
  const documentXml = await xmlEntry(docRoot);
  if (!documentXml) throw fail(`${docRoot} is missing`);
  const docFolder = folderOf(docRoot);
  const fonts = [];
  for (const kind of ['PublicRes', 'DocumentRes']) {
    for (const ref of children(documentXml, kind)) {
      const resPath = resolvePath(docFolder, ref.textContent.trim());
      const res = await xmlEntry(resPath);
      if (!res) throw fail(`${resPath} is missing`);
      const baseLoc = res.documentElement.getAttribute('BaseLoc');
      const base = baseLoc ? resolvePath(folderOf(resPath), baseLoc) : folderOf(resPath);
      for (const font of children(res, 'Font')) {
        const file = childText(font, 'FontFile');
        if (file) fonts.push({ id: font.getAttribute('ID'), path: resolvePath(base, file) });
      }
    }
  }
  return fonts;
}

async function loadFont(font) {
  const bytes = await entry(font.path, 'bytes');
  if (bytes === null) throw fail(`font file ${font.path} (font ${font.id}) is missing`);
  const face = new FontFace(`ofdfont-${font.id}`, bytes);
  try {
    await face.load();
  } catch (error) {
    throw fail(`the browser rejects font file ${font.path} (font ${font.id}): ${error.message}`);
  }
  document.fonts.add(face);
  return face.family;
}

// The reader never settles when an image of the package does not decode (it waits for the
// image's load event only), hence the time limit.
function parseWithReader(bytes, limitMs) {
  return new Promise((resolve, reject) => {
    setTimeout(() => reject(fail(`the reader did not finish opening the package within ${limitMs / 1000} s`
      + ' (it waits for ever on an image the browser cannot decode)')), limitMs);
    window.ofd.parseOfdDocument({
      ofd: bytes,
      success: resolve,
      fail: error => reject(fail(`the reader cannot open the package: ${error && error.message || error}`)),
    });
  });
}

async function imagesDecoded(root) {
  const hrefs = Array.from(root.querySelectorAll('image')).map(image => image.href.baseVal);
  await Promise.all(hrefs.map(href => {
    const image = new Image();
    image.src = href;
    return image.decode().catch(() => { throw fail('the reader draws an image the browser cannot decode'); });
  }));
}

function frame() {
  return new Promise(resolve => requestAnimationFrame(() => resolve()));
}

// Draws every page at `scale` pixels per millimetre into #pages, giving the reader `parseLimitMs`
// to open the package; returns the page sizes and the embedded fonts with the family names they
// were loaded under.
window.renderPackage = async function (scale, parseLimitMs) {
  if (!window.ofd || !window.ofd.parseOfdDocument) throw new Error('the reader script did not load');
  const fonts = await embeddedFonts();
  const families = {};
  for (const font of fonts) families[font.id] = await loadFont(font);
  const bytes = await (await fetch('/doc.ofd')).arrayBuffer();
  const docs = await parseWithReader(bytes, parseLimitMs);
  if (!docs || !docs.length) throw fail('the reader finds no document in the package');
  const doc = docs[0];
  // Only fonts the reader found itself: the harness must not mend a resource it cannot read.
  for (const id of Object.keys(families)) {
    if (id in doc.fontResObj) doc.fontResObj[id] = families[id];
  }
  window.ofd.setPageScale(scale);
  let pages;
  try {
    pages = window.ofd.renderOfdByScale(doc);
  } catch (error) {
    throw fail(`the reader cannot draw the package: ${error.message}`);
  }
  const holder = document.getElementById('pages');
  for (const page of pages) holder.appendChild(page);
  await document.fonts.ready;
  await imagesDecoded(holder);
  await frame();
  await frame();
  const sizes = pages.map(page => {
    const box = page.getBoundingClientRect();
    return { width: box.width, height: box.height };
  });
  return { sizes, fonts: fonts.map(font => ({ ...font, family: families[font.id] })) };
};

// The characters the reader drew on page `index`, with their boxes in page pixels.
window.pageCharacters = function (index) {
  const page = document.getElementById('pages').children[index];
  const origin = page.getBoundingClientRect();
  return Array.from(page.querySelectorAll('text')).map(text => {
    const box = text.getBoundingClientRect();
    return {
      text: text.textContent,
      family: getComputedStyle(text).fontFamily.replace(/["']/gu, ''),
      x: box.left - origin.left, y: box.top - origin.top, width: box.width, height: box.height,
    };
  });
};
