// Decodes the portal's icon pictures (icon files, or bare device-independent
// bitmaps as they sit inside them) into RGBA pixels for a canvas. Checks
// every length before reading: the bytes come from the portal's database.

const kDibHeaderSize = 40;

function reader(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  return {
    u16: (at) => view.getUint16(at, true),
    u32: (at) => view.getUint32(at, true),
    i32: (at) => view.getInt32(at, true),
  };
}

// One bitmap (header, colour table, colour rows, and for icons the mask
// rows), height counting both halves when masked. Null when unreadable.
export function decodeDib(bytes, masked = true) {
  if (bytes.length < kDibHeaderSize) return null;
  const r = reader(bytes);
  if (r.u32(0) < kDibHeaderSize) return null;
  const width = r.i32(4);
  const fullHeight = r.i32(8);
  const bits = r.u16(14);
  if (r.u16(12) !== 1 || r.u32(16) !== 0) return null;
  const height = masked ? Math.floor(fullHeight / 2) : Math.abs(fullHeight);
  if (width < 1 || height < 1 || width > 256 || height > 256) return null;
  if (![1, 4, 8, 24, 32].includes(bits)) return null;
  const used = r.u32(32);
  const colours = bits <= 8 ? (used || 1 << bits) : 0;
  if (colours > 256) return null;
  const table = r.u32(0);
  const stride = Math.ceil((width * bits) / 32) * 4;
  const maskStride = Math.ceil(width / 32) * 4;
  const colourRows = table + 4 * colours;
  const maskRows = colourRows + height * stride;
  const end = masked ? maskRows + height * maskStride : maskRows;
  if (bytes.length < end) return null;
  const rgba = new Uint8ClampedArray(width * height * 4);
  const bottomUp = masked || fullHeight > 0;
  for (let y = 0; y < height; ++y) {
    const stored = bottomUp ? height - 1 - y : y;
    const row = colourRows + stored * stride;
    for (let x = 0; x < width; ++x) {
      const out = (y * width + x) * 4;
      if (bits <= 8) {
        const bit = x * bits;
        const index = (bytes[row + (bit >> 3)] >> (8 - bits - (bit & 7))) & ((1 << bits) - 1);
        if (index < colours) {
          const entry = table + 4 * index;
          rgba[out] = bytes[entry + 2];
          rgba[out + 1] = bytes[entry + 1];
          rgba[out + 2] = bytes[entry];
        }
        rgba[out + 3] = 255;
      } else {
        const at = row + x * (bits / 8);
        rgba[out] = bytes[at + 2];
        rgba[out + 1] = bytes[at + 1];
        rgba[out + 2] = bytes[at];
        rgba[out + 3] = bits === 32 ? bytes[at + 3] : 255;
      }
      if (masked) {
        const mask = bytes[maskRows + stored * maskStride + (x >> 3)];
        if (mask & (0x80 >> (x & 7))) rgba[out + 3] = 0;
      }
    }
  }
  return {width, height, rgba};
}

// An icon file: the image whose width is closest to `size`; a bare bitmap
// is decoded as it is. Null when the bytes are neither.
export function decodeIcon(bytes, size = 16) {
  if (!(bytes instanceof Uint8Array) || bytes.length < 6) return null;
  const r = reader(bytes);
  if (r.u16(0) !== 0 || r.u16(2) !== 1) return decodeDib(bytes);
  const count = r.u16(4);
  if (count < 1 || bytes.length < 6 + 16 * count) return null;
  let best = null;
  for (let i = 0; i < count; ++i) {
    const entry = 6 + 16 * i;
    const width = bytes[entry] || 256;
    const length = r.u32(entry + 8);
    const offset = r.u32(entry + 12);
    if (offset + length > bytes.length) continue;
    if (!best || Math.abs(width - size) < Math.abs(best.width - size))
      best = {width, offset, length};
  }
  return best ? decodeDib(bytes.subarray(best.offset, best.offset + best.length)) : null;
}
