// The report view through the real program: tasks awaiting a report, reports submitted,
// edited and deleted with the task status moving back, search and pager over the records,
// refusals shown, and what the program stored read back from qlx.db.
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { startApp } from './harness.mjs'
import {
  SCHEMA,
  q,
  answerBox,
  clickVisible,
  dialogValues,
  expectToast,
  markToasts,
  nextToast,
  noNewToast,
  openView,
  setQuantity,
  setRemark,
  storeOf,
  typeInto,
  waitDialog,
  waitIdle,
  tableRows as rowsIn,
  waitRows as waitRowsIn,
  buttonInRow as buttonIn,
} from './view-helpers.mjs'

// ---- the store ---------------------------------------------------------------------------

const MARKUP = '<i>斜体</i>样品'

// Plans with their tasks: [month, check date, sampled quantity or 0, report [date, result]].
const PLANS = [
  { id: 1, name: '头孢克肟片', batch: 'C-01', tasks: [[3, '2025-04-05', 2]] },
  { id: 2, name: 'Amoxicillin', batch: 'AM-7', tasks: [[3, '2025-01-10', 1, ['2025-01-20', '合格']], [6, '2025-04-10', 1]] },
  { id: 3, name: '停用样品', batch: 'DS-3', status: 'disabled', tasks: [[3, '2025-02-01', 1]] },
  { id: 4, name: '维生素E软胶囊', batch: 'VE-01', tasks: [3, 6, 9, 12, 18, 24].map((m, i) => [m, `2023-0${i + 1}-15`, 1, [`2023-0${i + 1}-25`, '合格']]) },
  { id: 5, name: 'AMOXICILLIN CAPS', batch: 'am-99', tasks: [3, 6, 9, 12, 18, 24].map((m, i) => [m, `2022-0${i + 1}-15`, 1, [`2022-0${i + 1}-25`, i === 2 ? '不合格' : '合格']]) },
  { id: 6, name: MARKUP, batch: 'X-<b>1</b>', tasks: [3, 6, 9, 12, 18, 24].map((m, i) => [m, `2021-0${i + 1}-15`, 1, [`2021-0${i + 1}-25`, '合格']]) },
  { id: 7, name: '葡萄糖注射液', batch: 'GL-1', tasks: [3, 6, 9].map((m, i) => [m, `2020-0${i + 1}-15`, 1, [`2020-0${i + 1}-25`, '合格']]) },
]

function storeSql() {
  const out = [SCHEMA, 'BEGIN;']
  for (const p of PLANS) {
    out.push(
      `INSERT INTO plans (id, sample_name, sample_type, exam_type, exam_condition, valid_months, batch_no, standard_code, start_date, storage_device, storage_location, quantity, status) VALUES (${p.id}, ${q(p.name)}, '产品', '长期', '', 24, ${q(p.batch)}, 'STD-${p.id}', '2020-01-05', '箱1', 'A-01', 20, '${p.status ?? 'active'}');`,
    )
  }
  // Reports oldest plan first, so the newest records belong to the lowest plan ids.
  for (const p of [...PLANS].reverse()) {
    for (const [month, check, sampled, report] of p.tasks) {
      const status = report ? 'reported' : sampled ? 'sampled' : 'pending'
      out.push(
        `INSERT INTO tasks (plan_id, month_num, sample_name, batch_no, exam_type, standard_code, start_date, check_date, status) VALUES (${p.id}, ${month}, ${q(p.name)}, ${q(p.batch)}, '长期', 'STD-${p.id}', '2020-01-05', '${check}', '${status}');`,
      )
      if (sampled) {
        out.push(
          `INSERT INTO sampling_records (task_id, plan_id, sample_name, batch_no, month_num, quantity, remark) VALUES (last_insert_rowid(), ${p.id}, ${q(p.name)}, ${q(p.batch)}, ${month}, ${sampled}, '');`,
        )
      }
      if (report) {
        out.push(
          `INSERT INTO report_records (task_id, plan_id, report_date, result, created_at) SELECT task_id, plan_id, '${report[0]}', '${report[1]}', '${report[0]} 10:00:00' FROM sampling_records WHERE id = last_insert_rowid();`,
        )
      }
    }
  }
  out.push('COMMIT;')
  return out.join('\n')
}

// ---- page helpers ------------------------------------------------------------------------

