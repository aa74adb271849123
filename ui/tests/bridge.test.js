// The bridge client over a stand-in web channel: what goes out, what comes back.
import { deflateSync } from 'node:zlib'
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest'

let calls
let answers
let signal

// Answers the channel's `call` with [ok, jsonText] (or [ok, '', token]) from `answers`.
function installChannel() {
  calls = []
  signal = null
  globalThis.qt = { webChannelTransport: {} }
  globalThis.QWebChannel = function (transport, ready) {
    const bridge = {
      call(name, argsJson, reply) {
        calls.push({ name, args: JSON.parse(argsJson) })
        const answer = answers(name, JSON.parse(argsJson))
        setTimeout(() => reply(answer), 0)
      },
      event: { connect: (fn) => (signal = fn) },
    }
    setTimeout(() => ready({ objects: { bridge } }), 0)
  }
}

async function freshBridge() {
  vi.resetModules()
  return import('../src/bridge.js')
}

beforeEach(() => {
  installChannel()
})

afterEach(() => {
  delete globalThis.qt
  delete globalThis.QWebChannel
  vi.unstubAllGlobals()
})

describe('invoke', () => {
  test('sends the name with its argument object and resolves with the parsed value', async () => {
    answers = (name) =>
      ({ get_setting: [true, '"true"'], get_plans: [true, '[{"id":1}]'], delete_plan: [true, 'null'], nothing: [true, ''] })[
        name
      ]
    const { invoke } = await freshBridge()
    expect(await invoke('get_setting', { key: 'auto_remind' })).toBe('true')
    expect(await invoke('get_plans')).toEqual([{ id: 1 }])
    expect(await invoke('delete_plan', { id: 3 })).toBeNull()
    expect(await invoke('nothing')).toBeNull()
    expect(calls).toEqual([
      { name: 'get_setting', args: { key: 'auto_remind' } },
      { name: 'get_plans', args: {} },
      { name: 'delete_plan', args: { id: 3 } },
      { name: 'nothing', args: {} },
    ])
  })

  test('rejects with the error text itself, mark-up and all', async () => {
    answers = () => [false, JSON.stringify('Command <b>x</b> not found')]
    const { invoke } = await freshBridge()
    await expect(invoke('x')).rejects.toBe('Command <b>x</b> not found')
  })

  test('collects a large answer, zlib-compressed, from the program under its token', async () => {
    answers = () => [true, '', 'abc123']
    const opened = []
    class FakeRequest {
      open(method, url) {
        opened.push([method, url])
      }
      send() {
        this.status = 200
        const packed = deflateSync(Buffer.from(JSON.stringify([{ id: 7, sample_name: '样品' }])))
        this.response = packed.buffer.slice(packed.byteOffset, packed.byteOffset + packed.byteLength)
        setTimeout(() => this.onload(), 0)
      }
    }
    vi.stubGlobal('XMLHttpRequest', FakeRequest)
    const { invoke } = await freshBridge()
    expect(await invoke('get_all_tasks')).toEqual([{ id: 7, sample_name: '样品' }])
    expect(opened).toEqual([['GET', '/.bridge/answer/abc123']])
  })

  test('a packed answer that does not hold together rejects with a text, never hangs', async () => {
    // Header of one row and one column whose text table claims more than it holds.
    const head = new Uint32Array([0x504b564e, 1, 1, 1, 1, 5, 2, 4, 0, 5, 2, 0])
    const bytes = new Uint8Array(56)
    bytes.set(new Uint8Array(head.buffer), 0)
    bytes.set([105, 100], 48)
    for (const [form, body] of [
      ['packed', bytes],
      ['packed', bytes.subarray(0, 20)],
      ['packed', new TextEncoder().encode('[1,2]')],
    ]) {
      answers = () => [true, '', 'tok', form]
      class FakeRequest {
        open() {}
        send() {
          this.status = 200
          const z = deflateSync(Buffer.from(body))
          this.response = z.buffer.slice(z.byteOffset, z.byteOffset + z.byteLength)
          setTimeout(() => this.onload(), 0)
        }
      }
      vi.stubGlobal('XMLHttpRequest', FakeRequest)
      const { invoke } = await freshBridge()
      await expect(invoke('get_all_tasks')).rejects.toMatch(/^the answer could not be read \(.+\)$/)
    }
  })

  test('without the program around, calls reject', async () => {
    delete globalThis.QWebChannel
    const { invoke } = await freshBridge()
    await expect(invoke('get_plans')).rejects.toBe('the bridge to the program is not available')
  })
})

describe('listen', () => {
  test('hands events of its name to the handler until unlisten', async () => {
    let next = 1
    answers = (name) => (name === 'event:listen' ? [true, String(next++)] : [true, 'null'])
    const { listen } = await freshBridge()
    const seen = []
    const unlisten = await listen('show-reminder', (e) => seen.push(e))
    await listen('other', () => seen.push('other'))
    signal('show-reminder', '[{"id":1}]')
    await unlisten()
    signal('show-reminder', '[]')
    expect(seen).toEqual([{ event: 'show-reminder', id: 1, payload: [{ id: 1 }] }])
    expect(calls).toEqual([
      { name: 'event:listen', args: { event: 'show-reminder' } },
      { name: 'event:listen', args: { event: 'other' } },
      { name: 'event:unlisten', args: { event: 'show-reminder', id: 1 } },
    ])
  })
})

describe('links', () => {
  test('new-window links to the web, mail and telephone go to openUrl; others are left alone', async () => {
    answers = () => [true, 'null']
    await freshBridge()
    // Runs after the bridge's own listener: notes its verdict, then keeps the test
    // environment from following the link itself.
    let prevented = null
    const after = (e) => {
      prevented = e.defaultPrevented
      e.preventDefault()
    }
    window.addEventListener('click', after)
    const click = (href, target) => {
      const a = document.createElement('a')
      a.href = href
      if (target) a.target = target
      document.body.appendChild(a)
      const event = new MouseEvent('click', { bubbles: true, cancelable: true, button: 0 })
      a.dispatchEvent(event)
      a.remove()
      return prevented
    }
    expect(click('https://example.com/a', '_blank')).toBe(true)
    expect(click('mailto:qa@example.com', '_blank')).toBe(true)
    expect(click('tel:+861234', '_blank')).toBe(true)
    expect(click('https://example.com/same-window')).toBe(false)
    expect(click('file:///etc/passwd', '_blank')).toBe(false)
    window.removeEventListener('click', after)
    await new Promise((r) => setTimeout(r, 10))
    const opened = calls.filter((c) => c.name === 'opener:open_url').map((c) => c.args.url)
    expect(opened).toEqual(['https://example.com/a', 'mailto:qa@example.com', 'tel:+861234'])
  })
})
