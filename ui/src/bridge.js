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
// under a token, and the page collects it once from the program's own origin, inflating
// and parsing it as it reads.
function collect(token) {
  return new Promise((resolve, reject) => {
    const request = new XMLHttpRequest()
    request.open('GET', `/.bridge/answer/${token}`)
    request.responseType = 'arraybuffer'
    request.onload = () => {
      if (request.status !== 200) {
        reject(`the answer could not be read (${request.status})`)
        return
      }
      const inflated = new Blob([request.response]).stream().pipeThrough(new DecompressionStream('deflate'))
      new Response(inflated).json().then(resolve, () => reject('the answer could not be read'))
    }
    request.onerror = () => reject('the answer could not be read')
    request.send()
  })
}

export async function invoke(name, args = {}) {
  const bridge = await connect()
  const [ok, text, token] = await new Promise((resolve) => {
    bridge.call(String(name), JSON.stringify(args ?? {}), resolve)
  })
  const value = token ? await collect(token) : text === '' ? null : JSON.parse(text)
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
