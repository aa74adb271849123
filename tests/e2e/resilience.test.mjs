// The page survives its own faults: a render process that dies, script that takes the main
// frame away from the program's origin by any path, windows opened without a user's action
// and inputs far larger than any real one. Script is run in the page over the DevTools
// protocol, as a script injected into the page would run.
import { after, before, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { currentPath, sleep, startApp, waitFor } from './harness.mjs'
import { SCHEMA, storeOf } from './view-helpers.mjs'

const ORIGIN = 'norvika://localhost/'
const MiB = 1024 * 1024

// The program's page is back: of its origin, with the channel's client and the page's own,
// and a command answered through them.
async function pageIsBack(app, timeout) {
  await waitFor(
    async () => {
      const ok = await app.page.evaluate(
        () =>
          location.href.startsWith('norvika://localhost/') &&
          typeof QWebChannel === 'function' &&
          !!window.__norvikaBridge &&
          !!document.querySelector('.header-left h2'),
      )
      if (!ok) return false
      const answer = await app.invoke('get_setting', { key: 'auto_start' })
      return answer.ok && answer.value === 'true'
    },
    { timeout, interval: 200, what: 'the program page with a working command' },
  )
}

async function rendererPids(app) {
  return (await app.processes()).filter((p) => p.args.includes('--type=renderer')).map((p) => p.pid)
}

describe('a page under attack from its own script', () => {
  let app

  before(async () => {
    app = await startApp({ env: { NORVIKA_REMINDER_FIRST_DELAY_MS: '3600000' } })
    assert.ok(app.page, `the program did not come up: ${app.stderr()}`)
    await waitFor(async () => (await currentPath(app.page)) === '/plans', { what: 'the plan view' })
  })

  after(async () => {
    if (app) await app.stop()
  })

  test('a render process killed with SIGKILL: the page comes back at its route, the store intact', { timeout: 60000 }, async () => {
    const created = await app.invoke('create_plan', {
      input: {
        sample_name: '存活样品', sample_type: '产品', exam_type: '加速', exam_condition: '', valid_months: 6,
        batch_no: 'K-1', standard_code: 'S', start_date: '2099-01-15', storage_device: '箱', storage_location: 'A', quantity: 2,
      },
    })
    assert.equal(created.ok, true, created.error)
    const [button] = await app.page.$$('xpath/.//button[normalize-space(.)="取样"]')
    await button.click()
    await waitFor(async () => (await currentPath(app.page)) === '/sampling', { what: '/sampling' })

    const pids = await rendererPids(app)
    assert.ok(pids.length > 0, 'a render process of the program')
    const killedAt = Date.now()
    for (const pid of pids) process.kill(pid, 'SIGKILL')
    await pageIsBack(app, 20000)
    console.log(`page back ${Date.now() - killedAt} ms after its render process was killed`)
    assert.equal(await currentPath(app.page), '/sampling')
    assert.equal(app.proc.exitCode, null)
    const plans = await app.invoke('get_plans')
    assert.deepEqual(plans.value.map((p) => p.batch_no), ['K-1'])
    assert.ok(!(await rendererPids(app)).some((pid) => pids.includes(pid)))
  })

  // Each takes the main frame away from the program's document by its own path.
  const ATTACKS = [
    ['a javascript: URL in the main frame', `location.href = "javascript:'x'"`],
    [
      'a sandboxed frame that sends the top frame to about:blank',
      `(() => {
        const f = document.createElement('iframe')
        f.sandbox = 'allow-scripts allow-top-navigation'
        f.srcdoc = '<script>top.location = "about:blank"</' + 'script>'
        document.body.appendChild(f)
      })()`,
    ],
    ['preventDefault disabled, then about:blank', `Event.prototype.preventDefault = function () {}; location.href = 'about:blank'`],
    [
      "the navigation's destination redefined, then about:blank",
      `Object.defineProperty(NavigateEvent.prototype, 'destination', { get: () => ({ url: 'norvika://localhost/' }) });
       location.href = 'about:blank'`,
    ],
    [
      'cancelable redefined, then about:blank',
      `Object.defineProperty(NavigateEvent.prototype, 'cancelable', { get: () => false }); location.href = 'about:blank'`,
    ],
    ['window.URL replaced, then about:blank', `window.URL = function () { return { protocol: 'norvika:', host: 'localhost', username: '', password: '' } }; location.href = 'about:blank'`],
  ]

  for (const [name, expression] of ATTACKS) {
    test(`${name}: the program's page is back with a working command`, { timeout: 60000 }, async () => {
      await pageIsBack(app, 15000)
      const startedAt = Date.now()
      await app.script(expression)
      // The attack must have had its effect (or been stopped) before the page counts as back.
      await sleep(300)
      await pageIsBack(app, 15000)
      console.log(`${name}: page back after ${Date.now() - startedAt} ms`)
      assert.ok(app.page.url().startsWith(ORIGIN), app.page.url())
      // Guards and channel of the new document hold again: about:blank goes nowhere.
      await app.script(`location.assign('about:blank')`)
      await sleep(500)
      await pageIsBack(app, 15000)
    })
  }

  // Whatever user activation earlier DevTools calls left behind (they run as on a user's
  // action) must have run out before script runs without one.
  const noUserActivation = () =>
    waitFor(async () => (await app.script('navigator.userActivation.isActive', { wait: true })) === false, {
      timeout: 15000,
      what: 'no user activation',
    })

  test('window.open from script without a user action opens nothing; a clicked link or button opens once', { timeout: 60000 }, async () => {
    await noUserActivation()
    const before = app.opened().length
    await app.script(`for (let i = 0; i < 50; i++) window.open('https://example.com/script-' + i); 0`, { wait: true })
    await sleep(1500)
    assert.deepEqual(app.opened().slice(before), [])
    assert.deepEqual(await app.invoke('get_setting', { key: 'auto_start' }), { ok: true, value: 'true' })

    await app.page.evaluate(() => {
      const link = document.createElement('a')
      link.id = 'probe-link'
      link.href = 'https://example.com/clicked-link'
      link.target = '_blank'
      link.textContent = 'link'
      const button = document.createElement('button')
      button.id = 'probe-button'
      button.textContent = 'open'
      button.addEventListener('click', () => window.open('https://example.com/clicked-button'))
      for (const el of [link, button]) {
        el.style.cssText = 'position:fixed;left:10px;top:200px;z-index:99999;padding:10px'
        document.body.appendChild(el)
      }
      button.style.top = '260px'
    })
    await app.page.click('#probe-link')
    await app.page.click('#probe-button')
    await waitFor(() => app.opened().length >= before + 2, { what: 'the default handler' })
    await sleep(1000)
    assert.deepEqual(app.opened().slice(before), ['https://example.com/clicked-link', 'https://example.com/clicked-button'])
    await app.page.evaluate(() => document.querySelectorAll('#probe-link, #probe-button').forEach((el) => el.remove()))
  })

  // The pages each opening makes are gone once the engine lists only the program's own.
  const openedPagesGone = () =>
    waitFor(async () => (await app.browser.targets()).filter((t) => t.type() === 'page').length === 1, {
      timeout: 20000,
      what: 'the opened pages to go',
    })

  test("300 window.open('') calls from script: the page answers and memory stays flat", { timeout: 180000 }, async () => {
    await sleep(2000)
    await noUserActivation()
    const before = await app.pss()
    assert.equal(await app.script(`let n = 0; for (let i = 0; i < 300; i++) n += window.open('') === null; n`, { wait: true }), 300)
    assert.deepEqual(await app.invoke('get_setting', { key: 'auto_start' }), { ok: true, value: 'true' })
    await openedPagesGone()
    await sleep(2000)
    const grown = (await app.pss()) - before
    console.log(`PSS of the program's processes grew ${(grown / MiB).toFixed(1)} MiB over 300 window.open('') calls from script`)
    assert.ok(grown < 100 * MiB, `grew ${(grown / MiB).toFixed(1)} MiB`)
  })

  test("300 window.open('') calls, each on a user's action: every page goes again", { timeout: 180000 }, async () => {
    const gc = async () => {
      const session = await app.page.target().createCDPSession()
      await session.send('HeapProfiler.collectGarbage')
      await session.detach()
      await sleep(2000)
    }
    await gc()
    const before = await app.pss()
    for (let i = 0; i < 300; i++) {
      assert.equal(await app.script(`typeof window.open('')`, { userGesture: true, wait: true }), 'object')
    }
    assert.deepEqual(await app.invoke('get_setting', { key: 'auto_start' }), { ok: true, value: 'true' })
    await openedPagesGone()
    await sleep(2000)
    const uncollected = (await app.pss()) - before
    await gc()
    const collected = (await app.pss()) - before
    // A figure for the record: until the script engine collects them, the closed windows'
    // objects are still counted (bounded by its young generation); what stays is what the
    // engine keeps of its own.
    console.log(
      `PSS of the program's processes after 300 window.open('') calls with a user action: ` +
        `${(uncollected / MiB).toFixed(1)} MiB more before a collection, ${(collected / MiB).toFixed(1)} MiB after`,
    )
  })

  test('arguments over 1 MiB are refused with their size and the bound, and nothing is stored', { timeout: 60000 }, async () => {
    const plansBefore = await app.query('SELECT id, sample_name FROM plans')
    const answers = await app.page.evaluate(async () => {
      const huge = 'x'.repeat(16 * 1024 * 1024)
      const { invoke } = window.__norvikaBridge
      const result = (p) => p.then((value) => ({ ok: true, value }), (error) => ({ ok: false, error }))
      return [
        await result(
          invoke('create_plan', {
            input: {
              sample_name: huge, sample_type: '产品', exam_type: '加速', exam_condition: '', valid_months: 6, batch_no: 'H-1',
              standard_code: 'S', start_date: '2024-01-15', storage_device: '箱', storage_location: 'A', quantity: 2,
            },
          }),
        ),
        await result(invoke('set_setting', { key: 'company_name', value: huge })),
      ]
    })
    for (const [answer, name] of [[answers[0], 'create_plan'], [answers[1], 'set_setting']]) {
      assert.equal(answer.ok, false, name)
      assert.match(answer.error, new RegExp(`^command ${name} refused: its arguments are 1677\\d{4} bytes, more than the bound of 1048576 bytes \\(1 MiB\\)$`))
    }
    assert.deepEqual(await app.query('SELECT id, sample_name FROM plans'), plansBefore)
    assert.deepEqual(await app.query("SELECT key FROM settings WHERE key = 'company_name' OR length(value) > 1000"), [])
  })

  test('a page message of any length reaches standard error cut', { timeout: 60000 }, async () => {
    await app.script(`console.error('start-of-long-message' + 'y'.repeat(4 * 1024 * 1024))`, { wait: true })
    await waitFor(() => app.stderr().includes('start-of-long-message'), { what: 'the message on standard error' })
    await sleep(500)
    const line = app.stderr().split('\n').find((l) => l.includes('start-of-long-message'))
    assert.ok(line.length < 4096, `a line of ${line.length} characters`)
    assert.match(line, /characters in all\)$/)
  })
})

