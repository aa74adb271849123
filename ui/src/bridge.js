// The page's only way to the native side. Tests replace this module.
//
// invoke(name, args = {}) -> Promise: resolves with the parsed JSON result (null for
//                                      nothing), rejects with the error text (a string)
// listen(event, handler)  -> Promise<unlisten>: handler receives { event, payload }
// openUrl(url)            -> Promise<void>
//
// Underneath, one web channel object, `bridge`, carries each request (name and argument
// object as JSON text) to the program and answers [ok, JSON text], or a large answer
// compressed as [ok, "", data, form] (see expand); its `event` signal
// brings the program's events. The channel client (`QWebChannel`) is put into the page by
// the program itself before any script of the page runs.

let connection = null
const listeners = new Map() // listener id -> { event, handler }

function connect() {
  if (!connection) {
    connection = new Promise((resolve, reject) => {
      const transport = globalThis.qt && globalThis.qt.webChannelTransport
      if (typeof globalThis.QWebChannel !== 'function' || !transport) {
        reject('the bridge to the program is not available')
        return
      }
      new globalThis.QWebChannel(transport, (channel) => {
        const bridge = channel.objects.bridge
        bridge.event.connect(deliver)
        resolve(bridge)
      })
    })
  }
  return connection
}

function deliver(event, payloadText) {
  let payload = null
  try {
    payload = payloadText === '' ? null : JSON.parse(payloadText)
  } catch {
    payload = payloadText
  }
  for (const [id, entry] of listeners) {
    if (entry.event === event) entry.handler({ event, id, payload })
  }
}

// A large answer comes compressed: a zlib stream, in base64 because the channel carries
// text. It holds JSON text, or a long list of records in the packed form (below).
async function expand(data, form) {
  try {
    const bytes = await inflate(fromBase64(data))
    return form === 'packed' ? unpack(bytes.buffer) : JSON.parse(new TextDecoder().decode(bytes))
  } catch (err) {
    throw `the answer could not be read (${err && err.message ? err.message : err})`
  }
}

// Four characters at a time into three bytes: quicker than copying atob's text out.
const BASE64 = new Uint8Array(128).fill(255)
for (let i = 0; i < 64; i++) {
  BASE64['ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/'.charCodeAt(i)] = i
}

function fromBase64(text) {
  const n = text.length
  if (n % 4) throw new Error('not base64')
  const pad = text.endsWith('==') ? 2 : text.endsWith('=') ? 1 : 0
  const bytes = new Uint8Array((n / 4) * 3 - pad)
  // Every character and its value, or-ed: one outside the alphabet leaves a bit above 0x7f.
  let seen = 0
  let o = 0
  // The text itself is read, never a copy: a joined or sliced text is several times
  // slower to read character by character. The padded end is left to atob.
  const whole = pad ? n - 4 : n
  for (let i = 0; i < whole; i += 4, o += 3) {
    const a = text.charCodeAt(i)
    const b = text.charCodeAt(i + 1)
    const c = text.charCodeAt(i + 2)
    const d = text.charCodeAt(i + 3)
    const x = (BASE64[a] << 18) | (BASE64[b] << 12) | (BASE64[c] << 6) | BASE64[d]
    seen |= a | b | c | d | BASE64[a] | BASE64[b] | BASE64[c] | BASE64[d]
    bytes[o] = x >> 16
    bytes[o + 1] = (x >> 8) & 0xff
    bytes[o + 2] = x & 0xff
  }
  if (seen & ~0x7f) throw new Error('not base64')
  if (pad) {
    const end = atob(text.slice(whole))
    for (let k = 0; k < end.length; k++) bytes[o + k] = end.charCodeAt(k)
  }
  return bytes
}

// Reads the inflated stream piece by piece into one array: much quicker than letting a
// Response gather it.
async function inflate(compressed) {
  const stream = new DecompressionStream('deflate')
  const writer = stream.writable.getWriter()
  writer.write(compressed).catch(() => {})
  writer.close().catch(() => {})
  const reader = stream.readable.getReader()
  const pieces = []
  let size = 0
  for (;;) {
    const { done, value } = await reader.read()
    if (done) break
    pieces.push(value)
    size += value.length
  }
  const only = pieces.length === 1 ? pieces[0] : null
  if (only && only.byteOffset === 0 && only.byteLength === only.buffer.byteLength) return only
  const bytes = new Uint8Array(size)
  let at = 0
  for (const piece of pieces) {
    bytes.set(piece, at)
    at += piece.length
  }
  return bytes
}

