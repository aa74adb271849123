// The plan view through the real program: plans created, edited, sampled, disabled, closed,
// enabled and deleted in the page, and what the program stored read back from qlx.db.
import { describe, it, before, after, beforeEach } from 'node:test'
import assert from 'node:assert/strict'
import { dateIn } from './dates.mjs'
import { startApp } from './harness.mjs'
import { waitIdle } from './view-helpers.mjs'

// ---- page helpers ----------------------------------------------------------------------

// Texts of the visible rows of a table (the plan table or the task dialog's).
async function tableRows(page, scope) {
  return page.$$eval(`${scope} .el-table__body tr`, (rows) =>
    rows.map((tr) => [...tr.querySelectorAll('td')].map((td) => td.textContent.trim())),
  )
}

async function planButtons(page, name) {
  return page.$$eval(
    '.plan-table .el-table__body tr',
    (rows, n) => {
      const row = rows.find((tr) => tr.querySelectorAll('td')[1]?.textContent.trim() === n)
      return row ? [...row.querySelectorAll('button')].map((b) => b.textContent.trim()) : null
    },
    name,
  )
}

async function planNames(page) {
  return (await tableRows(page, '.plan-table')).map((r) => r[1])
}

async function waitForPlanNames(page, expected) {
  await page.waitForFunction(
    (want) => {
      const names = [...document.querySelectorAll('.plan-table .el-table__body tr')].map((tr) =>
        tr.querySelectorAll('td')[1]?.textContent.trim(),
      )
      return JSON.stringify(names) === JSON.stringify(want)
    },
    { timeout: 10000 },
    expected,
  )
}

// A button of the given label inside the first element of `scope` that holds `rowText` in
// one of its cells; scope is a row selector.
async function buttonInRow(page, rowSelector, rowText, label) {
  const handle = await page.evaluateHandle(
    (sel, text, lbl) => {
      const row = [...document.querySelectorAll(sel)].find((tr) =>
        [...tr.querySelectorAll('td')].some((td) => td.textContent.trim() === text),
      )
      if (!row) return null
      return [...row.querySelectorAll('button')].find((b) => b.textContent.trim() === lbl) ?? null
    },
    rowSelector,
    rowText,
    label,
  )
  return handle.asElement()
}

async function clickInPlanRow(page, name, label) {
  const btn = await buttonInRow(page, '.plan-table .el-table__body tr', name, label)
  assert.ok(btn, `button ${label} in the row of ${name}`)
  await btn.click()
}

async function visibleButton(page, scope, label) {
  const handle = await page.evaluateHandle(
    (sc, lbl) =>
      [...document.querySelectorAll(`${sc} button`)].find(
        (b) => b.offsetParent !== null && b.textContent.trim() === lbl,
      ) ?? null,
    scope,
    label,
  )
  const el = handle.asElement()
  assert.ok(el, `visible button ${label} in ${scope}`)
  return el
}

async function clickButton(page, scope, label) {
  await (await visibleButton(page, scope, label)).click()
}

async function dialogVisible(page, cls) {
  return page.evaluate((c) => {
    const d = document.querySelector(`.${c}`)
    return !!d && d.offsetParent !== null && getComputedStyle(d).display !== 'none'
  }, cls)
}

async function waitDialog(page, cls, open = true) {
  await page.waitForFunction(
    (c, want) => {
      const d = document.querySelector(`.${c}`)
      const shown = !!d && d.offsetParent !== null
      return shown === want
    },
    { timeout: 10000 },
    cls,
    open,
  )
  await waitIdle(page)
}

// Toasts: mark the ones already shown, act, then wait for a new one.
async function markToasts(page) {
  await page.evaluate(() => {
    for (const m of document.querySelectorAll('.el-message')) m.dataset.seen = '1'
  })
}

async function nextToast(page) {
  const handle = await page.waitForFunction(
    () => {
      const m = [...document.querySelectorAll('.el-message')].find((el) => !el.dataset.seen)
      if (!m) return null
      m.dataset.seen = '1'
      const kind = ['success', 'warning', 'error', 'info'].find((k) =>
        m.classList.contains(`el-message--${k}`),
      )
      return { kind, text: m.querySelector('.el-message__content').textContent }
    },
    { timeout: 10000 },
  )
  return handle.jsonValue()
}

