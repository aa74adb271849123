// The program as a user meets it: first start, the page at its routes, the bridge, the
// capability check, links, close to tray and the tray menu. One start for the whole file.
import { after, before, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { existsSync } from 'node:fs'
import { join } from 'node:path'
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
    // Inside the program's own folder, which goes with it, should the program ever run it.
    const mark = join(app.dir, 'must-not-exist')
    for (const [name, args] of [
      ['window:hide', {}],
      ['window:close', {}],
      ['window:set_title', { title: 'changed' }],
      ['opener:run_program', { program: '/bin/sh', args: ['-c', `touch '${mark}'`] }],
    ]) {
      const answer = await app.invoke(name, args)
      assert.equal(answer.ok, false, name)
      assert.match(answer.error, /not allowed/, name)
    }
    assert.equal(existsSync(mark), false)
    assert.equal(await visible(), true)
    assert.equal((await app.invoke('window:title')).value, 'Norvika系统')
    assert.equal(app.proc.exitCode, null)
  })

  test('large answers arrive whole, equal to what is stored', async () => {
    // Plenty of tasks (their list comes in the packed form), texts that are hard to carry
    // (four-byte characters, quotes, mark-up, control characters, nothing at all), and a
    // few plans with long texts (a short list whose JSON is large enough to travel compressed).
    const long = '长'.repeat(12000)
    await app.query(`
      WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400)
      INSERT INTO plans (id, sample_name, sample_type, exam_type, exam_condition, valid_months, batch_no,
                         standard_code, start_date, storage_device, storage_location, quantity)
      SELECT i, CASE i % 5 WHEN 0 THEN '样品' || i WHEN 1 THEN 'a"b\\c<b>x</b>' || i WHEN 2 THEN '😀𝄞' || i
                           WHEN 3 THEN 'tab' || char(9) || 'nl' || char(10) || i ELSE '' END,
             '产品', '长期', '', 36, 'B' || i, 'STD', '2024-01-15', '箱', 'A', 20 FROM n;
      INSERT INTO tasks (id, plan_id, month_num, sample_name, batch_no, exam_type, standard_code, start_date,
                         check_date, status)
      SELECT (p.id - 1) * 3 + k.k + 1099511627776 * (p.id = 400 AND k.k = 2), p.id, k.k * 3, p.sample_name,
             p.batch_no, p.exam_type, p.standard_code, p.start_date, '2024-0' || (k.k + 3) || '-15', 'pending'
      FROM plans p CROSS JOIN (SELECT 1 AS k UNION ALL SELECT 2 UNION ALL SELECT 3) k;
      INSERT INTO plans (id, sample_name, sample_type, exam_type, exam_condition, valid_months, batch_no,
                         standard_code, start_date, storage_device, storage_location, quantity)
      SELECT 1000 + i, '长文' || i, '产品', '长期', '${long}', 36, 'L' || i, 'STD', '2024-01-15', '箱', 'A', 20
      FROM (SELECT 1 AS i UNION ALL SELECT 2 UNION ALL SELECT 3 UNION ALL SELECT 4 UNION ALL SELECT 5
            UNION ALL SELECT 6 UNION ALL SELECT 7 UNION ALL SELECT 8);
    `)
    const result = await app.page.evaluate(async () => {
      const { invoke } = window.__norvikaBridge
      const tasks = await invoke('get_all_tasks')
      const plans = await invoke('get_plans')
      return { tasks, plans, plansSize: JSON.stringify(plans).length }
    })
    const stored = await app.query('SELECT * FROM tasks ORDER BY id DESC')
    assert.equal(result.tasks.length, 1200)
    assert.deepEqual(result.tasks, stored)
    assert.deepEqual(Object.keys(result.tasks[0]), Object.keys(stored[0]))
    assert.equal(result.tasks[0].id, 1099511627776 + 1199)
    assert.ok(result.tasks.some((t) => t.sample_name === '😀𝄞2'))
    assert.equal(result.plans.length, 408)
    assert.deepEqual(result.plans, await app.query('SELECT * FROM plans ORDER BY id DESC'))
    assert.ok(result.plansSize > 64 * 1024)
    // Fewer records than a packed list needs, but enough JSON to travel compressed.
    await app.query('DELETE FROM tasks; DELETE FROM plans WHERE id < 1000;')
    const longOnes = await app.page.evaluate(() => window.__norvikaBridge.invoke('get_plans'))
    assert.equal(longOnes.length, 8)
    assert.ok(JSON.stringify(longOnes).length > 64 * 1024)
    assert.deepEqual(longOnes, await app.query('SELECT * FROM plans ORDER BY id DESC'))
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

describe('the page keeps its place', () => {
  // A page that stopped answering would hang these tests: each has a limit.
  const answers = async () =>
    assert.deepEqual(await app.invoke('get_setting', { key: 'auto_remind' }), { ok: true, value: 'true' })

  test('window.open opens nothing and the page goes on answering; a web address goes to the default handler', { timeout: 60000 }, async () => {
    const count = app.opened().length
    const results = await app.page.evaluate(() =>
      ['https://example.com/popup', 'about:blank', 'file:///etc/passwd', 'norvika://localhost/plans', undefined].map(
        (url) => typeof window.open(url),
      ),
    )
    assert.equal(results.length, 5)
    await answers()
    await waitFor(() => app.opened().length > count, { what: 'the default handler' })
    await sleep(500)
    assert.deepEqual(app.opened().slice(count), ['https://example.com/popup'])
    assert.ok((await app.page.url()).startsWith('norvika://localhost/'))
    await answers()
  })

  test('the main frame is not sent away from the origin, about: and data: included', { timeout: 60000 }, async () => {
    const before = await app.page.url()
    for (const href of ['about:blank', 'data:text/html,<p>x</p>', 'https://example.com/away']) {
      await app.page.evaluate((h) => {
        location.href = h
      }, href)
      await sleep(500)
      assert.equal(await app.page.url(), before, href)
      assert.equal(await app.page.evaluate(() => typeof window.__norvikaBridge), 'object', href)
      await answers()
    }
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