// The packed form of a list of records, as the program writes it: its layout is written
// down once, beside the writer (src/commands/pack.h). Gives the same array of objects, keys
// in the same order, as the list's JSON would; the tests hold both to one golden fixture
// (tests/fixtures/packed/).
const COLUMN_ARRAYS = [null, Int8Array, Int16Array, Int32Array, Float64Array, Uint8Array, Uint16Array, Uint32Array]
// Lengths and counts: 1, 2 or 4 bytes each.
function counts(buffer, at, n, width) {
  const Kind = { 1: Uint8Array, 2: Uint16Array, 4: Uint32Array }[width]
  if (!Kind) throw new Error('packed counts of an unknown width')
  return new Kind(buffer, at, n)
}

const RUNS = 0x100
const SEQUENCE = 8
const align8 = (n) => (n + 7) & ~7

export function unpack(buffer) {
  if (buffer.byteLength < 32) throw new Error('packed answer too short')
  const head = new Uint32Array(buffer, 0, 8)
  if (head[0] !== 0x504b564e || head[1] !== 1) throw new Error('not a packed answer')
  const rows = head[2]
  const width = head[3]
  const count = head[4]
  const units = head[5]
  const textBytes = head[6]
  let at = 32
  const kinds = new Uint32Array(buffer, at, width * 2)
  at = align8(at + width * 8)
  const lengths = counts(buffer, at, count, head[7])
  at = align8(at + count * head[7])
  const all = new TextDecoder().decode(new Uint8Array(buffer, at, textBytes))
  if (all.length !== units) throw new Error('packed texts do not match their lengths')
  at = align8(at + textBytes)
  const texts = new Array(count)
  for (let i = 0, p = 0; i < count; i++) {
    const end = p + lengths[i]
    texts[i] = all.slice(p, end)
    p = end
  }
  // Each column: its key, and how its rows are held (form, values, run lengths...).
  const keys = []
  const columns = []
  for (let c = 0; c < width; c++) {
    const kind = kinds[2 * c + 1]
    if (kinds[2 * c] >= count) throw new Error('packed column without a key')
    keys.push(texts[kinds[2 * c]])
    if (kind === SEQUENCE) {
      // Integers going up or down by one step: first + i * step.
      const [first, step] = new Float64Array(buffer, at, 2)
      const last = first + Math.max(rows - 1, 0) * step
      const small = Math.abs(first) <= 0x7fffffff && Math.abs(last) <= 0x7fffffff
      columns.push({ form: small ? 'sequence32' : 'sequence', text: false, first, step })
      at += 16
      continue
    }
    const Kind = COLUMN_ARRAYS[kind & 0xff]
    if (!Kind || (kind & ~0x1ff) !== 0) throw new Error('packed column of an unknown kind')
    const text = (kind & 0xff) >= 5
    if (kind & RUNS) {
      // Runs of equal values: their count, where each ends, their values.
      const [runs, lengthWidth] = new Uint32Array(buffer, at, 2)
      const runLengths = counts(buffer, at + 8, runs, lengthWidth)
      at = align8(at + 8 + runs * lengthWidth)
      const values = new Kind(buffer, at, runs)
      at = align8(at + runs * Kind.BYTES_PER_ELEMENT)
      let covered = 0
      for (let r = 0; r < runs; r++) {
        if (runLengths[r] === 0) throw new Error('packed runs do not fit the rows')
        covered += runLengths[r]
      }
      if (covered !== rows) throw new Error('packed runs do not cover the rows')
      columns.push({ form: 'runs', text, values, lengths: runLengths })
      continue
    }
    const values = new Kind(buffer, at, rows)
    at = align8(at + rows * Kind.BYTES_PER_ELEMENT)
    columns.push({ form: 'plain', text, values })
  }
  if (at > buffer.byteLength) throw new Error('packed answer too short')
  return listBuilder(keys, columns)(rows, columns, texts)
}

// One function per shape of list that builds all its rows, each as an object literal:
// every row then shares one layout from the start, which makes tens of thousands of them
// several times quicker to build than adding keys one by one, and each column is read
// the way it is held (runs are followed, not spread out first). The keys come from the
// program's answer and enter the source only as JSON string literals; the rest is column
// numbers. Should the page ever forbid building functions from text, rows are built key
// by key.
const listBuilders = new Map()