// For screenshots: waits until every toast has gone.
async function waitNoToasts(page) {
  await page.waitForFunction(() => !document.querySelector('.el-message'), { timeout: 15000 })
  await waitIdle(page)
}

async function expectToast(page, action, kind, text) {
  await markToasts(page)
  await action()
  assert.deepEqual(await nextToast(page), { kind, text })
}

// Confirmation box: its message and title, then a press on one of its buttons.
async function answerBox(page, label) {
  await page.waitForSelector('.el-message-box', { visible: true })
  const box = await page.$eval('.el-message-box', (b) => ({
    title: b.querySelector('.el-message-box__title').textContent.trim(),
    message: b.querySelector('.el-message-box__message').textContent.trim(),
  }))
  await waitIdle(page)
  await clickButton(page, '.el-message-box', label)
  await page.waitForSelector('.el-message-box', { hidden: true })
  return box
}

// The plan dialog's form item by its label.
async function planItem(page, label) {
  const handle = await page.evaluateHandle(
    (lbl) =>
      [...document.querySelectorAll('.plan-dialog .el-form-item')].find(
        (it) => it.querySelector('.el-form-item__label')?.textContent.trim() === lbl,
      ) ?? null,
    label,
  )
  const el = handle.asElement()
  assert.ok(el, `form item ${label}`)
  return el
}

async function typeInto(input, text) {
  await input.click({ clickCount: 3 })
  await input.press('Backspace')
  if (text !== '') await input.type(text)
}

// Opens a select and clicks its option (a second click on the select if the first one did
// not open it).
async function chooseIn(page, item, option) {
  for (let attempt = 0; ; attempt++) {
    await (await item.$('.el-select__wrapper')).click()
    try {
      const opt = await page.waitForFunction(
        (o) =>
          [...document.querySelectorAll('.el-select-dropdown__item')].find(
            (li) => li.offsetParent !== null && li.textContent.trim() === o,
          ),
        { timeout: 3000 },
        option,
      )
      await waitIdle(page)
      await opt.asElement().click()
      break
    } catch (e) {
      if (attempt === 2) throw e
    }
  }
  await waitIdle(page)
}

async function fillPlanForm(page, values) {
  for (const [label, value] of Object.entries(values)) {
    const item = await planItem(page, label)
    if (label === '样品类型' || label === '考察类型') {
      await chooseIn(page, item, value)
    } else if (label === '启动日期') {
      const input = await item.$('input')
      await typeInto(input, value)
      await input.press('Enter')
      await waitIdle(page)
    } else {
      const input = await item.$('input')
      await typeInto(input, String(value))
      await input.press('Tab')
    }
  }
  await waitIdle(page)
}

async function itemDisabled(page, label) {
  const item = await planItem(page, label)
  return item.$eval('input', (i) => i.disabled)
}

async function chooseStatusFilter(page, label) {
  await chooseIn(page, await page.$('.plan-filter .el-select'), label)
}

async function createPlan(page, values) {
  await clickButton(page, '.plan-filter', '新增计划')
  await waitDialog(page, 'plan-dialog')
  await fillPlanForm(page, values)
  await expectToast(page, () => clickButton(page, '.plan-dialog .el-dialog__footer', '确定'), 'success', '计划创建成功')
  await waitDialog(page, 'plan-dialog', false)
}

async function openTasks(page, name) {
  await clickInPlanRow(page, name, '任务')
  await waitDialog(page, 'task-dialog')
}

async function closeDialog(page, cls) {
  await (await page.$(`.${cls} .el-dialog__headerbtn`)).click()
  await waitDialog(page, cls, false)
}

// Runs one test's body; on failure keeps a screenshot named after the test.
function shot(getApp, name, fn) {
  return async () => {
    try {
      await fn()
    } catch (e) {
      await getApp()?.screenshot(`plans-failure-${name}`).catch(() => {})
      throw e
    }
  }
}

// Starts the program with its reminders switched off, so that no reminder dialog covers the
// view while the tests create due tasks.
async function startQuiet(env = {}) {
  const app = await startApp({ env: { NORVIKA_REMINDER_FIRST_DELAY_MS: '600000', ...env } })
  assert.ok(app.page, `the program did not show its page: ${app.stderr()}`)
  await app.page.waitForSelector('.plan-table')
  const set = await app.invoke('set_setting', { key: 'auto_remind', value: 'false' })
  assert.deepEqual(set, { ok: true, value: null })
  return app
}

