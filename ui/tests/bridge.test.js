// The bridge client over a stand-in web channel: what goes out, what comes back.
import { readFileSync, readdirSync } from 'node:fs'
import { join } from 'node:path'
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

  test('reads a long list sent packed', async () => {
    const { bytes, json } = golden('runs')
    answers = () => [true, '', deflateSync(bytes).toString('base64'), 'packed']
    const { invoke } = await freshBridge()
    expect(await invoke('get_all_tasks')).toEqual(JSON.parse(json))
  })

  test('an answer that does not hold together rejects with a text, never hangs', async () => {
    // Golden packed lists, damaged.
    const damaged = (name, damage) => {
      const bytes = golden(name).bytes.slice()
      return damage(bytes, new DataView(bytes.buffer)) ?? bytes
    }
    const z = (body) => deflateSync(Buffer.from(body)).toString('base64')
    for (const [data, form] of [
      // The text table claims more than it holds.
      [z(damaged('one_row', (b, v) => v.setUint32(24, v.getUint32(24, true) + 5, true))), 'packed'],
      [z(damaged('one_row', (b) => b.subarray(0, 20))), 'packed'],
      [z(damaged('one_row', (b) => b.subarray(0, b.length - 8))), 'packed'],
      // Another version, a column of no known kind, more rows than the columns hold.
      [z(damaged('one_row', (b, v) => v.setUint32(4, 2, true))), 'packed'],
      [z(damaged('one_row', (b, v) => v.setUint32(32 + 4, 9, true))), 'packed'],
      [z(damaged('runs', (b, v) => v.setUint32(8, v.getUint32(8, true) + 1, true))), 'packed'],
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

// The golden packed lists the program's own tests pin its writer to: each .bin holds the
// packed form of a list, its .json the same list's JSON answer.
const FIXTURE = join(__dirname, '../../tests/fixtures/packed')
const GOLDEN = readdirSync(FIXTURE)
  .filter((f) => f.endsWith('.bin'))
  .map((f) => f.slice(0, -4))
  .sort()

function golden(name) {
  const file = readFileSync(join(FIXTURE, `${name}.bin`))
  // A buffer of its own: the reader takes the whole ArrayBuffer.
  return { bytes: new Uint8Array(file), json: readFileSync(join(FIXTURE, `${name}.json`), 'utf8') }
}

describe('unpack', () => {
  test.each(GOLDEN)('%s: the same objects as its JSON, keys in order', async (name) => {
    const { unpack } = await freshBridge()
    const { bytes, json } = golden(name)
    const rows = unpack(bytes.buffer)
    const expected = JSON.parse(json)
    expect(rows).toHaveLength(expected.length)
    // Row by row as text, which also tells the order of the keys; the first row that differs.
    const at = rows.findIndex((row, i) => JSON.stringify(row) !== JSON.stringify(expected[i]))
    if (at >= 0) expect([at, JSON.stringify(rows[at])]).toEqual([at, JSON.stringify(expected[at])])
    for (const row of rows) expect(Object.getPrototypeOf(row)).toBe(Object.prototype)
  })

  test('the fixture covers the lists the page reads', () => {
    expect(GOLDEN).toEqual(expect.arrayContaining(['tasks', 'runs', 'sequences', 'sequence_limits', 'lengths_65536', 'no_rows']))
  })

  test('a key that a literal would take for the prototype', async () => {
    const { unpack } = await freshBridge()
    const { bytes, json } = golden('tasks')
    // "month_num" renamed in the text table: a key of the same length.
    const at = Buffer.from(bytes).indexOf('month_num')
    bytes.set(new TextEncoder().encode('__proto__'), at)
    const rows = unpack(bytes.buffer)
    const expected = JSON.parse(json)
    expect(rows.map((r) => Object.getOwnPropertyDescriptor(r, '__proto__').value)).toEqual(expected.map((r) => r.month_num))
    expect(Object.getPrototypeOf(rows[0])).toBe(Object.prototype)
    expect(Object.keys(rows[1])).toEqual(Object.keys(expected[1]).map((k) => (k === 'month_num' ? '__proto__' : k)))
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
