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

// A large answer is not carried by the channel: the program keeps it under a token, and
// the page collects it once from the program's own origin. JSON comes zlib-compressed and
// is inflated and parsed as it is read; a long list of records comes packed (below).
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
      if (packed) {
        try {
          resolve(unpack(request.response))
        } catch (err) {
          reject(`the answer could not be read (${err && err.message ? err.message : err})`)
        }
        return
      }
      const inflated = new Blob([request.response]).stream().pipeThrough(new DecompressionStream('deflate'))
      new Response(inflated).json().then(resolve, () => reject('the answer could not be read'))
    }
    request.onerror = () => reject('the answer could not be read')
    request.send()
  })
}

// The packed form of a list of records: a header, the column keys and kinds, a table of
// texts (their UTF-16 lengths, then all of them as UTF-8), and one typed array per column.
// Every section starts at a multiple of 8 bytes; numbers are little-endian. Gives the same
// array of objects, keys in the same order, as the list's JSON would.
const COLUMN_ARRAYS = [null, Int8Array, Int16Array, Int32Array, Float64Array, Uint8Array, Uint16Array, Uint32Array]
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
  const lengths = new Uint32Array(buffer, at, count)
  at = align8(at + count * 4)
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
  const columns = []
  for (let c = 0; c < width; c++) {
    const Kind = COLUMN_ARRAYS[kinds[2 * c + 1]]
    if (!Kind || kinds[2 * c] >= count) throw new Error('packed column of an unknown kind')
    keys.push(texts[kinds[2 * c]])
    const values = new Kind(buffer, at, rows)
    at = align8(at + rows * Kind.BYTES_PER_ELEMENT)
    if (kinds[2 * c + 1] >= 5) {
      const strings = new Array(rows)
      for (let i = 0; i < rows; i++) strings[i] = texts[values[i]]
      columns.push(strings)
    } else {
      columns.push(values)
    }
  }
  const list = new Array(rows)
  for (let i = 0; i < rows; i++) {
    const row = {}
    for (let c = 0; c < width; c++) row[keys[c]] = columns[c][i]
    list[i] = row
  }
  return list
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