// A fresh view for every test: the page is loaded anew at "/plans".
async function freshView(page) {
  await page.reload()
  await page.waitForSelector('.plan-table')
  await waitIdle(page)
}

// ---- dates -------------------------------------------------------------------------------

function addDays(ymd, n) {
  const d = new Date(`${ymd}T00:00:00Z`)
  d.setUTCDate(d.getUTCDate() + n)
  return d.toISOString().slice(0, 10)
}

const daysIn = (y, m) => new Date(Date.UTC(y, m, 0)).getUTCDate()

// A start date from which the accelerated schedule (months 1, 2, 3, 6) has a check date on
// `ymd` exactly: the same day one or two months earlier, whichever exists.
function startFor(ymd) {
  const [y, m, d] = ymd.split('-').map(Number)
  for (const back of [1, 2]) {
    let sy = y
    let sm = m - back
    if (sm < 1) {
      sm += 12
      sy -= 1
    }
    if (d <= daysIn(sy, sm)) return `${sy}-${String(sm).padStart(2, '0')}-${String(d).padStart(2, '0')}`
  }
  throw new Error(`no start date for ${ymd}`)
}

// ---- the suite -----------------------------------------------------------------------------

const VC = {
  样品名称: '维生素C片',
  样品类型: '产品',
  考察类型: '加速',
  考察条件: '40℃±2℃/75%RH±5%',
  批号: 'VC-2025-001',
  标准编码: 'YBH-0001',
  启动日期: '2025-01-31',
  存放设备: '稳定性试验箱1',
  存放位置: 'A层-3号',
  样品份数: '12',
}

const VC_INPUT = {
  sample_name: '维生素C片',
  sample_type: '产品',
  exam_type: '加速',
  exam_condition: '40℃±2℃/75%RH±5%',
  valid_months: 24,
  batch_no: 'VC-2025-001',
  standard_code: 'YBH-0001',
  start_date: '2025-01-31',
  storage_device: '稳定性试验箱1',
  storage_location: 'A层-3号',
  quantity: 12,
}