const ROOT = '.reportlist'
const tableRows = (page, table) => rowsIn(page, ROOT, table)
const waitRows = (page, table, want, width) => waitRowsIn(page, ROOT, table, want, width)
const buttonInRow = (page, table, cellText, label) => buttonIn(page, ROOT, table, cellText, label)


// A form item of a dialog by its label.
async function formItem(page, cls, label) {
  const handle = await page.evaluateHandle(
    (c, lbl) =>
      [...document.querySelectorAll(`.${c} .el-form-item`)].find(
        (it) => it.querySelector('.el-form-item__label')?.textContent.trim() === lbl,
      ) ?? null,
    cls,
    label,
  )
  const el = handle.asElement()
  assert.ok(el, `form item ${label}`)
  return el
}

async function setDate(page, cls, value) {
  const input = await (await formItem(page, cls, '报告日期')).$('input')
  await typeInto(input, value)
  await input.press('Enter')
  await waitIdle(page)
}

// Picks a visible option of the open select dropdown (clicked in the page, so that the
// dropdown's opening animation cannot catch the click) and waits until it has closed.
async function chooseOption(page, text) {
  const opt = await page.waitForFunction(
    (o) =>
      [...document.querySelectorAll('.el-select-dropdown__item')].find(
        (li) => li.offsetParent !== null && li.textContent.trim() === o,
      ),
    { timeout: 5000 },
    text,
  )
  await opt.evaluate((li) => li.click())
  await page.waitForFunction(
    () => ![...document.querySelectorAll('.el-select-dropdown')].some((d) => d.offsetParent !== null),
    { timeout: 5000 },
  )
  await waitIdle(page)
}

async function chooseResult(page, cls, value) {
  await (await (await formItem(page, cls, '结果')).$('.el-select__wrapper')).click()
  await chooseOption(page, value)
}

// What a report dialog shows: the three read-only inputs, the date and the result.
async function reportDialog(page, cls) {
  return page.evaluate((c) => {
    const items = [...document.querySelectorAll(`.${c} .el-form-item`)]
    return items.map((it) =>
      it.querySelector('.el-select')
        ? it.querySelector('.el-select__selected-item:not(.is-hidden)')?.textContent.trim() ?? ''
        : it.querySelector('input').value,
    )
  }, cls)
}

const total = (page) => page.$eval('.reportlist .el-pagination__total', (t) => t.textContent.trim())
const tags = (page) =>
  page.$$eval('.reportlist .records-table .el-table__body tbody tr .el-tag', (ts) =>
    ts.map((t) => [t.textContent.trim(), ['success', 'danger'].find((k) => t.classList.contains(`el-tag--${k}`))]),
  )

async function search(page, name, batch) {
  const [n, b] = await page.$$('.reportlist .report-search input')
  await typeInto(n, name)
  await typeInto(b, batch)
  await waitIdle(page)
}

async function choosePageSize(page, size) {
  await (await page.$('.reportlist .el-pagination__sizes .el-select__wrapper')).click()
  await chooseOption(page, `${size}条/页`)
  await page.waitForFunction(
    (want) => document.querySelector('.reportlist .el-pagination__sizes .el-select__selected-item:not(.is-hidden)')?.textContent.trim() === want,
    { timeout: 5000 },
    `${size}条/页`,
  )
  await waitIdle(page)
}

async function goToPage(page, n) {
  const li = await page.waitForFunction(
    (k) => [...document.querySelectorAll('.reportlist .el-pager li')].find((l) => l.textContent.trim() === String(k)),
    { timeout: 5000 },
    n,
  )
  await li.asElement().click()
  await page.waitForFunction(
    (k) => document.querySelector('.reportlist .el-pager li.is-active')?.textContent.trim() === String(k),
    { timeout: 5000 },
    n,
  )
  await waitIdle(page)
}

const currentPage = (page) => page.$eval('.reportlist .el-pager li.is-active', (l) => Number(l.textContent.trim()))

const WAITING_WIDTH = 5
const RECORD_WIDTH = 6
const names = async (page) => (await tableRows(page, 'records-table')).map((r) => r[0])

// ---- the suite -----------------------------------------------------------------------------

