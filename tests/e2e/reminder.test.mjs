// The due-task reminder through the real program: the page's own check after start, the
// native reminder's "show-reminder" event, the dialog's rows and overdue days, and "查看".
import { describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { currentPath, sleep, withApp } from './harness.mjs'
import { localDate, planSql, seeded, taskSql } from './reminder-seed.mjs'

// Fourteen hours ahead of UTC: for most of the day the local date is UTC's date + 1, so a
// count from UTC midnight would show a task due today as -1.
const TZ = 'Pacific/Kiritimati'

function dialogOpen(page) {
  return page.evaluate(() => {
    const d = document.querySelector('.reminder-dialog')
    return !!d && getComputedStyle(d.closest('.el-overlay')).display !== 'none'
  })
}

async function waitDialog(page, timeout = 30000) {
  await page.waitForFunction(
    () => {
      const d = document.querySelector('.reminder-dialog')
      return !!d && getComputedStyle(d.closest('.el-overlay')).display !== 'none' &&
        d.querySelectorAll('.el-table-v2__body .el-table-v2__row').length > 0
    },
    { timeout },
  )
}

function dialogRows(page) {
  return page.$$eval('.reminder-dialog .el-table-v2__body .el-table-v2__row', (rows) =>
    rows.map((tr) => [...tr.querySelectorAll('.el-table-v2__row-cell')].map((td) => td.textContent.trim())),
  )
}

async function clickButton(page, scope, label) {
  const ok = await page.evaluate(
    (sel, lbl) => {
      const b = [...document.querySelectorAll(`${sel} button`)].find((x) => x.textContent.trim() === lbl)
      if (!b) return false
      b.click()
      return true
    },
    scope,
    label,
  )
  assert.ok(ok, `button ${label} in ${scope}`)
}

// Three due tasks, and four that are not due: tomorrow, sampled, closed plan, disabled plan.
function store(autoRemind) {
  const today = localDate(TZ)
  const sql = [
    planSql('甲片'),
    planSql('乙胶囊'),
    planSql('丙关闭', 'closed'),
    planSql('丁废止', 'disabled'),
    taskSql('甲片', 3, localDate(TZ, -3)),
    taskSql('乙胶囊', 1, today),
    taskSql('甲片', 1, localDate(TZ, -40)),
    taskSql('乙胶囊', 3, localDate(TZ, 1)),
    taskSql('甲片', 6, localDate(TZ, -5), 'sampled'),
    taskSql('丙关闭', 1, localDate(TZ, -2)),
    taskSql('丁废止', 1, localDate(TZ, -2)),
    autoRemind === null
      ? "DELETE FROM settings WHERE key = 'auto_remind';"
      : `UPDATE settings SET value = '${autoRemind}' WHERE key = 'auto_remind';`,
  ].join('\n')
  return seeded(sql)
}

const expectedRows = () =>
  [
    ['甲片', 'B-甲片', '1', localDate(TZ, -40), '40', '查看'],
    ['甲片', 'B-甲片', '3', localDate(TZ, -3), '3', '查看'],
    ['乙胶囊', 'B-乙胶囊', '1', localDate(TZ), '0', '查看'],
  ]

describe('reminder dialog in the program', () => {
  it('opens after start with the due tasks and their overdue days in local dates', async () => {
    await withApp(
      { setupDb: store('true'), env: { TZ, NORVIKA_REMINDER_FIRST_DELAY_MS: '600000' } },
      async (app) => {
        const { page } = app
        await waitDialog(page)
        const rows = await dialogRows(page)
        // The page's own check asks the store, which answers in no particular order.
        const byDate = [...rows].sort((a, b) => a[3].localeCompare(b[3]))
        assert.deepEqual(byDate, expectedRows())
        await sleep(500) // let the dialog finish fading in
        await app.screenshot('reminder-dialog')

        // Esc does not close it; "知道了" does.
        await page.keyboard.press('Escape')
        await sleep(300)
        assert.equal(await dialogOpen(page), true)
        await clickButton(page, '.reminder-dialog', '知道了')
        await page.waitForFunction(
          () => getComputedStyle(document.querySelector('.reminder-dialog').closest('.el-overlay')).display === 'none',
        )
      },
    )
  })

  it('reopens on the native reminder\'s event, ordered by check date, and "查看" shows the plan view', async () => {
    await withApp(
      { setupDb: store('true'), env: { TZ, NORVIKA_REMINDER_FIRST_DELAY_MS: '12000' } },
      async (app) => {
        const { page } = app
        // First the page's own check; the user closes the dialog and goes to the sampling view.
        await waitDialog(page)
        await clickButton(page, '.reminder-dialog', '知道了')
        await page.waitForFunction(
          () => getComputedStyle(document.querySelector('.reminder-dialog').closest('.el-overlay')).display === 'none',
        )
        const sampling = await page.$$('.header-right button')
        await sampling[1].click()
        await page.waitForFunction(() => location.pathname === '/sampling')
        // Then the native reminder's event opens it again, with its list ordered by check date.
        await waitDialog(page)
        assert.deepEqual(await dialogRows(page), expectedRows())
        const links = await page.$$('.reminder-dialog .el-table-v2__body button')
        await links[0].click()
        await page.waitForFunction(() => location.pathname === '/plans')
        await page.waitForFunction(
          () => getComputedStyle(document.querySelector('.reminder-dialog').closest('.el-overlay')).display === 'none',
        )
        assert.equal(await currentPath(page), '/plans')
      },
    )
  })

  it('stays closed when reminders are off, from the page and from the native side', async () => {
    await withApp(
      { setupDb: store('false'), env: { TZ, NORVIKA_REMINDER_FIRST_DELAY_MS: '1500' } },
      async (app) => {
        const { page } = app
        await page.waitForSelector('.header-right button')
        // Past the page's check (1 s after mount) and the native one (1.5 s after start).
        await sleep(5000)
        assert.equal(await dialogOpen(page), false)
      },
    )
  })
})