function listBuilder(keys, columns) {
  const shape = JSON.stringify([keys, columns.map((c) => [c.form, c.text])])
  let build = listBuilders.get(shape)
  if (!build) {
    try {
      // A literal's "__proto__" would set the prototype, not a key.
      if (keys.includes('__proto__')) throw new Error('no literal for this shape')
      build = new Function('rows', 'c', 't', listSource(keys, columns))
    } catch {
      build = buildKeyByKey(keys)
    }
    listBuilders.set(shape, build)
  }
  return build
}

function listSource(keys, columns) {
  const setup = []
  const step = []
  const fields = []
  columns.forEach((column, k) => {
    const value = (v) => (column.text ? `t[${v}]` : v)
    if (column.form === 'plain') {
      setup.push(`const v${k} = c[${k}].values`)
      fields.push(value(`v${k}[i]`))
    } else if (column.form === 'runs') {
      setup.push(`const v${k} = c[${k}].values, l${k} = c[${k}].lengths`)
      setup.push(`let r${k} = 0, e${k} = l${k}[0], x${k} = ${value(`v${k}[0]`)}`)
      step.push(`if (i === e${k}) { r${k}++; e${k} += l${k}[r${k}]; x${k} = ${value(`v${k}[r${k}]`)} }`)
      fields.push(`x${k}`)
    } else {
      setup.push(`const f${k} = c[${k}].first, s${k} = c[${k}].step`)
      fields.push(column.form === 'sequence32' ? `(f${k} + i * s${k}) | 0` : `f${k} + i * s${k}`)
    }
  })
  const literal = keys.map((key, k) => `${JSON.stringify(key)}: ${fields[k]}`).join(', ')
  return [
    ...setup,
    'const list = new Array(rows)',
    'for (let i = 0; i < rows; i++) {',
    ...step,
    `list[i] = { ${literal} }`,
    '}',
    'return list',
  ].join('\n')
}

function buildKeyByKey(keys) {
  return (rows, columns, texts) => {
    const cells = columns.map((column) => {
      const at = (v) => (column.text ? texts[v] : v)
      if (column.form === 'plain') return (i) => at(column.values[i])
      if (column.form !== 'runs') return (i) => column.first + i * column.step
      const spread = new Array(rows)
      for (let r = 0, from = 0; r < column.lengths.length; from += column.lengths[r++]) {
        spread.fill(at(column.values[r]), from, from + column.lengths[r])
      }
      return (i) => spread[i]
    })
    const list = new Array(rows)
    for (let i = 0; i < rows; i++) {
      const row = {}
      for (let k = 0; k < keys.length; k++) {
        Object.defineProperty(row, keys[k], { value: cells[k](i), writable: true, enumerable: true, configurable: true })
      }
      list[i] = row
    }
    return list
  }
}

export async function invoke(name, args = {}) {
  const bridge = await connect()
  const [ok, text, data, form] = await new Promise((resolve) => {
    bridge.call(String(name), JSON.stringify(args ?? {}), resolve)
  })
  const value = data ? await expand(data, form) : text === '' ? null : JSON.parse(text)
  if (ok) return value
  throw value
}

export async function listen(event, handler) {
  const id = await invoke('event:listen', { event })
  listeners.set(id, { event, handler })
  return () => {
    if (!listeners.delete(id)) return Promise.resolve()
    return invoke('event:unlisten', { event, id }).then(() => undefined)
  }
}

export async function openUrl(url) {
  await invoke('opener:open_url', { url: String(url) })
}

// Links that open in a new window and lead out of the program (web, mail, telephone) go
// to the system's default handler; the page itself stays where it is.
const EXTERNAL = /^(https?:\/\/|mailto:|tel:)/

function onLinkClick(e) {
  if (e.defaultPrevented || e.button !== 0) return
  const link = e.target && e.target.closest ? e.target.closest('a') : null
  if (!link || link.target !== '_blank') return
  const href = link.href
  if (!EXTERNAL.test(href)) return
  e.preventDefault()
  openUrl(href).catch((err) => console.error('Open URL failed:', err))
}

if (typeof window !== 'undefined' && window.addEventListener) {
  window.addEventListener('click', onLinkClick)
}

// Reachable from the web view's DevTools (diagnostics, the end-to-end tests). It adds
// nothing a script of the page could not already do: what a call may reach is decided by
// the program, by its command table and its capability check.
if (typeof window !== 'undefined') {
  Object.defineProperty(window, '__norvikaBridge', {
    value: Object.freeze({ invoke, listen, openUrl }),
    enumerable: false,
    configurable: true,
  })
}
