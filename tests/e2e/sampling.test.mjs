// The sampling view through the real program: due tasks listed with their plan's
// quantities, a task sampled, its record edited and deleted, refusals shown, and what the
// program stored read back from qlx.db.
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

function localDate(offsetDays = 0) {
  const d = new Date()
  d.setDate(d.getDate() + offsetDays)
  const p = (n) => String(n).padStart(2, '0')
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}`
}
const TODAY = localDate(0)
const TOMORROW = localDate(1)
const MARKUP = '<b>布洛芬</b>片'


// Plans with their tasks (month, check date, status) and sampling records (month, quantity).
const PLANS = [
  {
    id: 1, name: '阿莫西林胶囊', batch: 'AM-001', device: '稳定性试验箱1', location: 'A-01', quantity: 10,
    tasks: [[3, '2024-04-05'], [6, '2024-07-05'], [9, TODAY], [12, TOMORROW]],
  },
  {
    id: 2, name: MARKUP, batch: 'BL-<i>02</i>', device: '冷藏柜', location: 'C-07', quantity: 5,
    tasks: [[1, '2024-02-10', 'sampled'], [2, '2024-03-10']],
    records: [[1, 7, '已取 7 份']],
  },
  { id: 3, name: '停用样品', batch: 'DS-3', device: '箱2', location: 'B-2', quantity: 4, status: 'disabled', tasks: [[3, '2024-01-01']] },
  { id: 4, name: '关闭样品', batch: 'CL-4', device: '箱3', location: 'B-3', quantity: 4, status: 'closed', tasks: [[3, '2024-01-02']] },
]

function storeSql() {
  const out = [SCHEMA, 'BEGIN;']
  for (const p of PLANS) {
    out.push(
      `INSERT INTO plans (id, sample_name, sample_type, exam_type, exam_condition, valid_months, batch_no, standard_code, start_date, storage_device, storage_location, quantity, status) VALUES (${p.id}, ${q(p.name)}, '物料', '长期', '', 24, ${q(p.batch)}, 'STD-${p.id}', '2024-01-05', ${q(p.device)}, ${q(p.location)}, ${p.quantity}, '${p.status ?? 'active'}');`,
    )
    for (const [month, check, status] of p.tasks) {
      out.push(
        `INSERT INTO tasks (plan_id, month_num, sample_name, batch_no, exam_type, standard_code, start_date, check_date, status) VALUES (${p.id}, ${month}, ${q(p.name)}, ${q(p.batch)}, '长期', 'STD-${p.id}', '2024-01-05', '${check}', '${status ?? 'pending'}');`,
      )
    }
    for (const [month, quantity, remark] of p.records ?? []) {
      out.push(
        `INSERT INTO sampling_records (task_id, plan_id, sample_name, batch_no, month_num, quantity, remark, created_at) SELECT id, plan_id, sample_name, batch_no, month_num, ${quantity}, ${q(remark)}, '2024-02-11 08:00:00' FROM tasks WHERE plan_id = ${p.id} AND month_num = ${month};`,
      )
    }
  }
  out.push('COMMIT;')
  return out.join('\n')
}

// ---- page helpers ------------------------------------------------------------------------

const ROOT = '.samplelist'
const tableRows = (page, table) => rowsIn(page, ROOT, table)
const waitRows = (page, table, want, width) => waitRowsIn(page, ROOT, table, want, width)
const buttonInRow = (page, table, cellText, label) => buttonIn(page, ROOT, table, cellText, label)

const PENDING_WIDTH = 9
const RECORD_WIDTH = 6

// ---- the suite -----------------------------------------------------------------------------

describe('sampling view in the program', () => {
  let app
  let page

  before(async () => {
    app = await startApp({ setupDb: storeOf(storeSql()) })
    page = app.page
    await page.waitForSelector('.planlist')
    await openView(page, '取样', '.samplelist .records-table')
  })

  after(async () => {
    await app?.stop()
  })

  it('lists the due tasks of active plans, earliest first, with the plan quantities', async () => {
    await waitRows(
      page,
      'pending-table',
      [
        [MARKUP, 'BL-<i>02</i>', '长期', '2', '2024-03-10', '冷藏柜', 'C-07', '5', '-2'],
        ['阿莫西林胶囊', 'AM-001', '长期', '3', '2024-04-05', '稳定性试验箱1', 'A-01', '10', '10'],
        ['阿莫西林胶囊', 'AM-001', '长期', '6', '2024-07-05', '稳定性试验箱1', 'A-01', '10', '10'],
        ['阿莫西林胶囊', 'AM-001', '长期', '9', TODAY, '稳定性试验箱1', 'A-01', '10', '10'],
      ],
      PENDING_WIDTH,
    )
    await waitRows(page, 'records-table', [[MARKUP, 'BL-<i>02</i>', '长期', '1', '7', '已取 7 份']], RECORD_WIDTH)
    // Mark-up in a name or batch is shown as its text.
    assert.equal(await page.$('.samplelist table b, .samplelist table i'), null)
    assert.deepEqual(
      await page.$$eval('.samplelist h3', (hs) => hs.map((h) => h.textContent)),
      ['待取样任务', '取样记录'],
    )
    await app.screenshot('sampling-view')
  })

  it('samples a due task: the task leaves the list and its record heads the records', async () => {
    await (await buttonInRow(page, 'pending-table', '2024-04-05', '取样')).click()
    await waitDialog(page, 'sampling-dialog')
    assert.deepEqual(await dialogValues(page, 'sampling-dialog'), ['阿莫西林胶囊', 'AM-001', '3月', '1', ''])
    await setQuantity(page, 'sampling-dialog', '4')
    await setRemark(page, 'sampling-dialog', '<script>x</script> 首次')
    await expectToast(page, () => clickVisible(page, '.sampling-dialog .el-dialog__footer', '确定'), 'success', '取样记录已添加')
    await waitDialog(page, 'sampling-dialog', false)

    await waitRows(
      page,
      'pending-table',
      [
        [MARKUP, 'BL-<i>02</i>', '长期', '2', '2024-03-10', '冷藏柜', 'C-07', '5', '-2'],
        ['阿莫西林胶囊', 'AM-001', '长期', '6', '2024-07-05', '稳定性试验箱1', 'A-01', '10', '6'],
        ['阿莫西林胶囊', 'AM-001', '长期', '9', TODAY, '稳定性试验箱1', 'A-01', '10', '6'],
      ],
      PENDING_WIDTH,
    )
    await waitRows(
      page,
      'records-table',
      [
        ['阿莫西林胶囊', 'AM-001', '长期', '3', '4', '<script>x</script> 首次'],
        [MARKUP, 'BL-<i>02</i>', '长期', '1', '7', '已取 7 份'],
      ],
      RECORD_WIDTH,
    )
    const stored = await app.query(
      'SELECT s.plan_id, s.sample_name, s.batch_no, s.month_num, s.quantity, s.remark, t.status, t.check_date FROM sampling_records s JOIN tasks t ON t.id = s.task_id ORDER BY s.id DESC LIMIT 1',
    )
    assert.deepEqual(stored, [
      {
        plan_id: 1,
        sample_name: '阿莫西林胶囊',
        batch_no: 'AM-001',
        month_num: 3,
        quantity: 4,
        remark: '<script>x</script> 首次',
        status: 'sampled',
        check_date: '2024-04-05',
      },
    ])
    await app.screenshot('sampling-view-after-sampling')
  })

  it('edits a record: only its quantity and remark change', async () => {
    await (await buttonInRow(page, 'records-table', '<script>x</script> 首次', '编辑')).click()
    await waitDialog(page, 'edit-dialog')
    assert.equal(await page.$eval('.edit-dialog .el-dialog__title', (t) => t.textContent), '编辑取样记录')
    assert.deepEqual(await dialogValues(page, 'edit-dialog'), ['阿莫西林胶囊', 'AM-001', '3月', '4', '<script>x</script> 首次'])
    assert.deepEqual(
      await page.$$eval('.edit-dialog .el-form-item input', (els) => els.slice(0, 3).map((e) => e.disabled)),
      [true, true, true],
    )
    await setQuantity(page, 'edit-dialog', '2')
    await setRemark(page, 'edit-dialog', '补记')
    await expectToast(page, () => clickVisible(page, '.edit-dialog .el-dialog__footer', '确定'), 'success', '取样记录已更新')
    await waitDialog(page, 'edit-dialog', false)
    await waitRows(
      page,
      'records-table',
      [
        ['阿莫西林胶囊', 'AM-001', '长期', '3', '2', '补记'],
        [MARKUP, 'BL-<i>02</i>', '长期', '1', '7', '已取 7 份'],
      ],
      RECORD_WIDTH,
    )
    const stored = await app.query(
      "SELECT s.quantity, s.remark, t.status FROM sampling_records s JOIN tasks t ON t.id = s.task_id WHERE s.sample_name = '阿莫西林胶囊'",
    )
    assert.deepEqual(stored, [{ quantity: 2, remark: '补记', status: 'sampled' }])
  })

  it('refuses a cleared quantity with the bridge text and keeps the edit dialog open', async () => {
    await (await buttonInRow(page, 'records-table', '补记', '编辑')).click()
    await waitDialog(page, 'edit-dialog')
    await setQuantity(page, 'edit-dialog', '')
    await expectToast(
      page,
      () => clickVisible(page, '.edit-dialog .el-dialog__footer', '确定'),
      'error',
      'invalid args `input` for command `update_sampling`: invalid type: null, expected i64',
    )
    assert.equal(await page.$eval('.edit-dialog', (d) => d.offsetParent !== null), true)
    await clickVisible(page, '.edit-dialog .el-dialog__footer', '取消')
    await waitDialog(page, 'edit-dialog', false)
    assert.deepEqual(await app.query("SELECT quantity FROM sampling_records WHERE remark = '补记'"), [{ quantity: 2 }])
  })

  it('a dismissed delete confirmation deletes nothing and says nothing', async () => {
    for (const answer of ['取消', 'Escape']) {
      await markToasts(page)
      await (await buttonInRow(page, 'records-table', '补记', '删除')).click()
      const box = await answerBox(page, answer)
      assert.deepEqual(box, { title: '确认删除', message: '确定要删除该取样记录吗？' })
      await noNewToast(page)
    }
    assert.equal((await app.query('SELECT COUNT(*) AS n FROM sampling_records'))[0].n, 2)
  })

  it("deletes the task's last record and the task is due again", async () => {
    await (await buttonInRow(page, 'records-table', '补记', '删除')).click()
    await markToasts(page)
    await answerBox(page, '确定')
    assert.deepEqual(await nextToast(page), { kind: 'success', text: '取样记录已删除' })
    await waitRows(page, 'records-table', [[MARKUP, 'BL-<i>02</i>', '长期', '1', '7', '已取 7 份']], RECORD_WIDTH)
    await waitRows(
      page,
      'pending-table',
      [
        [MARKUP, 'BL-<i>02</i>', '长期', '2', '2024-03-10', '冷藏柜', 'C-07', '5', '-2'],
        ['阿莫西林胶囊', 'AM-001', '长期', '3', '2024-04-05', '稳定性试验箱1', 'A-01', '10', '10'],
        ['阿莫西林胶囊', 'AM-001', '长期', '6', '2024-07-05', '稳定性试验箱1', 'A-01', '10', '10'],
        ['阿莫西林胶囊', 'AM-001', '长期', '9', TODAY, '稳定性试验箱1', 'A-01', '10', '10'],
      ],
      PENDING_WIDTH,
    )
    assert.deepEqual(await app.query("SELECT status FROM tasks WHERE plan_id = 1 AND month_num = 3"), [{ status: 'pending' }])
    assert.equal((await app.query('SELECT COUNT(*) AS n FROM sampling_records WHERE plan_id = 1'))[0].n, 0)
  })

  it('shows the refusal of a plan disabled meanwhile and stores nothing', async () => {
    await app.query("UPDATE plans SET status = 'disabled' WHERE id = 1")
    await (await buttonInRow(page, 'pending-table', '2024-07-05', '取样')).click()
    await waitDialog(page, 'sampling-dialog')
    await setQuantity(page, 'sampling-dialog', '2')
    await expectToast(page, () => clickVisible(page, '.sampling-dialog .el-dialog__footer', '确定'), 'error', '该计划已废止，无法取样')
    assert.deepEqual(await dialogValues(page, 'sampling-dialog'), ['阿莫西林胶囊', 'AM-001', '6月', '2', ''])
    await clickVisible(page, '.sampling-dialog .el-dialog__footer', '取消')
    await waitDialog(page, 'sampling-dialog', false)
    assert.equal((await app.query('SELECT COUNT(*) AS n FROM sampling_records WHERE plan_id = 1'))[0].n, 0)

    // A new visit lists no task of the disabled plan.
    await openView(page, '计划', '.planlist')
    await openView(page, '取样', '.samplelist')
    await waitRows(
      page,
      'pending-table',
      [[MARKUP, 'BL-<i>02</i>', '长期', '2', '2024-03-10', '冷藏柜', 'C-07', '5', '-2']],
      PENDING_WIDTH,
    )
  })

  it('a task sampled here waits for its report in the report view and leaves it once reported', async () => {
    await (await buttonInRow(page, 'pending-table', '2024-03-10', '取样')).click()
    await waitDialog(page, 'sampling-dialog')
    assert.deepEqual(await dialogValues(page, 'sampling-dialog'), [MARKUP, 'BL-<i>02</i>', '2月', '1', ''])
    await expectToast(page, () => clickVisible(page, '.sampling-dialog .el-dialog__footer', '确定'), 'success', '取样记录已添加')
    await waitDialog(page, 'sampling-dialog', false)
    await waitRows(page, 'pending-table', [], PENDING_WIDTH)

    await openView(page, '报告', '.reportlist')
    const waiting = async () => (await rowsIn(page, '.reportlist', 'waiting-table')).map((r) => r.slice(0, 5))
    // Newest task first: month 2 was written after month 1.
    await waitRowsIn(
      page,
      '.reportlist',
      'waiting-table',
      [
        [MARKUP, 'BL-<i>02</i>', '2', '长期', '2024-03-10'],
        [MARKUP, 'BL-<i>02</i>', '1', '长期', '2024-02-10'],
      ],
      5,
    )
    const report = await buttonIn(page, '.reportlist', 'waiting-table', '2024-03-10', '报告')
    await report.click()
    await waitDialog(page, 'report-dialog')
    const dateInput = await page.$('.report-dialog .el-date-editor input')
    await typeInto(dateInput, '2024-03-20')
    await dateInput.press('Enter')
    await waitIdle(page)
    await expectToast(page, () => clickVisible(page, '.report-dialog .el-dialog__footer', '确定'), 'success', '报告已提交')
    await waitRowsIn(page, '.reportlist', 'waiting-table', [[MARKUP, 'BL-<i>02</i>', '1', '长期', '2024-02-10']], 5)
    assert.deepEqual(await waiting(), [[MARKUP, 'BL-<i>02</i>', '1', '长期', '2024-02-10']])
    assert.deepEqual(
      await app.query(
        'SELECT t.month_num, t.status, r.report_date, r.result FROM tasks t JOIN report_records r ON r.task_id = t.id WHERE t.plan_id = 2',
      ),
      [{ month_num: 2, status: 'reported', report_date: '2024-03-20', result: '合格' }],
    )
    await app.screenshot('report-view-after-sampling')
    await openView(page, '取样', '.samplelist .records-table')
  })
})

describe('long lists in the program: 2,000 due tasks and 2,000 waiting for their report', () => {
  let app
  let page
  const N = 2000

  // Plan 1 has N sampled tasks (ids 1..N), each with its sampling record, waiting for their
  // report; plan 2 has N pending tasks, all due, one check date each (later for a larger
  // month). The pending table lists by check date, the others newest first: the last row
  // of each is month N of plan 2, and month 1 of plan 1 (its task and its record).
  const sql = `${SCHEMA}
