import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { ElMessage } from 'element-plus'
import { mountWithApp, settle } from './app-setup.js'
import Settings from '../src/views/Settings.vue'
import { invoke } from '../src/bridge.js'

vi.mock('../src/bridge.js', () => ({
  invoke: vi.fn(),
  listen: vi.fn(() => Promise.resolve(() => {})),
  openUrl: vi.fn(() => Promise.resolve()),
}))

// A stand-in store: answers by command name; `fail` maps a name to its error text.
function fakeStore({ settings = { auto_start: 'true', auto_remind: 'true' }, fail = {} } = {}) {
  invoke.mockImplementation(async (name, args) => {
    if (name in fail) throw fail[name]
    if (name === 'get_setting') {
      if (!(args.key in settings)) throw 'Query returned no rows'
      return settings[args.key]
    }
    if (name === 'set_setting') {
      settings[args.key] = args.value
      return null
    }
    return null
  })
  return settings
}

function switches(wrapper) {
  return {
    autoStart: wrapper.find('.switch-auto-start'),
    autoRemind: wrapper.find('.switch-auto-remind'),
  }
}
const isOn = (sw) => sw.classes().includes('is-checked')
const calls = () => invoke.mock.calls.map(([name, args]) => [name, args])

let success, error, consoleError
beforeEach(() => {
  invoke.mockReset()
  success = vi.spyOn(ElMessage, 'success').mockImplementation(() => {})
  error = vi.spyOn(ElMessage, 'error').mockImplementation(() => {})
  consoleError = vi.spyOn(console, 'error').mockImplementation(() => {})
})
afterEach(() => {
  vi.restoreAllMocks()
  document.body.innerHTML = ''
})

describe('settings view: load', () => {
  it('shows the card with its two labelled switches', async () => {
    fakeStore()
    const { wrapper } = await mountWithApp(Settings, { path: '/settings' })
    await settle()
    expect(wrapper.find('.el-card__header').text()).toBe('系统设置')
    expect(wrapper.findAll('.el-form-item__label').map((l) => l.text())).toEqual(['开机自启动', '自动提醒'])
  })

  it.each([
    // stored settings → switch positions, and whether the error went to the console
    [{ auto_start: 'true', auto_remind: 'true' }, true, true, false],
    [{ auto_start: 'false', auto_remind: 'true' }, false, true, false],
    [{ auto_start: 'TRUE', auto_remind: ' true' }, false, false, false],
    [{ auto_remind: 'true' }, false, false, true], // first read fails: both stay off
    [{ auto_start: 'true' }, true, false, true], // second read fails
  ])('settings %j show auto start %s, auto remind %s', async (settings, start, remind, logged) => {
    fakeStore({ settings })
    const { wrapper } = await mountWithApp(Settings, { path: '/settings' })
    await settle()
    const sw = switches(wrapper)
    expect(isOn(sw.autoStart)).toBe(start)
    expect(isOn(sw.autoRemind)).toBe(remind)
    expect(calls().slice(0, 1)).toEqual([['get_setting', { key: 'auto_start' }]])
    if (logged) expect(consoleError).toHaveBeenCalledWith('Query returned no rows')
    else expect(consoleError).not.toHaveBeenCalled()
    expect(error).not.toHaveBeenCalled()
  })
})

describe('settings view: auto start', () => {
  it.each([
    ['false', 'enable_autostart', 'true', '开机自启动已开启', true],
    ['true', 'disable_autostart', 'false', '开机自启动已关闭', false],
  ])('flipped from %s: %s, then set_setting %s, toast %s', async (stored, command, value, toast, after) => {
    const settings = fakeStore({ settings: { auto_start: stored, auto_remind: 'true' } })
    const { wrapper } = await mountWithApp(Settings, { path: '/settings' })
    await settle()
    invoke.mockClear()
    await switches(wrapper).autoStart.trigger('click')
    await settle()
    expect(calls()).toEqual([
      [command, undefined],
      ['set_setting', { key: 'auto_start', value }],
    ])
    expect(success).toHaveBeenCalledWith(toast)
    expect(isOn(switches(wrapper).autoStart)).toBe(after)
    expect(settings.auto_start).toBe(value)
  })

  it('rolls back when the shortcut command fails, and stores nothing', async () => {
    fakeStore({
      settings: { auto_start: 'false', auto_remind: 'true' },
      fail: { enable_autostart: 'environment variable not found' },
    })
    const { wrapper } = await mountWithApp(Settings, { path: '/settings' })
    await settle()
    invoke.mockClear()
    await switches(wrapper).autoStart.trigger('click')
    await settle()
    expect(calls()).toEqual([['enable_autostart', undefined]])
    expect(error).toHaveBeenCalledWith('设置失败: environment variable not found')
    expect(success).not.toHaveBeenCalled()
    expect(isOn(switches(wrapper).autoStart)).toBe(false)
  })

  it('rolls back when storing the setting fails after the shortcut was removed', async () => {
    fakeStore({ fail: { set_setting: 'database is locked' } })
    const { wrapper } = await mountWithApp(Settings, { path: '/settings' })
    await settle()
    invoke.mockClear()
    await switches(wrapper).autoStart.trigger('click')
    await settle()
    expect(calls().map(([n]) => n)).toEqual(['disable_autostart', 'set_setting'])
    expect(error).toHaveBeenCalledWith('设置失败: database is locked')
    expect(isOn(switches(wrapper).autoStart)).toBe(true)
    // The roll-back is not a flip: no second sequence starts.
    await settle()
    expect(invoke).toHaveBeenCalledTimes(2)
  })
})

describe('settings view: auto remind', () => {
  it.each([
    ['true', 'false', '自动提醒已关闭', false],
    ['false', 'true', '自动提醒已开启', true],
  ])('flipped from %s stores %s and shows %s', async (stored, value, toast, after) => {
    fakeStore({ settings: { auto_start: 'true', auto_remind: stored } })
    const { wrapper } = await mountWithApp(Settings, { path: '/settings' })
    await settle()
    invoke.mockClear()
    await switches(wrapper).autoRemind.trigger('click')
    await settle()
    expect(calls()).toEqual([['set_setting', { key: 'auto_remind', value }]])
    expect(success).toHaveBeenCalledWith(toast)
    expect(isOn(switches(wrapper).autoRemind)).toBe(after)
  })

  it('rolls back and shows the error text as it came, behind the prefix', async () => {
    fakeStore({ fail: { set_setting: 'poisoned lock: <b>another</b> task failed inside' } })
    const { wrapper } = await mountWithApp(Settings, { path: '/settings' })
    await settle()
    await switches(wrapper).autoRemind.trigger('click')
    await settle()
    expect(error).toHaveBeenCalledWith('设置失败: poisoned lock: <b>another</b> task failed inside')
    expect(isOn(switches(wrapper).autoRemind)).toBe(true)
  })
})
