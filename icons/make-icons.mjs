// Draws the program's icon (a white "N" on the header blue) and writes every icon file:
//   32x32.rgba      raw 8-bit RGBA, rows top to bottom: the default window icon and tray icon
//   32x32.png, 128x128.png, 128x128@2x.png
//   icon.ico        one 32 x 32 image stored as PNG (the Windows application icon)
// Run with `node icons/make-icons.mjs` after changing the drawing; the outputs are committed.
import { writeFileSync } from 'node:fs'
import { deflateSync } from 'node:zlib'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'

const here = dirname(fileURLToPath(import.meta.url))
const BLUE = [0x40, 0x9e, 0xff]
const WHITE = [0xff, 0xff, 0xff]

// The letter in the 32-unit grid: two stems and the diagonal joining the top of the left
// stem to the bottom of the right one, within rows 5..24 and columns 8..22.
function inLetter(x, y) {
  if (y < 5 || y >= 25) return false
  if (x >= 8 && x < 11) return true
  if (x >= 20 && x < 23) return true
  const t = (y - 5) / 20
  const centre = 9.5 + t * 12
  return Math.abs(x - centre) < 1.75 && x >= 8 && x < 23
}

function draw(size) {
  const scale = size / 32
  const out = Buffer.alloc(size * size * 4)
  const n = 4 // 4 x 4 samples a pixel
  for (let py = 0; py < size; py++) {
    for (let px = 0; px < size; px++) {
      let hits = 0
      for (let sy = 0; sy < n; sy++)
        for (let sx = 0; sx < n; sx++)
          if (inLetter((px + (sx + 0.5) / n) / scale, (py + (sy + 0.5) / n) / scale)) hits++
      const c = hits / (n * n)
      const o = (py * size + px) * 4
      for (let k = 0; k < 3; k++) out[o + k] = Math.round(BLUE[k] + (WHITE[k] - BLUE[k]) * c)
      out[o + 3] = 255
    }
  }
  return out
}

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1
  return c >>> 0
})
function crc32(buf) {
  let c = 0xffffffff
  for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8)
  return (c ^ 0xffffffff) >>> 0
}
function chunk(type, data) {
  const len = Buffer.alloc(4)
  len.writeUInt32BE(data.length)
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data])
  const crc = Buffer.alloc(4)
  crc.writeUInt32BE(crc32(body))
  return Buffer.concat([len, body, crc])
}
function png(size, rgba) {
  const ihdr = Buffer.alloc(13)
  ihdr.writeUInt32BE(size, 0)
  ihdr.writeUInt32BE(size, 4)
  ihdr[8] = 8 // bit depth
  ihdr[9] = 6 // RGBA
  const raw = Buffer.alloc(size * (size * 4 + 1))
  for (let y = 0; y < size; y++) rgba.copy(raw, y * (size * 4 + 1) + 1, y * size * 4, (y + 1) * size * 4)
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(raw, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ])
}
function ico(pngBytes) {
  const head = Buffer.alloc(22)
  head.writeUInt16LE(0, 0)
  head.writeUInt16LE(1, 2) // icon
  head.writeUInt16LE(1, 4) // one image
  head[6] = 32
  head[7] = 32
  head.writeUInt16LE(1, 10) // planes
  head.writeUInt16LE(32, 12) // bits a pixel
  head.writeUInt32LE(pngBytes.length, 14)
  head.writeUInt32LE(22, 18)
  return Buffer.concat([head, pngBytes])
}

const small = draw(32)
writeFileSync(join(here, '32x32.rgba'), small)
const smallPng = png(32, small)
writeFileSync(join(here, '32x32.png'), smallPng)
writeFileSync(join(here, '128x128.png'), png(128, draw(128)))
writeFileSync(join(here, '128x128@2x.png'), png(256, draw(256)))
writeFileSync(join(here, 'icon.ico'), ico(smallPng))
