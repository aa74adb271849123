// What the view suites through the real program share: the store's schema for building
// a qlx.db before start (reminders off, so no dialog covers the views), and the page
// helpers that read tables, press buttons, answer boxes and catch toasts.
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { after, before } from 'node:test'
import { startApp } from './harness.mjs'

export const SCHEMA = `
CREATE TABLE IF NOT EXISTS plans (id INTEGER PRIMARY KEY AUTOINCREMENT, sample_name TEXT NOT NULL, sample_type TEXT NOT NULL, exam_type TEXT NOT NULL, exam_condition TEXT NOT NULL DEFAULT '', valid_months INTEGER NOT NULL, batch_no TEXT NOT NULL, standard_code TEXT NOT NULL, start_date TEXT NOT NULL, storage_device TEXT NOT NULL, storage_location TEXT NOT NULL, quantity INTEGER NOT NULL, status TEXT NOT NULL DEFAULT 'active', created_at TEXT NOT NULL DEFAULT (datetime('now','localtime')));
CREATE TABLE IF NOT EXISTS tasks (id INTEGER PRIMARY KEY AUTOINCREMENT, plan_id INTEGER NOT NULL, month_num INTEGER NOT NULL, sample_name TEXT NOT NULL, batch_no TEXT NOT NULL, exam_type TEXT NOT NULL, standard_code TEXT NOT NULL, start_date TEXT NOT NULL, check_date TEXT NOT NULL, status TEXT NOT NULL DEFAULT 'pending', FOREIGN KEY (plan_id) REFERENCES plans(id));
CREATE TABLE IF NOT EXISTS sampling_records (id INTEGER PRIMARY KEY AUTOINCREMENT, task_id INTEGER NOT NULL, plan_id INTEGER NOT NULL, sample_name TEXT NOT NULL, batch_no TEXT NOT NULL, month_num INTEGER NOT NULL, quantity INTEGER NOT NULL, remark TEXT DEFAULT '', created_at TEXT NOT NULL DEFAULT (datetime('now','localtime')), FOREIGN KEY (task_id) REFERENCES tasks(id), FOREIGN KEY (plan_id) REFERENCES plans(id));
CREATE TABLE IF NOT EXISTS report_records (id INTEGER PRIMARY KEY AUTOINCREMENT, task_id INTEGER NOT NULL, plan_id INTEGER NOT NULL, report_date TEXT NOT NULL, result TEXT NOT NULL, created_at TEXT NOT NULL DEFAULT (datetime('now','localtime')), FOREIGN KEY (task_id) REFERENCES tasks(id), FOREIGN KEY (plan_id) REFERENCES plans(id));
CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);
INSERT OR IGNORE INTO settings (key, value) VALUES ('auto_start', 'true');
INSERT OR IGNORE INTO settings (key, value) VALUES ('auto_remind', 'false');
`

// A `setupDb` for startApp: the store built from `sql` by the sqlite3 shell.
export const storeOf = (sql) => (dbPath) => execFileSync('sqlite3', [dbPath], { input: sql })

// The real program on the store built from `sql`, started before the tests of the block that
// calls this and stopped after them. The answer holds its `app` and `page` once the plan
// view is drawn.
export function programOn(sql) {
  const ctx = {}
  before(async () => {
    ctx.app = await startApp({ setupDb: storeOf(sql) })
    ctx.page = ctx.app.page
    await ctx.page.waitForSelector('.planlist .plan-table')
    await waitIdle(ctx.page)
  })
  after(async () => {
    await ctx.app?.stop()
  })
  return ctx
}

export const q = (s) => `'${String(s).replace(/'/g, "''")}'`

// Waits for a frame and for every enter or leave transition to end: a date picker's panel
// fades out over the fields below it after Enter, and a click in that time lands on the panel.
export async function waitIdle(page) {
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 50))))
  await page.waitForFunction(
    () => !document.querySelector('[class*="-enter-active"], [class*="-leave-active"]'),
    { timeout: 10000 },
  )
}

// A table's body rows and their cells, in an el-table or in a virtual table (where only
// the rows in view are in the document).
export const ROWS = (root, table) =>
  `${root} .${table} .el-table__body tbody tr, ${root} .${table} .el-table-v2__body .el-table-v2__row`
export const CELLS = 'td, .el-table-v2__row-cell'

export async function tableRows(page, root, table) {
  return page.$$eval(
    ROWS(root, table),
    (rows, cells) => rows.map((tr) => [...tr.querySelectorAll(cells)].map((td) => td.textContent.trim())),
    CELLS,
  )
}