describe('report view in the program', () => {
  let app
  let page

  before(async () => {
    app = await startApp({ setupDb: storeOf(storeSql()) })
    page = app.page
    await page.waitForSelector('.planlist')
    await openView(page, '报告', '.reportlist .records-table')
  })

  after(async () => {
    await app?.stop()
  })

  it('lists the tasks awaiting a report and the records with their tasks', async () => {
    await waitRows(
      page,
      'waiting-table',
      [
        ['头孢克肟片', 'C-01', '3', '长期', '2025-04-05'],
        ['Amoxicillin', 'AM-7', '6', '长期', '2025-04-10'],
      ],
      WAITING_WIDTH,
    )
    await waitRows(
      page,
      'records-table',
      [
        ['Amoxicillin', 'AM-7', '3', '2025-01-20', '合格', '2025-01-20 10:00:00'],
        // newest record first: within a plan the later months
        ...[24, 18, 12, 9, 6, 3].map((m, i) => ['维生素E软胶囊', 'VE-01', String(m), `2023-0${6 - i}-25`, '合格', `2023-0${6 - i}-25 10:00:00`]),
        ...[24, 18, 12].map((m, i) => ['AMOXICILLIN CAPS', 'am-99', String(m), `2022-0${6 - i}-25`, '合格', `2022-0${6 - i}-25 10:00:00`]),
      ],
      RECORD_WIDTH,
    )
    assert.equal(await total(page), '共 22 条')
    assert.deepEqual(await tags(page), Array(10).fill(['合格', 'success']))
    assert.deepEqual(
      await page.$$eval('.reportlist h3', (hs) => hs.map((h) => h.textContent)),
      ['待报告任务', '报告记录'],
    )
    await app.screenshot('report-view')
  })

  it('searches by sample name and batch, ignoring case and outer spaces, and keeps the page', async () => {
    await goToPage(page, 3)
    assert.deepEqual(await names(page), ['葡萄糖注射液', '葡萄糖注射液'])

    await search(page, '  amox ', '')
    assert.equal(await total(page), '共 7 条')
    assert.equal(await currentPage(page), 1)
    assert.deepEqual(await names(page), ['Amoxicillin', ...Array(6).fill('AMOXICILLIN CAPS')])
    await search(page, 'AMOX', ' 99')
    assert.equal(await total(page), '共 6 条')
    await search(page, '', 'x-<B>')
    assert.deepEqual(await names(page), Array(6).fill(MARKUP))
    // The mark-up of a name or batch is shown as its text.
    assert.equal(await page.$('.reportlist table i, .reportlist table b'), null)
    assert.deepEqual((await tableRows(page, 'records-table'))[0].slice(0, 2), [MARKUP, 'X-<b>1</b>'])
    // The not-passed report shows a red tag.
    await search(page, 'caps', '')
    assert.deepEqual((await tags(page))[3], ['不合格', 'danger'])
    await search(page, '   ', '')
    assert.equal(await total(page), '共 22 条')

    await choosePageSize(page, 20)
    assert.equal((await names(page)).length, 20)
    await goToPage(page, 2)
    assert.deepEqual(await names(page), ['葡萄糖注射液', '葡萄糖注射液'])
    await choosePageSize(page, 50)
    assert.equal((await names(page)).length, 22)
    await choosePageSize(page, 10)
  })

  it('submits a report: the task leaves the waiting list and its record heads the records', async () => {
    await (await buttonInRow(page, 'waiting-table', '头孢克肟片', '报告')).click()
    await waitDialog(page, 'report-dialog')
    assert.equal(await page.$eval('.report-dialog .el-dialog__title', (t) => t.textContent), '报告')
    assert.deepEqual(await reportDialog(page, 'report-dialog'), ['头孢克肟片', 'C-01', '3', '', '合格'])

    await expectToast(page, () => clickVisible(page, '.report-dialog .el-dialog__footer', '确定'), 'warning', '请选择报告日期')
    assert.equal((await app.query('SELECT COUNT(*) AS n FROM report_records'))[0].n, 22)

    await setDate(page, 'report-dialog', '2025-08-01')
    await chooseResult(page, 'report-dialog', '不合格')
    await expectToast(page, () => clickVisible(page, '.report-dialog .el-dialog__footer', '确定'), 'success', '报告已提交')
    await waitDialog(page, 'report-dialog', false)

    await waitRows(page, 'waiting-table', [['Amoxicillin', 'AM-7', '6', '长期', '2025-04-10']], WAITING_WIDTH)
    const [first] = await tableRows(page, 'records-table')
    assert.deepEqual(first.slice(0, 5), ['头孢克肟片', 'C-01', '3', '2025-08-01', '不合格'])
    assert.deepEqual((await tags(page))[0], ['不合格', 'danger'])
    assert.equal(await total(page), '共 23 条')
    const stored = await app.query(
      "SELECT r.plan_id, r.report_date, r.result, t.status, t.month_num FROM report_records r JOIN tasks t ON t.id = r.task_id WHERE t.sample_name = '头孢克肟片'",
    )
    assert.deepEqual(stored, [{ plan_id: 1, report_date: '2025-08-01', result: '不合格', status: 'reported', month_num: 3 }])
    await app.screenshot('report-view-after-report')
  })

  it('edits a report: date and result change, the task stays reported', async () => {
    await (await buttonInRow(page, 'records-table', '头孢克肟片', '编辑')).click()
    await waitDialog(page, 'edit-dialog')
    assert.equal(await page.$eval('.edit-dialog .el-dialog__title', (t) => t.textContent), '编辑报告')
    assert.deepEqual(await reportDialog(page, 'edit-dialog'), ['头孢克肟片', 'C-01', '3', '2025-08-01', '不合格'])
    await setDate(page, 'edit-dialog', '2025-08-02')
    await chooseResult(page, 'edit-dialog', '合格')
    await expectToast(page, () => clickVisible(page, '.edit-dialog .el-dialog__footer', '确定'), 'success', '报告已更新')
    await waitDialog(page, 'edit-dialog', false)
    await page.waitForFunction(
      () => document.querySelector('.reportlist .records-table .el-table__body tbody tr td:nth-child(4)')?.textContent.trim() === '2025-08-02',
    )
    assert.deepEqual((await tags(page))[0], ['合格', 'success'])
    const stored = await app.query(
      "SELECT r.report_date, r.result, t.status FROM report_records r JOIN tasks t ON t.id = r.task_id WHERE t.sample_name = '头孢克肟片'",
    )
    assert.deepEqual(stored, [{ report_date: '2025-08-02', result: '合格', status: 'reported' }])
  })

  it('deletes a report after confirmation and the task awaits a report again', async () => {
    const message = '确定要删除样品"头孢克肟片"（批号: C-01）的报告吗？'
    for (const answer of ['取消', 'Escape']) {
      await markToasts(page)
      await (await buttonInRow(page, 'records-table', '头孢克肟片', '删除')).click()
      assert.deepEqual(await answerBox(page, answer), { title: '确认删除', message })
      await noNewToast(page)
    }
    assert.equal((await app.query('SELECT COUNT(*) AS n FROM report_records'))[0].n, 23)

    await (await buttonInRow(page, 'records-table', '头孢克肟片', '删除')).click()
    await markToasts(page)
    await answerBox(page, '确定')
    assert.deepEqual(await nextToast(page), { kind: 'success', text: '报告已删除' })
    await waitRows(
      page,
      'waiting-table',
      [
        ['头孢克肟片', 'C-01', '3', '长期', '2025-04-05'],
        ['Amoxicillin', 'AM-7', '6', '长期', '2025-04-10'],
      ],
      WAITING_WIDTH,
    )
    assert.equal(await total(page), '共 22 条')
    assert.deepEqual(await app.query("SELECT status FROM tasks WHERE plan_id = 1"), [{ status: 'sampled' }])
    assert.equal((await app.query('SELECT COUNT(*) AS n FROM report_records WHERE plan_id = 1'))[0].n, 0)
  })

  it('shows the refusal of a plan disabled meanwhile behind its prefix and keeps the dialog', async () => {
    await app.query("UPDATE plans SET status = 'disabled' WHERE id = 2")
    await (await buttonInRow(page, 'waiting-table', 'Amoxicillin', '报告')).click()
    await waitDialog(page, 'report-dialog')
    await setDate(page, 'report-dialog', '2025-09-09')
    await expectToast(
      page,
      () => clickVisible(page, '.report-dialog .el-dialog__footer', '确定'),
      'error',
      '报告失败: 该计划已废止，无法录入报告',
    )
    assert.deepEqual(await reportDialog(page, 'report-dialog'), ['Amoxicillin', 'AM-7', '6', '2025-09-09', '合格'])
    await clickVisible(page, '.report-dialog .el-dialog__footer', '取消')
    await waitDialog(page, 'report-dialog', false)
    assert.equal((await app.query('SELECT COUNT(*) AS n FROM report_records WHERE plan_id = 2'))[0].n, 1)

    // A new visit lists no task of the disabled plan among those awaiting a report.
    await openView(page, '计划', '.planlist')
    await openView(page, '报告', '.reportlist')
    await waitRows(page, 'waiting-table', [['头孢克肟片', 'C-01', '3', '长期', '2025-04-05']], WAITING_WIDTH)
  })
})
