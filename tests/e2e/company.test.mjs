// The help and maker pages through the real program; the maker's web link opens with the
// system's default handler while the page stays.
import { describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { currentPath, sleep, withApp } from './harness.mjs'
import { seeded } from './reminder-seed.mjs'

async function go(page, label, path) {
  await page.evaluate(
    (l) => [...document.querySelectorAll('.header-right button')].find((b) => b.textContent.trim() === l).click(),
    label,
  )
  await page.waitForFunction((p) => location.pathname === p, {}, path)
}

describe('help and maker pages in the program', () => {
  it('shows the guide, and opens the maker\'s site outside the program', async () => {
    await withApp({ setupDb: seeded("UPDATE settings SET value = 'false' WHERE key = 'auto_remind';") }, async (app) => {
      const { page } = app
      await page.waitForSelector('.header-right button')

      await go(page, '说明', '/help')
      const headings = await page.$$eval('.app-main h4', (hs) => hs.map((h) => h.textContent.trim()))
      assert.deepEqual(headings, ['1. 计划管理', '2. 取样管理', '3. 报告管理', '4. 系统托盘', '5. 自动提醒', '6. 设置', '7. 检查更新'])
      await app.screenshot('help')

      await go(page, 'Velmora', '/company')
      assert.equal(await page.$$eval('.service-item', (s) => s.length), 4)
      await app.screenshot('company')
      const href = await page.$eval('.contact-info a[target="_blank"]', (a) => a.href)
      assert.match(href, /^https:\/\/[^/]*example\.com\/?$/)
      await page.click('.contact-info a[target="_blank"]')
      const end = Date.now() + 10000
      while (app.opened().length === 0 && Date.now() < end) await sleep(100)
      assert.deepEqual(app.opened().map((u) => u.replace(/\/$/, '')), [href.replace(/\/$/, '')])
      await sleep(500)
      assert.equal(await currentPath(page), '/company')
      assert.equal(app.browser.targets().filter((t) => t.type() === 'page').length, 1)
    })
  })
})