// Waits until the table's rows, cut to their first `width` cells, are `want`.
export async function waitRows(page, root, table, want, width) {
  try {
    await page.waitForFunction(
      (rowsSel, cells, w, n) => {
        const rows = [...document.querySelectorAll(rowsSel)].map((tr) =>
          [...tr.querySelectorAll(cells)].slice(0, n).map((td) => td.textContent.trim()),
        )
        return JSON.stringify(rows) === JSON.stringify(w)
      },
      { timeout: 10000 },
      ROWS(root, table),
      CELLS,
      want,
      width,
    )
  } catch {
    const rows = (await tableRows(page, root, table)).map((r) => r.slice(0, width))
    assert.deepEqual(rows, want, `rows of ${table}`)
  }
}

export async function buttonInRow(page, root, table, cellText, label) {
  const handle = await page.evaluateHandle(
    (rowsSel, cells, text, lbl) => {
      const row = [...document.querySelectorAll(rowsSel)].find((tr) =>
        [...tr.querySelectorAll(cells)].some((td) => td.textContent.trim() === text),
      )
      return row ? ([...row.querySelectorAll('button')].find((b) => b.textContent.trim() === lbl) ?? null) : null
    },
    ROWS(root, table),
    CELLS,
    cellText,
    label,
  )
  const el = handle.asElement()
  assert.ok(el, `button ${label} in the ${table} row holding ${cellText}`)
  return el
}

export async function clickVisible(page, scope, label) {
  const handle = await page.evaluateHandle(
    (sc, lbl) =>
      [...document.querySelectorAll(`${sc} button`)].find((b) => b.offsetParent !== null && b.textContent.trim() === lbl) ??
      null,
    scope,
    label,
  )
  const el = handle.asElement()
  assert.ok(el, `visible button ${label} in ${scope}`)
  await el.click()
}

export async function waitDialog(page, cls, open = true) {
  await page.waitForFunction(
    (c, want) => {
      const d = document.querySelector(`.${c}`)
      return (!!d && d.offsetParent !== null) === want
    },
    { timeout: 10000 },
    cls,
    open,
  )
  await waitIdle(page)
}

export async function dialogValues(page, cls) {
  return page.$$eval(`.${cls} .el-form-item input, .${cls} textarea`, (els) => els.map((e) => e.value))
}

export async function markToasts(page) {
  await page.evaluate(() => {
    for (const m of document.querySelectorAll('.el-message')) m.dataset.seen = '1'
  })
}

export async function nextToast(page) {
  const handle = await page.waitForFunction(
    () => {
      const m = [...document.querySelectorAll('.el-message')].find((el) => !el.dataset.seen)
      if (!m) return null
      m.dataset.seen = '1'
      const kind = ['success', 'warning', 'error', 'info'].find((k) => m.classList.contains(`el-message--${k}`))
      return { kind, text: m.querySelector('.el-message__content').textContent }
    },
    { timeout: 10000 },
  )
  return handle.jsonValue()
}

export async function expectToast(page, action, kind, text) {
  await markToasts(page)
  await action()
  assert.deepEqual(await nextToast(page), { kind, text })
}

export async function noNewToast(page) {
  await new Promise((r) => setTimeout(r, 400))
  const fresh = await page.$$eval('.el-message', (ms) => ms.filter((m) => !m.dataset.seen).map((m) => m.textContent))
  assert.deepEqual(fresh, [])
}

export async function typeInto(input, text) {
  await input.click({ clickCount: 3 })
  await input.press('Backspace')
  if (text !== '') await input.type(text)
}

export async function setQuantity(page, cls, value) {
  const input = await page.$(`.${cls} .el-input-number input`)
  await typeInto(input, value)
  await input.press('Tab')
  await waitIdle(page)
}

export async function setRemark(page, cls, value) {
  await typeInto(await page.$(`.${cls} textarea`), value)
}

// A toast may lie over the header's buttons: wait until the toasts are gone.
export async function openView(page, label, root) {
  await page.waitForFunction(() => !document.querySelector('.el-message'), { timeout: 10000 })
  await clickVisible(page, '.header-right', label)
  await page.waitForSelector(root)
  await waitIdle(page)
}

// The box's message and title, then a press on one of its buttons (or a key).
export async function answerBox(page, answer) {
  await page.waitForSelector('.el-message-box', { visible: true })
  const box = await page.$eval('.el-message-box', (b) => ({
    title: b.querySelector('.el-message-box__title').textContent.trim(),
    message: b.querySelector('.el-message-box__message').textContent.trim(),
  }))
  await waitIdle(page)
  if (answer === 'Escape') await page.keyboard.press('Escape')
  else await clickVisible(page, '.el-message-box', answer)
  await page.waitForSelector('.el-message-box', { hidden: true })
  return box
}
