// Small PNG pictures for the fake portal's demo images, drawn at start-up (no image files in the
// repository): a sky-to-ground gradient with a sun and a few buildings, in a colour scheme per name.
import { deflateSync } from 'node:zlib';

const CRC_TABLE = new Uint32Array(256).map((_, n) => {
  let c = n;
  for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}

/** Encodes RGB pixels (width × height × 3 bytes) as a PNG file. */
export function encodePng(width, height, rgb) {
  const raw = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y += 1) {
    raw[y * (width * 3 + 1)] = 0;
    rgb.copy(raw, y * (width * 3 + 1) + 1, y * width * 3, (y + 1) * width * 3);
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bit depth
  header[9] = 2; // RGB
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(raw)),
    chunk('IEND', Buffer.alloc(0))
  ]);
}

const SCHEMES = [
  { top: [86, 156, 214], bottom: [214, 232, 244], ground: [58, 122, 78], sun: [250, 204, 92] },
  { top: [240, 140, 90], bottom: [252, 214, 160], ground: [92, 84, 120], sun: [255, 236, 170] },
  { top: [40, 70, 130], bottom: [120, 160, 210], ground: [46, 92, 84], sun: [236, 240, 250] },
  { top: [120, 190, 170], bottom: [220, 240, 226], ground: [150, 110, 70], sun: [255, 250, 210] }
];

function hashOf(text) {
  let h = 2166136261;
  for (const ch of String(text)) h = Math.imul(h ^ ch.charCodeAt(0), 16777619) >>> 0;
  return h;
}

/** A landscape picture whose colours and buildings follow the given name. */
export function demoPicture(name, width = 320, height = 220) {
  const seed = hashOf(name);
  const scheme = SCHEMES[seed % SCHEMES.length];
  const rgb = Buffer.alloc(width * height * 3);
  const horizon = Math.round(height * 0.68);
  const sunX = width * (0.2 + ((seed >>> 4) % 60) / 100);
  const sunY = height * 0.28;
  const buildings = [];
  let x = 8;
  let s = seed;
  while (x < width - 8) {
    s = Math.imul(s, 1103515245) + 12345;
    const w = 24 + ((s >>> 8) % 36);
    const h = 30 + ((s >>> 16) % 70);
    buildings.push({ x, w, h, shade: 0.55 + ((s >>> 3) % 30) / 100 });
    x += w + 6 + ((s >>> 12) % 10);
  }
  for (let y = 0; y < height; y += 1) {
    for (let px = 0; px < width; px += 1) {
      let c;
      if (y < horizon) {
        const t = y / horizon;
        c = scheme.top.map((v, i) => Math.round(v + (scheme.bottom[i] - v) * t));
        if (Math.hypot(px - sunX, y - sunY) < 22) c = scheme.sun;
        for (const b of buildings) {
          if (px >= b.x && px < b.x + b.w && y >= horizon - b.h) {
            c = [70, 84, 104].map((v) => Math.round(v * b.shade + 40));
            const wx = (px - b.x) % 9;
            const wy = (y - (horizon - b.h)) % 11;
            if (wx > 2 && wx < 6 && wy > 3 && wy < 8 && px - b.x > 3 && px < b.x + b.w - 3) c = [236, 220, 150];
          }
        }
      } else {
        const t = (y - horizon) / (height - horizon);
        c = scheme.ground.map((v) => Math.round(v * (1 - 0.35 * t)));
      }
      const at = (y * width + px) * 3;
      rgb[at] = c[0];
      rgb[at + 1] = c[1];
      rgb[at + 2] = c[2];
    }
  }
  return encodePng(width, height, rgb);
}