BEGIN;
INSERT INTO plans (id, sample_name, sample_type, exam_type, exam_condition, valid_months, batch_no, standard_code, start_date, storage_device, storage_location, quantity) VALUES
  (1, '待报告样品', '物料', '长期', '', 24, 'WR', 'STD', '2019-01-01', '箱', 'A', 9000),
  (2, '长列表样品', '物料', '长期', '', 24, 'LL', 'STD', '2020-01-01', '箱', 'B', 9000);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${N})
INSERT INTO tasks (id, plan_id, month_num, sample_name, batch_no, exam_type, standard_code, start_date, check_date, status)
SELECT i, 1, i, '待报告样品', 'WR-' || i, '长期', 'STD', '2019-01-01', date('2019-01-01', '+' || i || ' days'), 'sampled' FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${N})
INSERT INTO tasks (plan_id, month_num, sample_name, batch_no, exam_type, standard_code, start_date, check_date)
SELECT 2, i, '长列表样品', 'LL-' || i, '长期', 'STD', '2020-01-01', date('2020-01-01', '+' || i || ' days') FROM n;
INSERT INTO sampling_records (task_id, plan_id, sample_name, batch_no, month_num, quantity, remark, created_at)
SELECT id, 1, sample_name, batch_no, month_num, 1, 'R-' || id, '2024-01-01 08:00:00' FROM tasks WHERE plan_id = 1 ORDER BY id;
COMMIT;`

  before(async () => {
    app = await startApp({ setupDb: storeOf(sql) })
    page = app.page
    await page.waitForSelector('.planlist')
  })

  after(async () => {
    await app?.stop()
  })

  // Scrolls a table with the mouse wheel, as a user would, until its row holding `text`
  // is in the document; the table itself is brought into view first.
  async function wheelTo(selector, text) {
    await page.$eval(selector, (el) => el.scrollIntoView({ block: 'center' }))
    await waitIdle(page)
    const box = await (await page.$(`${selector} .el-table-v2__body`)).boundingBox()
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2)
    const holds = () =>
      page.$$eval(
        `${selector} .el-table-v2__row`,
        (rows, t) => rows.some((r) => [...r.querySelectorAll('.el-table-v2__row-cell')].some((c) => c.textContent.trim() === t)),
        text,
      )
    for (let i = 0; i < 400 && !(await holds()); i++) {
      await page.mouse.wheel({ deltaY: 2000 })
      await waitIdle(page)
    }
    assert.ok(await holds(), `${selector} reached the row holding ${text}`)
  }

  // The page's own scroll area moved to its end shows the element (a long table above it
  // is no longer than a screen).
  async function reachedBelow(selector) {
    await page.$eval('.app-main', (m) => m.scrollTo(0, m.scrollHeight))
    await waitIdle(page)
    const { top, bottom } = await page.$eval(selector, (el) => el.getBoundingClientRect().toJSON())
    const height = await page.evaluate(() => window.innerHeight)
    assert.ok(top >= 0 && top < height, `${selector} in view at ${top}..${bottom} of ${height}`)
  }

  it('samples the last pending task and edits the last record below it', async () => {
    await openView(page, '取样', '.samplelist .records-table')
    await page.waitForSelector('.samplelist .pending-table .el-table-v2__row')
    await app.screenshot('sampling-view-long-list')

    await wheelTo('.samplelist .pending-table', `LL-${N}`)
    const last = (await rowsIn(page, '.samplelist', 'pending-table')).find((r) => r[1] === `LL-${N}`)
    assert.deepEqual(last.slice(0, 5), ['长列表样品', `LL-${N}`, '长期', String(N), (await app.query(`SELECT check_date FROM tasks WHERE batch_no = 'LL-${N}'`))[0].check_date])
    await (await buttonIn(page, '.samplelist', 'pending-table', `LL-${N}`, '取样')).click()
    await waitDialog(page, 'sampling-dialog')
    assert.deepEqual(await dialogValues(page, 'sampling-dialog'), ['长列表样品', `LL-${N}`, `${N}月`, '1', ''])
    await setRemark(page, 'sampling-dialog', '最后一行')
    await expectToast(page, () => clickVisible(page, '.sampling-dialog .el-dialog__footer', '确定'), 'success', '取样记录已添加')
    assert.deepEqual(
      await app.query(`SELECT t.status, r.quantity, r.remark FROM tasks t JOIN sampling_records r ON r.task_id = t.id WHERE t.batch_no = 'LL-${N}'`),
      [{ status: 'sampled', quantity: 1, remark: '最后一行' }],
    )

    await reachedBelow('.samplelist .records-table')
    await wheelTo('.samplelist .records-table', 'R-1')
    await (await buttonIn(page, '.samplelist', 'records-table', 'R-1', '编辑')).click()
    await waitDialog(page, 'edit-dialog')
    assert.deepEqual(await dialogValues(page, 'edit-dialog'), ['待报告样品', 'WR-1', '1月', '1', 'R-1'])
    await clickVisible(page, '.edit-dialog .el-dialog__footer', '取消')
    await waitDialog(page, 'edit-dialog', false)
  })

  it('reports the last waiting task and searches the records below it', async () => {
    await openView(page, '报告', '.reportlist')
    await page.waitForSelector('.reportlist .waiting-table .el-table-v2__row')
    await wheelTo('.reportlist .waiting-table', 'WR-1')
    await (await buttonIn(page, '.reportlist', 'waiting-table', 'WR-1', '报告')).click()
    await waitDialog(page, 'report-dialog')
    const dateInput = await page.$('.report-dialog .el-date-editor input')
    await typeInto(dateInput, '2024-05-06')
    await dateInput.press('Enter')
    await waitIdle(page)
    await expectToast(page, () => clickVisible(page, '.report-dialog .el-dialog__footer', '确定'), 'success', '报告已提交')
    assert.deepEqual(
      await app.query('SELECT t.status, r.report_date, r.result FROM tasks t JOIN report_records r ON r.task_id = t.id'),
      [{ status: 'reported', report_date: '2024-05-06', result: '合格' }],
    )

    await reachedBelow('.reportlist .report-search')
    await typeInto(await page.$('.reportlist .report-search input'), '待报告')
    await waitRowsIn(page, '.reportlist', 'records-table', [['待报告样品', 'WR-1', '1', '2024-05-06', '合格']], 5)
  })
})