describe('plan view in the program', () => {
  let app
  let page

  before(async () => {
    app = await startQuiet()
    page = app.page
  })

  after(async () => {
    await app?.stop()
  })

  beforeEach(async () => {
    await freshView(page)
  })

  it('creates a plan and shows its schedule', shot(() => app, 't1', async () => {
    await createPlan(page, VC)
    await waitForPlanNames(page, ['维生素C片'])
    const [row] = await tableRows(page, '.plan-table')
    assert.deepEqual(await planButtons(page, '维生素C片'), ['任务', '编辑', '废止', '关闭', '删除'])
    assert.deepEqual(row.slice(0, 13), [
      '1', '维生素C片', '产品', '加速', '40℃±2℃/75%RH±5%', '24', 'VC-2025-001', 'YBH-0001',
      '2025-01-31', '稳定性试验箱1', 'A层-3号', '12', '进行中',
    ])

    const [stored] = await app.query(
      "SELECT sample_name, sample_type, exam_type, exam_condition, valid_months, batch_no, standard_code, start_date, storage_device, storage_location, quantity, status FROM plans WHERE sample_name = '维生素C片'",
    )
    assert.deepEqual({ ...stored }, {
      sample_name: '维生素C片',
      sample_type: '产品',
      exam_type: '加速',
      exam_condition: '40℃±2℃/75%RH±5%',
      valid_months: 24,
      batch_no: 'VC-2025-001',
      standard_code: 'YBH-0001',
      start_date: '2025-01-31',
      storage_device: '稳定性试验箱1',
      storage_location: 'A层-3号',
      quantity: 12,
      status: 'active',
    })

    await openTasks(page, '维生素C片')
    const tasks = await tableRows(page, '.task-dialog')
    assert.deepEqual(
      tasks.map((t) => [t[0], t[5], t[6]]),
      [
        ['1', '2025-02-28', '待取样'],
        ['2', '2025-03-31', '待取样'],
        ['3', '2025-04-30', '待取样'],
        ['6', '2025-07-31', '待取样'],
      ],
    )
    // every check date lies in the past, so each task offers sampling
    assert.deepEqual(tasks.map((t) => t[7]), ['取样', '取样', '取样', '取样'])
    await closeDialog(page, 'task-dialog')
  }))

  it('edits a plan and writes a changed schedule anew', shot(() => app, 't2', async () => {
    await clickInPlanRow(page, '维生素C片', '编辑')
    await waitDialog(page, 'plan-dialog')
    assert.equal(await page.$eval('.plan-dialog .el-dialog__title', (t) => t.textContent), '编辑计划')
    for (const label of ['考察类型', '有效期(月)', '启动日期']) {
      assert.equal(await itemDisabled(page, label), false, label)
    }
    await fillPlanForm(page, { 考察类型: '长期', '有效期(月)': '36', 存放位置: 'B层-1号' })
    await expectToast(page, () => clickButton(page, '.plan-dialog .el-dialog__footer', '保存'), 'success', '计划已更新')
    await waitDialog(page, 'plan-dialog', false)

    const [stored] = await app.query(
      "SELECT id, exam_type, valid_months, storage_location FROM plans WHERE sample_name = '维生素C片'",
    )
    assert.equal(stored.exam_type, '长期')
    assert.equal(stored.valid_months, 36)
    assert.equal(stored.storage_location, 'B层-1号')
    const months = await app.query(`SELECT month_num FROM tasks WHERE plan_id = ${stored.id} ORDER BY month_num`)
    assert.deepEqual(months.map((m) => m.month_num), [3, 6, 9, 12, 18, 24, 36, 48])
  }))

  it('samples a due task from the task dialog and locks the schedule', shot(() => app, 't3', async () => {
    await openTasks(page, '维生素C片')
    const due = await buttonInRow(page, '.task-dialog .el-table__body tr', '2025-04-30', '取样')
    assert.ok(due, 'month 3 offers sampling')
    await due.click()
    await waitDialog(page, 'sampling-dialog')
    const shown = await page.$$eval('.sampling-dialog .el-form-item input, .sampling-dialog textarea', (els) =>
      els.map((e) => e.value),
    )
    assert.deepEqual(shown, ['维生素C片', 'VC-2025-001', '3月', '1', ''])
    const qty = await page.$('.sampling-dialog .el-input-number input')
    await typeInto(qty, '3')
    await qty.press('Tab')
    await (await page.$('.sampling-dialog textarea')).type('首次取样')
    await expectToast(page, () => clickButton(page, '.sampling-dialog .el-dialog__footer', '确定'), 'success', '取样记录已添加')
    await waitDialog(page, 'sampling-dialog', false)
    await page.waitForFunction(() =>
      [...document.querySelectorAll('.task-dialog .el-table__body tr')].some(
        (tr) => tr.textContent.includes('2025-04-30') && tr.textContent.includes('已取样'),
      ),
    )
    // a sampled task still offers sampling while due
    assert.ok(await buttonInRow(page, '.task-dialog .el-table__body tr', '2025-04-30', '取样'))
    await waitNoToasts(page)
    await app.screenshot('plans-tasks')
    await closeDialog(page, 'task-dialog')

    const records = await app.query(
      "SELECT s.quantity, s.remark, s.month_num, s.sample_name, s.batch_no, t.status, t.check_date FROM sampling_records s JOIN tasks t ON t.id = s.task_id",
    )
    assert.deepEqual(records.map((r) => ({ ...r })), [
      {
        quantity: 3,
        remark: '首次取样',
        month_num: 3,
        sample_name: '维生素C片',
        batch_no: 'VC-2025-001',
        status: 'sampled',
        check_date: '2025-04-30',
      },
    ])

    // once sampled, the schedule fields of the plan are locked
    await clickInPlanRow(page, '维生素C片', '编辑')
    await waitDialog(page, 'plan-dialog')
    for (const label of ['考察类型', '有效期(月)', '启动日期']) {
      assert.equal(await itemDisabled(page, label), true, label)
    }
    assert.equal(await itemDisabled(page, '批号'), false)
    await clickButton(page, '.plan-dialog .el-dialog__footer', '取消')
    await waitDialog(page, 'plan-dialog', false)
  }))

  it('refuses to delete a plan with records', shot(() => app, 't4', async () => {
    await clickInPlanRow(page, '维生素C片', '删除')
    await markToasts(page)
    const box = await answerBox(page, '确定')
    assert.deepEqual(box, { title: '确认删除', message: '确定删除计划「维生素C片」吗？该操作不可恢复。' })
    assert.deepEqual(await nextToast(page), { kind: 'error', text: '该计划已有取样或报告记录，无法删除' })
    const left = await app.query("SELECT COUNT(*) AS n FROM plans WHERE sample_name = '维生素C片'")
    assert.equal(left[0].n, 1)
    assert.deepEqual(await planNames(page), ['维生素C片'])
  }))

  it('disables a plan, refuses its sampling, enables and closes it', shot(() => app, 't5', async () => {
    // a dismissed box changes nothing
    await clickInPlanRow(page, '维生素C片', '废止')
    await markToasts(page)
    const box = await answerBox(page, '取消')
    assert.deepEqual(box, {
      title: '确认废止',
      message: '确定废止计划「维生素C片」吗？废止后该计划无法再取样和录入报告。',
    })
    await waitIdle(page)
    assert.equal((await app.query("SELECT status FROM plans WHERE sample_name = '维生素C片'"))[0].status, 'active')

    await clickInPlanRow(page, '维生素C片', '废止')
    await markToasts(page)
    await answerBox(page, '确定')
    assert.deepEqual(await nextToast(page), { kind: 'success', text: '计划已废止' })
    // the view lists only active plans until the filter says otherwise
    await waitForPlanNames(page, [])
    await chooseStatusFilter(page, '全部')
    await waitForPlanNames(page, ['维生素C片'])
    const [row] = await tableRows(page, '.plan-table')
    assert.equal(row[12], '已废止')
    assert.deepEqual(await planButtons(page, '维生素C片'), ['任务', '启用', '删除'])
    assert.equal((await app.query("SELECT status FROM plans WHERE sample_name = '维生素C片'"))[0].status, 'disabled')

    // its due tasks still offer sampling, which the program refuses
    await openTasks(page, '维生素C片')
    await (await buttonInRow(page, '.task-dialog .el-table__body tr', '2025-07-31', '取样')).click()
    await waitDialog(page, 'sampling-dialog')
    await expectToast(page, () => clickButton(page, '.sampling-dialog .el-dialog__footer', '确定'), 'error', '该计划已废止，无法取样')
    assert.equal(await dialogVisible(page, 'sampling-dialog'), true)
    await clickButton(page, '.sampling-dialog .el-dialog__footer', '取消')
    await waitDialog(page, 'sampling-dialog', false)
    await closeDialog(page, 'task-dialog')
    assert.equal((await app.query('SELECT COUNT(*) AS n FROM sampling_records'))[0].n, 1)

    await expectToast(page, () => clickInPlanRow(page, '维生素C片', '启用'), 'success', '计划已启用')
    await page.waitForFunction(() =>
      document.querySelector('.plan-table .el-table__body tr')?.textContent.includes('进行中'),
    )
    assert.equal((await app.query("SELECT status FROM plans WHERE sample_name = '维生素C片'"))[0].status, 'active')

    await clickInPlanRow(page, '维生素C片', '关闭')
    await markToasts(page)
    assert.deepEqual(await answerBox(page, '确定'), { title: '确认关闭', message: '确定关闭计划「维生素C片」吗？' })
    assert.deepEqual(await nextToast(page), { kind: 'success', text: '计划已关闭' })
    await page.waitForFunction(() =>
      document.querySelector('.plan-table .el-table__body tr')?.textContent.includes('已关闭'),
    )
    const [closed] = await tableRows(page, '.plan-table')
    assert.equal(closed[12], '已关闭')
    assert.deepEqual(await planButtons(page, '维生素C片'), ['任务', '删除'])
    assert.equal((await app.query("SELECT status FROM plans WHERE sample_name = '维生素C片'"))[0].status, 'closed')
  }))

  it('shows a name holding mark-up as text and deletes a plan without records', shot(() => app, 't6', async () => {
    const name = '<img src=x onerror="document.title=\'hit\'"><b>粗体</b>'
    await createPlan(page, { ...VC, 样品名称: name, 批号: '<i>L2</i>', 启动日期: '2030-06-15' })
    await waitForPlanNames(page, [name])
    await chooseStatusFilter(page, '全部')
    await waitForPlanNames(page, [name, '维生素C片'])
    const inCell = await page.$$eval('.plan-table .el-table__body tr:first-child td', (tds) => ({
      text: tds[1].textContent.trim(),
      elements: tds[1].querySelectorAll('img, b, i').length + tds[6].querySelectorAll('i').length,
    }))
    assert.deepEqual(inCell, { text: name, elements: 0 })
    assert.notEqual(await page.title(), 'hit')
    assert.equal((await app.query("SELECT COUNT(*) AS n FROM plans WHERE batch_no = '<i>L2</i>'"))[0].n, 1)

    // a schedule wholly in the future offers no sampling
    await openTasks(page, name)
    const tasks = await tableRows(page, '.task-dialog')
    assert.equal(tasks.length, 4)
    assert.deepEqual(tasks.map((t) => t[7]), ['', '', '', ''])
    await closeDialog(page, 'task-dialog')


    const [{ id }] = await app.query("SELECT id FROM plans WHERE batch_no = '<i>L2</i>'")
    await clickInPlanRow(page, name, '删除')
    await markToasts(page)
    const box = await answerBox(page, '确定')
    assert.equal(box.message, `确定删除计划「${name}」吗？该操作不可恢复。`)
    assert.deepEqual(await nextToast(page), { kind: 'success', text: '计划已删除' })
    await waitForPlanNames(page, ['维生素C片'])
    assert.equal((await app.query(`SELECT COUNT(*) AS n FROM plans WHERE id = ${id}`))[0].n, 0)
    assert.equal((await app.query(`SELECT COUNT(*) AS n FROM tasks WHERE plan_id = ${id}`))[0].n, 0)
  }))

  it('shows plans of every status, as kept in the screenshot', shot(() => app, 't7', async () => {
    const more = [
      { ...VC_INPUT, sample_name: '阿莫西林胶囊', batch_no: 'AMX-2401', exam_type: '长期', valid_months: 36, start_date: '2024-03-01' },
      { ...VC_INPUT, sample_name: '布洛芬缓释片', batch_no: 'IBU-2402', start_date: '2025-09-10', quantity: 6 },
      { ...VC_INPUT, sample_name: '对乙酰氨基酚', batch_no: 'APAP-01', sample_type: '物料', start_date: '2025-11-20' },
    ]
    const ids = []
    for (const input of more) {
      const made = await app.invoke('create_plan', { input })
      assert.equal(made.ok, true, made.error)
      ids.push(made.value.id)
    }
    assert.deepEqual(await app.invoke('disable_plan', { planId: ids[2] }), { ok: true, value: null })
    await freshView(page)
    await waitForPlanNames(page, ['布洛芬缓释片', '阿莫西林胶囊'])
    await chooseStatusFilter(page, '全部')
    await waitForPlanNames(page, ['对乙酰氨基酚', '布洛芬缓释片', '阿莫西林胶囊', '维生素C片'])
    const tags = (await tableRows(page, '.plan-table')).map((r) => r[12])
    assert.deepEqual(tags, ['已废止', '进行中', '进行中', '已关闭'])
    await waitNoToasts(page)
    await app.screenshot('plans')
  }))
})

