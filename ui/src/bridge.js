// The page's only way to the native side. Tests replace this module.
//
// invoke(name, args = {}) -> Promise: resolves with the parsed JSON result (null for
//                                      nothing), rejects with the error text (a string)
// listen(event, handler)  -> Promise<unlisten>: handler receives { event, payload }
// openUrl(url)            -> Promise<void>
//
// (The transport over the web channel is filled in with the desktop shell.)

export function invoke(name, args = {}) {
  return Promise.reject(`Command ${name} not found`)
}

export function listen(event, handler) {
  return Promise.resolve(() => {})
}

export function openUrl(url) {
  return Promise.resolve()
}
