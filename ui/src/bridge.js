// The page's only way to the native side. Tests replace this module.
//
// invoke(name, args = {}) -> Promise: resolves with the parsed JSON result (null for
//                                      nothing), rejects with the error text (a string)
// listen(event, handler)  -> Promise<unlisten>: handler receives { event, payload }
// openUrl(url)            -> Promise<void>
//
// Underneath, one web channel object, `bridge`, carries each request (name and argument
// object as JSON text) to the program and answers [ok, JSON text]; its `event` signal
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

// A large answer is not carried by the channel: the program keeps it, zlib-compressed,
// under a token, and the page collects it once from the program's own origin. It is JSON
// text, or a long list of records in the packed form (below).
function collect(token, packed) {
  return new Promise((resolve, reject) => {
    const request = new XMLHttpRequest()
    request.open('GET', `/.bridge/answer/${token}`)
    request.responseType = 'arraybuffer'
    request.onload = () => {
      if (request.status !== 200) {
        reject(`the answer could not be read (${request.status})`)
        return
      }
      inflate(request.response)
        .then((bytes) => (packed ? unpack(bytes.buffer) : JSON.parse(new TextDecoder().decode(bytes))))
        .then(resolve, (err) => reject(`the answer could not be read (${err && err.message ? err.message : err})`))
    }
    request.onerror = () => reject('the answer could not be read')
    request.send()
  })
}

// Reads the inflated stream piece by piece into one array: much quicker than letting a
// Response gather it.
async function inflate(compressed) {
  const stream = new DecompressionStream('deflate')
  const writer = stream.writable.getWriter()
  writer.write(new Uint8Array(compressed)).catch(() => {})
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

// The packed form of a list of records: a header, the column keys and kinds, a table of
// texts (their UTF-16 lengths, then all of them as UTF-8), and each column as a typed
// array of its rows, as runs of equal values, or as a sequence (first and step). Every
// section starts at a multiple of 8 bytes; numbers are little-endian. Gives the same array
// of objects, keys in the same order, as the list's JSON would.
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
  const keys = []
  const isText = []
  const columns = []
  for (let c = 0; c < width; c++) {
    const kind = kinds[2 * c + 1]
    if (kinds[2 * c] >= count) throw new Error('packed column without a key')
    keys.push(texts[kinds[2 * c]])
    if (kind === SEQUENCE) {
      // Integers going up or down by one step: first + i * step.
      const [first, step] = new Float64Array(buffer, at, 2)
      const last = first + (rows - 1) * step
      const small = Math.abs(first) <= 0x7fffffff && Math.abs(last) <= 0x7fffffff
      const values = small ? new Int32Array(rows) : new Float64Array(rows)
      for (let i = 0; i < rows; i++) values[i] = first + i * step
      isText.push(false)
      columns.push(values)
      at += 16
      continue
    }
    const Kind = COLUMN_ARRAYS[kind & 0xff]
    if (!Kind || (kind & ~0x1ff) !== 0) throw new Error('packed column of an unknown kind')
    isText.push((kind & 0xff) >= 5)
    if (kind & RUNS) {
      // Runs of equal values: their count, where each ends, their values.
      const [runs, lengthWidth] = new Uint32Array(buffer, at, 2)
      const runLengths = counts(buffer, at + 8, runs, lengthWidth)
      at = align8(at + 8 + runs * lengthWidth)
      const firsts = new Kind(buffer, at, runs)
      at = align8(at + runs * Kind.BYTES_PER_ELEMENT)
      const values = new Kind(rows)
      let from = 0
      for (let r = 0; r < runs; r++) {
        const to = from + runLengths[r]
        if (to === from || to > rows) throw new Error('packed runs do not fit the rows')
        values.fill(firsts[r], from, to)
        from = to
      }
      if (from !== rows) throw new Error('packed runs do not cover the rows')
      columns.push(values)
      continue
    }
    columns.push(new Kind(buffer, at, rows))
    at = align8(at + rows * Kind.BYTES_PER_ELEMENT)
  }
  if (at > buffer.byteLength) throw new Error('packed answer too short')
  const make = rowMaker(keys, isText)
  const list = new Array(rows)
  for (let i = 0; i < rows; i++) list[i] = make(columns, texts, i)
  return list
}

// One function per shape of record that builds a row as an object literal: every row
// then shares one layout from the start, which makes tens of thousands of them several
// times quicker to build than adding keys one by one. The keys come from the program's
// answer and enter the source only as JSON string literals; the rest is column numbers.
// Should the page ever forbid building functions from text, rows are built key by key.
const rowMakers = new Map()

function rowMaker(keys, isText) {
  const shape = JSON.stringify([keys, isText])
  let make = rowMakers.get(shape)
  if (!make) {
    const fields = keys.map((key, c) => `${JSON.stringify(key)}: ${isText[c] ? `t[c[${c}][i]]` : `c[${c}][i]`}`)
    try {
      // A literal's "__proto__" would set the prototype, not a key.
      if (keys.includes('__proto__')) throw new Error('no literal for this shape')
      make = new Function('c', 't', 'i', `return { ${fields.join(', ')} }`)
    } catch {
      make = (c, t, i) => {
        const row = {}
        for (let k = 0; k < keys.length; k++) {
          const value = isText[k] ? t[c[k][i]] : c[k][i]
          Object.defineProperty(row, keys[k], { value, writable: true, enumerable: true, configurable: true })
        }
        return row
      }
    }
    rowMakers.set(shape, make)
  }
  return make
}

export async function invoke(name, args = {}) {
  const bridge = await connect()
  const [ok, text, token, form] = await new Promise((resolve) => {
    bridge.call(String(name), JSON.stringify(args ?? {}), resolve)
  })
  const value = token ? await collect(token, form === 'packed') : text === '' ? null : JSON.parse(text)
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
