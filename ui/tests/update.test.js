import { h } from 'vue'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mountWithApp, settle } from './app-setup.js'
import App from '../src/App.vue'
import { openUrl } from '../src/bridge.js'
import { CURRENT_VERSION, INSTALLER_URL, MANIFEST_URL, isNewer } from '../src/components/update.js'

vi.mock('../src/views/PlanList.vue', () => ({ default: { name: 'PlanList', render: () => h('div') } }))
vi.mock('../src/bridge.js', () => ({
  invoke: vi.fn(async () => 'false'),
  listen: vi.fn(async () => () => {}),
  openUrl: vi.fn(() => Promise.resolve()),
}))

describe('version comparison', () => {
  it.each([
    ['1.0.1', '1.0.0', true],
    ['1.1', '1.0.0', true],
    ['1.0.0.1', '1.0.0', true],
    ['2', '1.0.0', true],
    ['1.10.0', '1.9.0', true],
    ['1.0.10', '1.0.9', true],
    [' 1 . 0 . 2 ', '1.0.0', true],
    ['1.0.01', '1.0.0', true],
    ['99999999999999999999.0', '99999999999999999998.9', true],
    ['1.0', '1.0.0', false],
    ['1.0.0', '1.0.0', false],
    ['0.9.9', '1.0.0', false],
    ['1.9.0', '1.10.0', false],
    ['001.000.000', '1.0.0', false],
    ['v1.0.1', '1.0.0', false], // "v1" counts as 0
    ['1.0-beta.5', '1.0.0', true], // "0-beta" counts as 0; the third part 5 decides
    ['1..1', '1.0.0', true], // an empty part reads 0
    ['', '0', false],
  ])('%j newer than %j: %s', (a, b, expected) => {
    expect(isNewer(a, b)).toBe(expected)
  })
})

// A stand-in for the update server: the manifest answer (or a failure) per test.
function serve(respond) {
  const fetchMock = vi.fn(async (url) => {
    const r = await respond(url)
    return new Response(r.body, { status: r.status ?? 200, headers: { 'content-type': 'application/json' } })
  })
  vi.stubGlobal('fetch', fetchMock)
  return fetchMock
}
const json = (obj, status = 200) => () => ({ body: JSON.stringify(obj), status })

const dialog = () => document.querySelector('.update-dialog')
const dialogOpen = () => !!dialog() && dialog().closest('.el-overlay').style.display !== 'none'
const alertTitle = () => dialog().querySelector('.el-alert__title')?.textContent
const alertType = () => [...dialog().querySelector('.el-alert').classList].find((c) => /^el-alert--/.test(c))
const paragraphs = () => [...dialog().querySelectorAll('.el-alert__description > p')].map((p) => p.textContent)
const footerButtons = () => [...dialog().querySelectorAll('.el-dialog__footer button')].map((b) => b.textContent.trim())
const footerButton = (text) =>
  [...dialog().querySelectorAll('.el-dialog__footer button')].find((b) => b.textContent.trim() === text)

let consoleError
beforeEach(() => {
  openUrl.mockReset().mockResolvedValue(undefined)
  consoleError = vi.spyOn(console, 'error').mockImplementation(() => {})
})
afterEach(() => {
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
  document.body.innerHTML = ''
})

async function runCheck() {
  const { wrapper } = await mountWithApp(App, { path: '/plans' })
  const button = wrapper.findAll('.header-right > button').at(6)
  await button.trigger('click')
  await settle()
  return { wrapper, button }
}