describe('the task dialog uses the local date', () => {
  // A zone whose date differs from the UTC date right now: twelve hours west before 11:00
  // UTC, fourteen hours east after.
  const hour = new Date().getUTCHours()
  const tz = hour < 11 ? 'Etc/GMT+11' : 'Etc/GMT-14'
  let app
  let page

  before(async () => {
    app = await startQuiet({ TZ: tz })
    page = app.page
  })

  after(async () => {
    await app?.stop()
  })

  beforeEach(async () => {
    await freshView(page)
  })

  it(`offers sampling on the local today and not on the local tomorrow (${tz})`, shot(() => app, 't8', async () => {
    const today = dateIn(tz)
    assert.notEqual(today, dateIn('UTC'), 'the zone must differ from UTC for this check')
    const tomorrow = addDays(today, 1)
    await createPlan(page, { ...VC, 样品名称: '今日到期', 启动日期: startFor(today) })
    await createPlan(page, { ...VC, 样品名称: '明日到期', 启动日期: startFor(tomorrow) })
    await waitForPlanNames(page, ['明日到期', '今日到期'])

    await openTasks(page, '今日到期')
    assert.ok(await buttonInRow(page, '.task-dialog .el-table__body tr', today, '取样'), `task of ${today}`)
    await closeDialog(page, 'task-dialog')

    await openTasks(page, '明日到期')
    const rows = await tableRows(page, '.task-dialog')
    const row = rows.find((r) => r[5] === tomorrow)
    assert.ok(row, `a task on ${tomorrow}`)
    assert.equal(row[7], '', `task of ${tomorrow} offers no sampling yet`)
    await closeDialog(page, 'task-dialog')
  }))
})
