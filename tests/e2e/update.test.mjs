// The update check through the real program. The page's request to the update server is
// answered by this test (request interception over the DevTools connection); "下载更新"
// goes to the system's default handler, which the harness replaces with a recorder.
import { describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { sleep, withApp } from './harness.mjs'
import { seeded } from './reminder-seed.mjs'

const HOST = 'https://updates.velmora.example.com'
const MANIFEST = `${HOST}/uploads/qlx-version.json`
const INSTALLER = `${HOST}/uploads/QLX_1.0.0_x64-setup.exe`

async function outcome(page) {
  await page.waitForFunction(
    () => {
      const d = document.querySelector('.update-dialog')
      return d && d.querySelector('.el-alert') && !document.querySelector('.header-right button.is-loading')
    },
    { timeout: 20000 },
  )
  return page.$eval('.update-dialog', (d) => ({
    title: d.querySelector('.el-alert__title').textContent.trim(),
    lines: [...d.querySelectorAll('.el-alert__description > p')].map((p) => p.textContent),
    buttons: [...d.querySelectorAll('.el-dialog__footer button')].map((b) => b.textContent.trim()),
  }))
}

async function clickHeader(page, label) {
  await page.evaluate(
    (l) => [...document.querySelectorAll('.header-right button')].find((b) => b.textContent.trim() === l).click(),
    label,
  )
}

async function clickDialog(page, label) {
  await page.evaluate(
    (l) => [...document.querySelectorAll('.update-dialog .el-dialog__footer button')].find((b) => b.textContent.trim() === l).click(),
    label,
  )
}

describe('update check in the program', () => {
  it('shows newer, same, older and unreachable manifests, and opens the installer address', async () => {
    await withApp({ setupDb: seeded("UPDATE settings SET value = 'false' WHERE key = 'auto_remind';") }, async (app) => {
      const { page } = app
      await page.waitForSelector('.header-right button')

      // Without interception the placeholder server cannot be reached at all.
      await clickHeader(page, '检查更新')
      let seen = await outcome(page)
      assert.equal(seen.title, '检查更新失败')
      assert.equal(seen.lines.length, 1)
      assert.deepEqual(seen.buttons, ['关闭'])
      await clickDialog(page, '关闭')

      let answer = null
      const requested = []
      await page.setRequestInterception(true)
      page.on('request', (req) => {
        if (!req.url().startsWith(HOST)) return req.continue()
        requested.push([req.method(), req.url()])
        if (answer === 'abort') return req.abort('connectionrefused')
        return req.respond({
          status: answer.status ?? 200,
          headers: { 'Access-Control-Allow-Origin': '*' },
          contentType: 'application/json',
          body: answer.body,
        })
      })

      const cases = [
        {
          answer: { body: JSON.stringify({ version: '1.0.1', description: '修复提醒时间' }) },
          title: '发现新版本',
          lines: ['当前版本：v1.0.0', '最新版本：v1.0.1', '修复提醒时间'],
          buttons: ['下载更新', '关闭'],
        },
        {
          answer: { status: 500, body: JSON.stringify({ version: '1.2' }) },
          title: '发现新版本',
          lines: ['当前版本：v1.0.0', '最新版本：v1.2', ''],
          buttons: ['下载更新', '关闭'],
        },
        {
          answer: { body: JSON.stringify({ version: '1.0.0', description: 'x' }) },
          title: '已是最新版本',
          lines: ['当前版本 v1.0.0 已是最新。'],
          buttons: ['关闭'],
        },
        {
          answer: { body: JSON.stringify({ version: '0.9.9' }) },
          title: '已是最新版本',
          lines: ['当前版本 v1.0.0 已是最新。'],
          buttons: ['关闭'],
        },
        { answer: 'abort', title: '检查更新失败', buttons: ['关闭'] },
        { answer: { status: 502, body: '<html>Bad Gateway</html>' }, title: '检查更新失败', buttons: ['关闭'] },
      ]
      for (const c of cases) {
        answer = c.answer
        await clickHeader(page, '检查更新')
        seen = await outcome(page)
        assert.equal(seen.title, c.title, JSON.stringify(c.answer))
        if (c.lines) assert.deepEqual(seen.lines, c.lines)
        assert.deepEqual(seen.buttons, c.buttons)
        if (c === cases[0]) {
          await sleep(500) // let the dialog finish fading in
          await app.screenshot('update-newer')
          await clickDialog(page, '下载更新')
          const end = Date.now() + 10000
          while (!app.opened().includes(INSTALLER) && Date.now() < end) await sleep(100)
          assert.deepEqual(app.opened(), [INSTALLER])
        }
        await clickDialog(page, '关闭')
      }
      assert.ok(requested.every(([method, url]) => method === 'GET' && url === MANIFEST))
      assert.equal(requested.length, cases.length)
      await page.setRequestInterception(false)
    })
  })
})
