// The program as a user meets it: first start, the page at its routes, the bridge, the
// capability check, links, close to tray and the tray menu. One start for the whole file.
import { after, before, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { currentPath, sleep, startApp, waitFor } from './harness.mjs'

let app

before(async () => {
  app = await startApp()
  assert.ok(app.page, `the program did not come up: ${app.stderr()}`)
})

after(async () => {
  if (app) await app.stop()
})

const visible = async () => (await app.invoke('window:is_visible')).value

describe('first start', () => {
  test('creates qlx.db beside the program with its tables and seeded settings', async () => {
    await waitFor(async () => (await currentPath(app.page)) === '/plans', { what: 'the plan view' })
    const tables = (await app.query("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")).map(
      (r) => r.name,
    )
    for (const t of ['plans', 'report_records', 'sampling_records', 'settings', 'tasks']) assert.ok(tables.includes(t), t)
    const settings = await app.query('SELECT key, value FROM settings ORDER BY key')
    assert.deepEqual(settings, [
      { key: 'auto_remind', value: 'true' },
      { key: 'auto_start', value: 'true' },
    ])
  })

  test('opens the page at the root of its origin and lands on /plans', async () => {
    assert.equal(await currentPath(app.page), '/plans')
    assert.equal(await app.page.title(), 'Norvika')
    await app.page.waitForFunction(() => document.querySelector('.header-left h2')?.textContent === 'Norvika系统')
    assert.equal((await app.invoke('window:title')).value, 'Norvika系统')
    assert.equal(await visible(), true)
    assert.deepEqual((await app.invoke('window:inner_size')).value, { width: 1200, height: 800 })
  })

  test('a reload on another route stays on that route', async () => {
    const [button] = await app.page.$$('xpath/.//button[normalize-space(.)="取样"]')
    await button.click()
    await waitFor(async () => (await currentPath(app.page)) === '/sampling', { what: '/sampling' })
    await app.page.reload({ waitUntil: 'load' })
    assert.equal(await currentPath(app.page), '/sampling')
    await app.page.waitForFunction(() => document.querySelector('.header-left h2')?.textContent === 'Norvika系统')
    // The root answers the host document too, and the page moves on to the plan view.
    await app.page.evaluate(() => history.replaceState(null, '', '/'))
    await app.page.reload({ waitUntil: 'load' })
    await waitFor(async () => (await currentPath(app.page)) === '/plans', { what: '/ to become /plans' })
    await app.page.waitForFunction(() => !!window.__norvikaBridge)
  })
})

describe('bridge', () => {
  test('a command called from the page answers with its value', async () => {
    assert.deepEqual(await app.invoke('get_setting', { key: 'auto_remind' }), { ok: true, value: 'true' })
    assert.deepEqual(await app.invoke('get_plans'), { ok: true, value: [] })
  })

  test('a command that fails rejects with its text', async () => {
    const answer = await app.invoke('get_setting', {})
    assert.equal(answer.ok, false)
    assert.equal(typeof answer.error, 'string')
    assert.match(answer.error, /key/)
  })

  test('an unknown command is refused with its text', async () => {
    assert.deepEqual(await app.invoke('no_such_command'), { ok: false, error: 'Command no_such_command not found' })
    assert.deepEqual(await app.invoke('hide'), { ok: false, error: 'Command hide not found' })
  })

  test('built-ins outside the capability set are refused and have no effect', async () => {
    for (const [name, args] of [
      ['window:hide', {}],
      ['window:close', {}],
      ['window:set_title', { title: 'changed' }],
      ['opener:run_program', { program: '/bin/sh', args: ['-c', 'touch /tmp/norvika-must-not-exist'] }],
    ]) {
      const answer = await app.invoke(name, args)
      assert.equal(answer.ok, false, name)
      assert.match(answer.error, /not allowed/, name)
    }
    assert.equal(await visible(), true)
    assert.equal((await app.invoke('window:title')).value, 'Norvika系统')
    assert.equal(app.proc.exitCode, null)
  })

  test('a large answer arrives whole, and is handed over only once', async () => {
    const result = await app.page.evaluate(async () => {
      const { invoke } = window.__norvikaBridge
      const input = (i) => ({
        sample_name: `样品${i}`, sample_type: '产品', exam_type: '长期', exam_condition: '25℃±2℃/60%RH±5%RH',
        valid_months: 36, batch_no: `B${String(i).padStart(6, '0')}`, standard_code: 'STD-1',
        start_date: '2024-01-15', storage_device: '试验箱1', storage_location: 'A-01', quantity: 20,
      })
      for (let i = 0; i < 150; i++) await invoke('create_plan', { input: input(i) })
      const tasks = await invoke('get_all_tasks')
      const stale = await new Promise((resolve) => {
        const r = new XMLHttpRequest()
        r.open('GET', '/.bridge/answer/00000000000000000000000000000000')
        r.onload = () => resolve(r.status)
        r.onerror = () => resolve('refused')
        r.send()
      })
      return { count: tasks.length, size: JSON.stringify(tasks).length, first: tasks[0], stale }
    })
    const [{ n }] = await app.query('SELECT count(*) AS n FROM tasks')
    assert.equal(result.count, n)
    assert.ok(result.size > 64 * 1024, `answer of ${result.size} bytes`)
    assert.equal(typeof result.first.check_date, 'string')
    assert.notEqual(result.stale, 200)
    await app.query('DELETE FROM tasks; DELETE FROM plans;')
  })

  test('events reach the listeners of their name until they stop listening', async () => {
    const got = await app.page.evaluate(async () => {
      const seen = []
      const { listen, invoke } = window.__norvikaBridge
      const unlisten = await listen('probe', (e) => seen.push({ event: e.event, payload: e.payload }))
      await listen('other', (e) => seen.push({ event: e.event, payload: e.payload }))
      await invoke('event:emit', { event: 'probe', payload: { n: 1 } })
      await new Promise((r) => setTimeout(r, 200))
      await unlisten()
      await invoke('event:emit', { event: 'probe', payload: { n: 2 } })
      await new Promise((r) => setTimeout(r, 200))
      return seen
    })
    assert.deepEqual(got, [{ event: 'probe', payload: { n: 1 } }])
  })
})

describe('links', () => {
  const clickLink = (href, target) =>
    app.page.evaluate(
      (h, t) => {
        const a = document.createElement('a')
        a.href = h
        if (t) a.target = t
        a.textContent = 'link'
        document.body.appendChild(a)
        a.click()
        a.remove()
      },
      href,
      target,
    )

  test('a new-window link to the web, mail or telephone opens in the default handler; the page stays', async () => {
    const before = await currentPath(app.page)
    for (const href of ['https://example.com/download?x=1', 'http://example.org/', 'mailto:qa@example.com', 'tel:+861234']) {
      await clickLink(href, '_blank')
    }
    await waitFor(() => app.opened().length >= 4, { what: 'the default handler' })
    assert.deepEqual(app.opened(), [
      'https://example.com/download?x=1',
      'http://example.org/',
      'mailto:qa@example.com',
      'tel:+861234',
    ])
    assert.equal(await currentPath(app.page), before)
  })

  test('other links neither open anything nor take the page away from its origin', async () => {
    const count = app.opened().length
    await clickLink('file:///etc/passwd', '_blank')
    await clickLink('https://example.com/same-window')
    await sleep(500)
    assert.equal(app.opened().length, count)
    assert.ok((await app.page.url()).startsWith('norvika://localhost/'))
    const refused = await app.invoke('opener:open_url', { url: 'file:///etc/passwd' })
    assert.equal(refused.ok, false)
    assert.deepEqual(await app.invoke('opener:open_url', { url: 'https://example.com/direct' }), { ok: true, value: null })
    await waitFor(() => app.opened().includes('https://example.com/direct'), { what: 'the direct opening' })
  })
})

describe('close to tray and the tray menu', () => {
  test('closing the window hides it and the program keeps running', async () => {
    await app.closeWindow()
    await waitFor(async () => (await visible()) === false, { what: 'the window to hide' })
    await sleep(300)
    assert.equal(app.proc.exitCode, null)
    // The page lives on while hidden.
    assert.deepEqual(await app.invoke('get_setting', { key: 'auto_start' }), { ok: true, value: 'true' })
  })

  test('"显示窗口" brings the window back with the page as it was', async () => {
    await app.tray(0)
    await waitFor(visible, { what: 'the window to show' })
    assert.equal(await currentPath(app.page), '/plans')
  })

  test('"退出" ends the program with exit code 0', async () => {
    await app.tray(1)
    assert.equal(await app.exited, 0)
  })
})
