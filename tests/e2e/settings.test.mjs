// The settings view through the real program: the switches show and write the stored
// settings; the start-with-Windows switch fails without APPDATA and rolls back.
import { describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { withApp } from './harness.mjs'
import { seeded } from './reminder-seed.mjs'

const switchOn = (page, cls) =>
  page.$eval(`.${cls}`, (el) => el.classList.contains('is-checked'))

async function flip(page, cls) {
  await page.click(`.${cls}`)
}

async function waitToast(page, text) {
  await page.waitForFunction(
    (t) => [...document.querySelectorAll('.el-message')].some((m) => m.textContent.trim() === t),
    { timeout: 10000 },
    text,
  )
}

const setting = async (app, key) => (await app.query(`SELECT value FROM settings WHERE key = '${key}'`))[0]?.value

describe('settings view in the program', () => {
  it('shows and writes the two settings', async () => {
    // The program inherits this process's environment, which has no APPDATA.
    const env = { NORVIKA_REMINDER_FIRST_DELAY_MS: '600000' }
    await withApp(
      { setupDb: seeded("UPDATE settings SET value = 'false' WHERE key = 'auto_remind';"), env },
      async (app) => {
        const { page } = app
        assert.equal(process.env.APPDATA, undefined, 'the test runs without APPDATA')
        await page.waitForSelector('.header-right button')
        await page.evaluate(() =>
          [...document.querySelectorAll('.header-right button')].find((b) => b.textContent.trim() === '设置').click(),
        )
        await page.waitForSelector('.switch-auto-remind')
        await page.waitForFunction(() => document.querySelector('.switch-auto-start').classList.contains('is-checked'))
        assert.equal(await switchOn(page, 'switch-auto-remind'), false)
        await app.screenshot('settings')

        await flip(page, 'switch-auto-remind')
        await waitToast(page, '自动提醒已开启')
        assert.equal(await setting(app, 'auto_remind'), 'true')
        assert.equal(await switchOn(page, 'switch-auto-remind'), true)

        // Without APPDATA the shortcut cannot be removed: the switch rolls back and the
        // stored setting stays as it was.
        await flip(page, 'switch-auto-start')
        await waitToast(page, '设置失败: environment variable not found')
        await page.waitForFunction(() => document.querySelector('.switch-auto-start').classList.contains('is-checked'))
        assert.equal(await setting(app, 'auto_start'), 'true')

        await flip(page, 'switch-auto-remind')
        await waitToast(page, '自动提醒已关闭')
        assert.equal(await setting(app, 'auto_remind'), 'false')

        // Coming back shows the stored values again.
        await page.evaluate(() =>
          [...document.querySelectorAll('.header-right button')].find((b) => b.textContent.trim() === '计划').click(),
        )
        await page.waitForFunction(() => location.pathname === '/plans')
        await page.evaluate(() =>
          [...document.querySelectorAll('.header-right button')].find((b) => b.textContent.trim() === '设置').click(),
        )
        await page.waitForFunction(() => document.querySelector('.switch-auto-start')?.classList.contains('is-checked'))
        assert.equal(await switchOn(page, 'switch-auto-remind'), false)
      },
    )
  })
})
