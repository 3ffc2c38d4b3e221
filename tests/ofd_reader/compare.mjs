// Page comparison of the reader test: pixels with a tolerance for anti-aliasing, and text as
// lines rebuilt from where the characters stand.

// A channel difference above this (of 255) counts. Once the 1 px shift is allowed for, what
// remains between Chromium's and poppler's drawing of the same glyphs is the coverage of stems
// that fall between two pixels (one dark pixel against two mid-grey ones, about 128 apart at
// worst, mostly less); 96 keeps that noise near 0.1 % of a page of text while a missing or
// recoloured mark (200 or more apart) still counts.
export const PIXEL_THRESHOLD = 96;
// At most this fraction of a page's pixels may differ.
export const MAX_DIFFERING = 0.01;

// Pixel (x, y) of `a` (RGBA, `width` wide) is within the threshold of some pixel of `b` at most
// one pixel away. Both images are composited on white first by the caller.
function closeToNeighbour(a, b, width, height, x, y, threshold) {
  const i = (y * width + x) * 4;
  for (let dy = -1; dy <= 1; dy += 1) {
    const ny = y + dy;
    if (ny < 0 || ny >= height) continue;
    for (let dx = -1; dx <= 1; dx += 1) {
      const nx = x + dx;
      if (nx < 0 || nx >= width) continue;
      const j = (ny * width + nx) * 4;
      if (Math.abs(a[i] - b[j]) <= threshold && Math.abs(a[i + 1] - b[j + 1]) <= threshold
          && Math.abs(a[i + 2] - b[j + 2]) <= threshold) {
        return true;
      }
    }
  }
  return false;
}

function onWhite(image, width, height) {
  const out = new Uint8Array(width * height * 4);
  for (let y = 0; y < height; y += 1) {
    for (let x = 0; x < width; x += 1) {
      const i = (y * image.width + x) * 4;
      const o = (y * width + x) * 4;
      const alpha = image.data[i + 3] / 255;
      for (let c = 0; c < 3; c += 1) out[o + c] = Math.round(image.data[i + c] * alpha + 255 * (1 - alpha));
      out[o + 3] = 255;
    }
  }
  return out;
}

// Compares two images ({width, height, data: RGBA}) over their common area. A pixel differs when
// no pixel of the other image within 1 px is within `threshold` on every channel, looked at
// from both sides (so a missing thin line counts as well as an extra one). Returns the fraction
// of differing pixels and an RGBA map of them (red on a faded copy of `a`).
export function comparePixels(a, b, { threshold = PIXEL_THRESHOLD } = {}) {
  const width = Math.min(a.width, b.width);
  const height = Math.min(a.height, b.height);
  const pa = onWhite(a, width, height);
  const pb = onWhite(b, width, height);
  const map = new Uint8Array(width * height * 4);
  let differing = 0;
  for (let y = 0; y < height; y += 1) {
    for (let x = 0; x < width; x += 1) {
      const i = (y * width + x) * 4;
      const differs = !closeToNeighbour(pa, pb, width, height, x, y, threshold)
        || !closeToNeighbour(pb, pa, width, height, x, y, threshold);
      if (differs) {
        differing += 1;
        map[i] = 255; map[i + 1] = 0; map[i + 2] = 0;
      } else {
        const grey = 191 + Math.round((pa[i] + pa[i + 1] + pa[i + 2]) / 12);
        map[i] = grey; map[i + 1] = grey; map[i + 2] = grey;
      }
      map[i + 3] = 255;
    }
  }
  return { fraction: width * height ? differing / (width * height) : 0, differing, width, height, map };
}

// Groups positioned pieces of text ({text, x, y, width, height}, any units) into lines: a piece
// joins a line when its vertical extent overlaps the line's by at least half the smaller
// height. Lines run top to bottom, pieces left to right; all whitespace is removed, because the
// two sides space words differently (separate space glyphs, gaps between words, none at all).
export function textLines(pieces) {
  const items = pieces
    .map(p => ({ text: String(p.text).replace(/\s+/gu, ''), x: p.x, top: p.y, bottom: p.y + p.height }))
    .filter(p => p.text.length > 0)
    .sort((p, q) => (p.top + p.bottom) - (q.top + q.bottom));
  const lines = [];
  for (const item of items) {
    const height = item.bottom - item.top;
    const line = lines.find(l => {
      const overlap = Math.min(l.bottom, item.bottom) - Math.max(l.top, item.top);
      return overlap >= 0.5 * Math.min(height, l.bottom - l.top);
    });
    if (line) {
      line.items.push(item);
      line.top = Math.min(line.top, item.top);
      line.bottom = Math.max(line.bottom, item.bottom);
    } else {
      lines.push({ top: item.top, bottom: item.bottom, items: [item] });
    }
  }
  return lines
    .sort((l, m) => l.top - m.top)
    .map(l => l.items.sort((p, q) => p.x - q.x).map(p => p.text).join(''));
}

// Line diff of two lists of lines: [] when equal, else entries '- line' (only in `expected`)
// and '+ line' (only in `actual`) in order.
export function diffLines(expected, actual) {
  const n = expected.length;
  const m = actual.length;
  const common = Array.from({ length: n + 1 }, () => new Array(m + 1).fill(0));
  for (let i = n - 1; i >= 0; i -= 1) {
    for (let j = m - 1; j >= 0; j -= 1) {
      common[i][j] = expected[i] === actual[j]
        ? common[i + 1][j + 1] + 1 : Math.max(common[i + 1][j], common[i][j + 1]);
    }
  }
  const out = [];
  let i = 0;
  let j = 0;
  while (i < n || j < m) {
    if (i < n && j < m && expected[i] === actual[j]) {
      i += 1; j += 1;
    } else if (j >= m || (i < n && common[i + 1][j] >= common[i][j + 1])) {
      out.push(`- ${expected[i]}`); i += 1;
    } else {
      out.push(`+ ${actual[j]}`); j += 1;
    }
  }
  return out;
}