describe('update check', () => {
  it('reads the manifest from the update server with a plain GET', async () => {
    const fetchMock = serve(json({ version: '1.0.0' }))
    await runCheck()
    expect(fetchMock).toHaveBeenCalledTimes(1)
    expect(fetchMock.mock.calls[0]).toEqual([MANIFEST_URL])
    expect(MANIFEST_URL).toMatch(/^https:\/\/[^/]+\.example\.com\/uploads\/qlx-version\.json$/)
    expect(INSTALLER_URL).toMatch(/^https:\/\/[^/]+\.example\.com\/uploads\/QLX_1\.0\.0_x64-setup\.exe$/)
  })

  it.each([
    ['a newer version', json({ version: '1.0.1', description: '修复了若干问题' }), ['当前版本：v1.0.0', '最新版本：v1.0.1', '修复了若干问题']],
    ['no description', json({ version: '1.1' }), ['当前版本：v1.0.0', '最新版本：v1.1', '']],
    ['a null description', json({ version: '2', description: null }), ['当前版本：v1.0.0', '最新版本：v2', '']],
    ['an error status', json({ version: '1.0.1', description: 'x' }, 503), ['当前版本：v1.0.0', '最新版本：v1.0.1', 'x']],
    ['mark-up in the description', json({ version: '1.0.1', description: '<b>新</b>' }), ['当前版本：v1.0.0', '最新版本：v1.0.1', '<b>新</b>']],
  ])('%s shows "发现新版本" with "下载更新"', async (_, respond, lines) => {
    serve(respond)
    await runCheck()
    expect(dialogOpen()).toBe(true)
    expect(alertTitle()).toBe('发现新版本')
    expect(alertType()).toBe('el-alert--success')
    expect(paragraphs()).toEqual(lines)
    expect(footerButtons()).toEqual(['下载更新', '关闭'])
    expect(consoleError).not.toHaveBeenCalled()
  })

  it.each([['1.0.0'], ['1.0'], ['0.9.9'], ['v1.0.1']])('version %j shows "已是最新版本"', async (version) => {
    serve(json({ version, description: 'ignored' }))
    await runCheck()
    expect(alertTitle()).toBe('已是最新版本')
    expect(alertType()).toBe('el-alert--info')
    expect(paragraphs()).toEqual([`当前版本 v${CURRENT_VERSION} 已是最新。`])
    expect(footerButtons()).toEqual(['关闭'])
  })

  it.each([
    ['a version that is a number', json({ version: 2 })],
    ['no version', json({ description: 'x' })],
    ['a body that is not JSON', () => ({ body: '<html>502 Bad Gateway</html>', status: 502 })],
    ['a JSON array', json([1, 2])],
    ['JSON null', () => ({ body: 'null' })],
    ['no answer', () => Promise.reject(new TypeError('Failed to fetch'))],
  ])('%s shows the failure, not "已是最新版本"', async (_, respond) => {
    serve(respond)
    await runCheck()
    expect(alertTitle()).toBe('检查更新失败')
    expect(alertType()).toBe('el-alert--error')
    expect(paragraphs()).toHaveLength(1)
    expect(paragraphs()[0]).not.toBe('')
    expect(footerButtons()).toEqual(['关闭'])
    expect(consoleError).toHaveBeenCalledWith('Check update failed:', expect.anything())
  })

  it('names the reason of an unreachable server', async () => {
    serve(() => Promise.reject(new TypeError('Failed to fetch')))
    await runCheck()
    expect(paragraphs()).toEqual(['Failed to fetch'])
  })

  it('shows the waiting panel and blocks the button while the request is unanswered', async () => {
    let answer
    serve(() => new Promise((resolve) => (answer = resolve)))
    const { wrapper, button } = await runCheck()
    expect(dialog().textContent).toContain('正在检查更新...')
    expect(dialog().querySelector('.el-icon.is-loading')).not.toBeNull()
    expect(button.classes()).toContain('is-loading')
    expect(button.attributes('disabled')).toBeDefined()
    // Closing the dialog does not stop the check or free the button.
    footerButton('关闭').click()
    await settle()
    expect(dialogOpen()).toBe(false)
    expect(button.classes()).toContain('is-loading')
    await button.trigger('click')
    expect(fetch).toHaveBeenCalledTimes(1)
    answer({ body: JSON.stringify({ version: '1.0.1' }) })
    await settle()
    expect(dialogOpen()).toBe(false)
    expect(button.classes()).not.toContain('is-loading')
    // The next click starts over on the waiting panel.
    serve(() => new Promise(() => {}))
    await wrapper.findAll('.header-right > button').at(6).trigger('click')
    await settle()
    expect(dialogOpen()).toBe(true)
    expect(dialog().textContent).toContain('正在检查更新...')
  })

  it('"下载更新" opens the fixed installer address, whatever version the manifest names', async () => {
    serve(json({ version: '3.2.1' }))
    await runCheck()
    footerButton('下载更新').click()
    footerButton('下载更新').click()
    await settle()
    expect(openUrl.mock.calls).toEqual([[INSTALLER_URL], [INSTALLER_URL]])
    expect(INSTALLER_URL).toContain('QLX_1.0.0_x64-setup.exe')
    expect(dialogOpen()).toBe(true)
  })

  it('a failure to open the address goes to the console only', async () => {
    openUrl.mockRejectedValue('no handler for https')
    serve(json({ version: '1.0.1' }))
    await runCheck()
    footerButton('下载更新').click()
    await settle()
    expect(consoleError).toHaveBeenCalledWith('Open download URL failed:', 'no handler for https')
    expect(dialogOpen()).toBe(true)
  })
})
