// The bridge client over a stand-in web channel: what goes out, what comes back.
import { deflateSync } from 'node:zlib'
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest'

let calls
let answers
let signal

// Answers the channel's `call` with [ok, jsonText] (or [ok, '', data, form]) from `answers`.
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

  test('reads a large answer sent compressed, in base64', async () => {
    // Lengths that end the base64 text with no padding, "=" and "==".
    for (const name of ['样品', '样品x', '样品xx']) {
      const rows = [{ id: 7, sample_name: name }]
      answers = () => [true, '', deflateSync(Buffer.from(JSON.stringify(rows))).toString('base64'), 'json']
      const { invoke } = await freshBridge()
      expect(await invoke('get_all_tasks')).toEqual(rows)
    }
  })

  test('an answer that does not hold together rejects with a text, never hangs', async () => {
    // Header of one row and one column whose text table claims more than it holds.
    const head = new Uint32Array([0x504b564e, 1, 1, 1, 1, 5, 2, 4, 0, 5, 2, 0])
    const bytes = new Uint8Array(56)
    bytes.set(new Uint8Array(head.buffer), 0)
    bytes.set([105, 100], 48)
    const z = (body) => deflateSync(Buffer.from(body)).toString('base64')
    for (const [data, form] of [
      [z(bytes), 'packed'],
      [z(bytes.subarray(0, 20)), 'packed'],
      [z(new TextEncoder().encode('[1,2]')), 'packed'],
      [z('[1,'), 'json'],
      ['not base64!', 'json'],
      [Buffer.from('not a zlib stream').toString('base64'), 'packed'],
    ]) {
      answers = () => [true, '', data, form]
      const { invoke } = await freshBridge()
      await expect(invoke('get_all_tasks')).rejects.toMatch(/^the answer could not be read \(.+\)$/)
    }
  })

  test('a character outside base64 is caught before it is inflated', async () => {
    const good = deflateSync(Buffer.from('[1]')).toString('base64')
    for (const data of [good.slice(0, -1), `${good.slice(0, 4)}\u0141${good.slice(5)}`, `${good.slice(0, 4)}é${good.slice(5)}`, `=${good.slice(1)}`]) {
      answers = () => [true, '', data, 'json']
      const { invoke } = await freshBridge()
      await expect(invoke('x')).rejects.toBe('the answer could not be read (not base64)')
    }
  })

  test('without the program around, calls reject', async () => {
    delete globalThis.QWebChannel
    const { invoke } = await freshBridge()
    await expect(invoke('get_plans')).rejects.toBe('the bridge to the program is not available')
  })
})

// A packed list as the program writes it: `columns` are { kind, values } with kind 1-7 for
// plain columns (5-7: text indexes), kind | 0x100 with { runs: [[length, value]...] }, or
// 8 with { first, step }. `texts` starts with the keys.
function pack(keys, columns, rows, texts = keys) {
  const align8 = (n) => (n + 7) & ~7
  const arrays = [null, Int8Array, Int16Array, Int32Array, Float64Array, Uint8Array, Uint16Array, Uint32Array]
  const encoded = texts.map((t) => new TextEncoder().encode(t))
  const textBytes = encoded.reduce((n, e) => n + e.length, 0)
  const parts = []
  const head = new Uint32Array([0x504b564e, 1, rows, keys.length, texts.length, texts.join('').length, textBytes, 4])
  parts.push(head)
  parts.push(new Uint32Array(columns.flatMap((c, k) => [k, c.kind])))
  parts.push(new Uint32Array(texts.map((t) => t.length)))
  const all = new Uint8Array(textBytes)
  encoded.reduce((at, e) => (all.set(e, at), at + e.length), 0)
  parts.push(all)
  for (const c of columns) {
    if (c.kind === 8) parts.push(new Float64Array([c.first, c.step]))
    else if (c.kind & 0x100) {
      parts.push(new Uint32Array([c.runs.length, 4]), new Uint32Array(c.runs.map((r) => r[0])))
      parts.push(new arrays[c.kind & 0xff](c.runs.map((r) => r[1])))
    } else parts.push(new arrays[c.kind](c.values))
  }
  const size = parts.reduce((n, p) => align8(n + p.byteLength), 0)
  const out = new Uint8Array(size)
  parts.reduce((at, p) => (out.set(new Uint8Array(p.buffer, p.byteOffset, p.byteLength), at), align8(at + p.byteLength)), 0)
  return out
}

describe('unpack', () => {
  test('rebuilds the rows from every form of column, keys in order', async () => {
    const { unpack } = await freshBridge()
    const keys = ['id', 'plan_id', 'month_num', 'big', 'name', 'status']
    const texts = [...keys, '样品😀', '', 'pending', 'done']
    const columns = [
      { kind: 8, first: 10, step: -1 },
      { kind: 2 | 0x100, runs: [[2, 300], [1, -5]] },
      { kind: 1, values: [0, -3, 127] },
      { kind: 4, values: [2 ** 53 - 1, -(2 ** 40), 0.5] },
      { kind: 5 | 0x100, runs: [[1, 6], [2, 7]] },
      { kind: 6, values: [8, 9, 8] },
    ]
    const rows = unpack(pack(keys, columns, 3, texts).buffer)
    expect(rows).toEqual([
      { id: 10, plan_id: 300, month_num: 0, big: 2 ** 53 - 1, name: '样品😀', status: 'pending' },
      { id: 9, plan_id: 300, month_num: -3, big: -(2 ** 40), name: '', status: 'done' },
      { id: 8, plan_id: -5, month_num: 127, big: 0.5, name: '', status: 'pending' },
    ])
    expect(Object.keys(rows[2])).toEqual(keys)
    expect(unpack(pack(keys, columns.map((c) => (c.kind === 8 ? c : { kind: 1, values: [] })), 0, texts).buffer)).toEqual([])
  })

  test('a sequence beyond 32 bits, and a key that a literal would take for the prototype', async () => {
    const { unpack } = await freshBridge()
    const rows = unpack(pack(['__proto__', 'n'], [{ kind: 8, first: 2 ** 40, step: 3 }, { kind: 7 | 0x100, runs: [[2, 1]] }], 2).buffer)
    expect(rows.map((r) => [r.__proto__, r.n])).toEqual([[2 ** 40, 'n'], [2 ** 40 + 3, 'n']])
    expect(Object.getPrototypeOf(rows[0])).toBe(Object.prototype)
    expect(Object.keys(rows[1])).toEqual(['__proto__', 'n'])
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
