// Which characters an OpenType/TrueType font maps through its Unicode cmap. The reader picks
// glyphs by character, so a character missing from an embedded font is drawn with whatever
// system font the browser finds instead.

function reader(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const check = (offset, size) => {
    if (offset < 0 || offset + size > bytes.byteLength) throw new Error('font data ends early');
  };
  return {
    u16: offset => { check(offset, 2); return view.getUint16(offset); },
    u32: offset => { check(offset, 4); return view.getUint32(offset); },
  };
}

// Unicode ranges [first, last] of a format 4 or 12 subtable at `at`; null for other formats.
function subtableRanges(read, at) {
  const format = read.u16(at);
  const ranges = [];
  if (format === 4) {
    const segments = read.u16(at + 6) / 2;
    const ends = at + 14;
    const starts = ends + segments * 2 + 2;
    const deltas = starts + segments * 2;
    const rangeOffsets = deltas + segments * 2;
    for (let s = 0; s < segments; s += 1) {
      const end = read.u16(ends + s * 2);
      const start = read.u16(starts + s * 2);
      const delta = read.u16(deltas + s * 2);
      const rangeOffset = read.u16(rangeOffsets + s * 2);
      for (let code = start; code <= end && code !== 0xffff; code += 1) {
        let glyph;
        if (rangeOffset === 0) {
          glyph = (code + delta) & 0xffff;
        } else {
          const at2 = rangeOffsets + s * 2 + rangeOffset + (code - start) * 2;
          glyph = read.u16(at2);
          if (glyph !== 0) glyph = (glyph + delta) & 0xffff;
        }
        if (glyph !== 0) ranges.push([code, code]);
      }
    }
    return ranges;
  }
  if (format === 12) {
    const groups = read.u32(at + 12);
    if (groups > 1000000) throw new Error('too many cmap groups');
    for (let g = 0; g < groups; g += 1) {
      const group = at + 16 + g * 12;
      ranges.push([read.u32(group), read.u32(group + 4)]);
    }
    return ranges;
  }
  return null;
}

// A test `code point → mapped?` for the font in `bytes` (a Uint8Array or Buffer).
export function unicodeCoverage(bytes) {
  const read = reader(bytes);
  const tables = read.u16(4);
  let cmap = -1;
  for (let t = 0; t < tables; t += 1) {
    const record = 12 + t * 16;
    if (read.u32(record) === 0x636d6170) cmap = read.u32(record + 8); // 'cmap'
  }
  if (cmap < 0) throw new Error('the font has no cmap table');
  const ranges = [];
  const subtables = read.u16(cmap + 2);
  for (let s = 0; s < subtables; s += 1) {
    const platform = read.u16(cmap + 4 + s * 8);
    const encoding = read.u16(cmap + 6 + s * 8);
    const unicode = platform === 0 || (platform === 3 && (encoding === 1 || encoding === 10));
    if (unicode) ranges.push(...(subtableRanges(read, cmap + read.u32(cmap + 8 + s * 8)) || []));
  }
  const codes = new Set();
  for (const [first, last] of ranges) {
    if (last - first > 0x110000 || codes.size + (last - first) > 2000000) throw new Error('cmap ranges too large');
    for (let code = first; code <= last; code += 1) codes.add(code);
  }
  return code => codes.has(code);
}