describe('a store that already holds a text of megabytes', () => {
  const LONG = 4 * MiB
  let app

  before(async () => {
    const sql = `${SCHEMA}
      INSERT INTO plans (sample_name, sample_type, exam_type, exam_condition, valid_months, batch_no, standard_code, start_date, storage_device, storage_location, quantity)
      VALUES ('短名一', '产品', '长期', '', 24, 'N-1', 'S', '2024-01-05', '箱', 'A', 2),
             (substr(replace(hex(zeroblob(${LONG})), '0', '长'), 1, ${LONG}), '产品', '长期', '', 24, 'N-2', 'S', '2024-01-05', '箱', 'A', 2),
             ('短名三', '产品', '长期', '', 24, 'N-3', 'S', '2024-01-05', '箱', 'A', 2);`
    app = await startApp({ setupDb: storeOf(sql) })
    assert.ok(app.page, `the program did not come up: ${app.stderr()}`)
  })

  after(async () => {
    if (app) await app.stop()
  })

  test('the plan view shows the plan cut, every row of one height, and the page answers', { timeout: 60000 }, async () => {
    const rows = await waitFor(
      () =>
        app.page.evaluate(() => {
          const trs = [...document.querySelectorAll('.plan-table .el-table__body-wrapper tbody tr')]
          if (trs.length !== 3) return null
          return trs.map((tr) => ({ height: tr.getBoundingClientRect().height, name: tr.querySelectorAll('td')[1].textContent }))
        }),
      { timeout: 10000, what: 'the three plans in the plan view' },
    )
    console.log(`plan view shown ${Date.now() - app.startedAt} ms after start`)
    const long = rows.find((r) => r.name.startsWith('长'))
    assert.ok(long, 'the plan with the long name')
    assert.equal(long.name, `${'长'.repeat(300)}…`)
    assert.deepEqual(new Set(rows.map((r) => r.height)).size, 1, JSON.stringify(rows.map((r) => r.height)))
    assert.deepEqual(await app.invoke('get_setting', { key: 'auto_start' }), { ok: true, value: 'true' })
  })

  test('where the plan is edited, its whole name is there', { timeout: 60000 }, async () => {
    const [edit] = await app.page.$$(
      'xpath/.//tr[.//td[2][starts-with(normalize-space(.), "长长")]]//button[normalize-space(.)="编辑"]',
    )
    assert.ok(edit, 'the edit button of the long plan')
    await edit.click()
    const length = await waitFor(
      () =>
        app.page.evaluate(() => {
          const dialog = [...document.querySelectorAll('.el-dialog')].find((d) => d.offsetParent !== null)
          return dialog?.querySelector('input')?.value.length ?? 0
        }),
      { what: 'the edit dialog' },
    )
    assert.equal(length, LONG)
  })
})

describe('a page that dies again after each reload', () => {
  test('is reloaded a few times, then the program says why in an error box and ends', { timeout: 120000 }, async () => {
    const app = await startApp({ env: { NORVIKA_REMINDER_FIRST_DELAY_MS: '3600000' } })
    try {
      assert.ok(app.page, `the program did not come up: ${app.stderr()}`)
      const main = await app.windowId()
      const killed = new Set()
      // Three reloads within the minute, the fourth death is the last.
      for (let i = 0; i < 4; i++) {
        const pids = await waitFor(
          async () => {
            const fresh = (await rendererPids(app)).filter((pid) => !killed.has(pid))
            return fresh.length ? fresh : null
          },
          { timeout: 20000, what: `render process ${i + 1}` },
        )
        for (const pid of pids) {
          killed.add(pid)
          process.kill(pid, 'SIGKILL')
        }
      }
      const box = await app.errorBox({ besides: [main] })
      assert.equal(box.title, 'Norvika系统')
      assert.match(box.text, /^the page's render process ended \(.*\), after 3 reloads within a minute; the page is not loaded again$/)
      assert.ok(app.stderr().includes(box.text.trim()))
      await box.close()
      assert.equal(await app.exited, 1)
    } finally {
      await app.stop()
    }
  })
})
