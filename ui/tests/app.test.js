import { h } from 'vue'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mountWithApp, settle } from './app-setup.js'
import { ROWS, CELLS } from './virtual-table.js'
import App from '../src/App.vue'
import { invoke, listen } from '../src/bridge.js'

// The views stand in as empty markers: these tests are about the frame around them.
vi.mock('../src/views/PlanList.vue', () => ({ default: { name: 'PlanList', render: () => h('div', { class: 'view-plans' }) } }))
vi.mock('../src/views/SampleList.vue', () => ({ default: { name: 'SampleList', render: () => h('div', { class: 'view-sampling' }) } }))
vi.mock('../src/views/ReportList.vue', () => ({ default: { name: 'ReportList', render: () => h('div', { class: 'view-reports' }) } }))
vi.mock('../src/views/Settings.vue', () => ({ default: { name: 'Settings', render: () => h('div', { class: 'view-settings' }) } }))

vi.mock('../src/bridge.js', () => ({
  invoke: vi.fn(),
  listen: vi.fn(),
  openUrl: vi.fn(() => Promise.resolve()),
}))

const TASKS = [
  { id: 7, plan_id: 3, sample_name: '阿莫西林胶囊', batch_no: 'B2501', month_num: 3, check_date: '2025-03-12' },
  { id: 2, plan_id: 1, sample_name: '维生素C片', batch_no: 'A1', month_num: 1, check_date: '2025-03-01' },
  { id: 5, plan_id: 2, sample_name: '<i>布洛芬</i>', batch_no: 'C9', month_num: 6, check_date: '2025-03-05' },
]

let emitReminder, unlisten, consoleError
beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] })
  vi.setSystemTime(new Date(2025, 2, 12, 10, 0, 0))
  invoke.mockReset()
  unlisten = vi.fn()
  emitReminder = null
  listen.mockReset().mockImplementation(async (event, handler) => {
    if (event === 'show-reminder') emitReminder = (payload) => handler({ event, payload })
    return unlisten
  })
  consoleError = vi.spyOn(console, 'error').mockImplementation(() => {})
})
afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
  document.body.innerHTML = ''
})

function answers(table) {
  invoke.mockImplementation(async (name, args) => {
    const key = name === 'get_setting' ? `${name}:${args.key}` : name
    const a = table[key]
    if (a instanceof Error) throw a.message
    return a
  })
}

const reminderDialog = () => document.querySelector('.reminder-dialog')
const reminderOpen = () => {
  const d = reminderDialog()
  return !!d && d.closest('.el-overlay').style.display !== 'none'
}
const rows = () =>
  [...reminderDialog().querySelectorAll(ROWS)].map((tr) =>
    [...tr.querySelectorAll(CELLS)].map((td) => td.textContent.trim()),
  )
const buttonIn = (root, text) => [...root.querySelectorAll('button')].find((b) => b.textContent.trim() === text)

describe('header and routes', () => {
  it('shows the title and the seven buttons in order with their types', async () => {
    answers({ 'get_setting:auto_remind': 'false' })
    const { wrapper } = await mountWithApp(App, { path: '/' })
    expect(wrapper.find('.app-header .header-left h2').text()).toBe('Norvika系统')
    const buttons = wrapper.findAll('.header-right > button')
    expect(buttons.map((b) => b.text())).toEqual(['计划', '取样', '报告', '设置', '说明', 'Velmora', '检查更新'])
    const types = buttons.map((b) => b.classes().find((c) => /^el-button--/.test(c) && c !== 'el-button--default'))
    expect(types).toEqual([undefined, 'el-button--success', 'el-button--warning', undefined, undefined, 'el-button--info', 'el-button--danger'])
  })

  it('opens "/" on the plan view and navigates with the header buttons', async () => {
    answers({ 'get_setting:auto_remind': 'false' })
    const { wrapper, router } = await mountWithApp(App, { path: '/' })
    expect(router.currentRoute.value.fullPath).toBe('/plans')
    const expected = ['/plans', '/sampling', '/reports', '/settings', '/help', '/company']
    const buttons = wrapper.findAll('.header-right > button')
    for (let i = expected.length - 1; i >= 0; i--) {
      await buttons[i].trigger('click')
      await settle()
      expect(router.currentRoute.value.path).toBe(expected[i])
      expect(router.currentRoute.value.name).toBe(expected[i].slice(1))
    }
  })

  it('shows an empty main area for a path without a route', async () => {
    answers({ 'get_setting:auto_remind': 'false' })
    const { wrapper } = await mountWithApp(App, { path: '/index.html' })
    expect(wrapper.find('.app-header').exists()).toBe(true)
    expect(wrapper.find('.app-main').element.children.length).toBe(0)
  })
})

describe('reminder dialog: the check after mount', () => {
  it('asks for due tasks one second after mount when reminders are on, and shows them', async () => {
    answers({ 'get_setting:auto_remind': 'true', get_due_tasks: TASKS })
    await mountWithApp(App, { path: '/plans' })
    await vi.advanceTimersByTimeAsync(999)
    expect(invoke).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(1)
    await settle()
    expect(invoke.mock.calls).toEqual([['get_setting', { key: 'auto_remind' }], ['get_due_tasks']])
    expect(reminderOpen()).toBe(true)
    expect(reminderDialog().querySelector('.el-dialog__title').textContent).toBe('任务提醒')
    expect(reminderDialog().querySelector('.el-alert__title').textContent).toBe('以下样品已到达待检测日期')
    const headers = [...reminderDialog().querySelectorAll('.el-table__header th, .el-table-v2__header-cell')].map((th) => th.textContent.trim())
    expect(headers).toEqual(['样品名称', '批号', '月数', '待检测日期', '已超期天数', '操作'])
    // Rows in the order received; overdue days counted to the local date 2025-03-12.
    expect(rows()).toEqual([
      ['阿莫西林胶囊', 'B2501', '3', '2025-03-12', '0', '查看'],
      ['维生素C片', 'A1', '1', '2025-03-01', '11', '查看'],
      ['<i>布洛芬</i>', 'C9', '6', '2025-03-05', '7', '查看'],
    ])
    expect(consoleError).not.toHaveBeenCalled()
  })

  it.each(['false', 'TRUE', ' true', '', null])('does nothing more when auto_remind is %j', async (value) => {
    answers({ 'get_setting:auto_remind': value, get_due_tasks: TASKS })
    await mountWithApp(App, { path: '/plans' })
    await vi.advanceTimersByTimeAsync(1000)
    await settle()
    expect(invoke.mock.calls).toEqual([['get_setting', { key: 'auto_remind' }]])
    expect(reminderOpen()).toBe(false)
  })

  it('shows nothing and logs nothing when no task is due', async () => {
    answers({ 'get_setting:auto_remind': 'true', get_due_tasks: [] })
    await mountWithApp(App, { path: '/plans' })
    await vi.advanceTimersByTimeAsync(1000)
    await settle()
    expect(reminderOpen()).toBe(false)
    expect(consoleError).not.toHaveBeenCalled()
  })

  it.each([
    [{ 'get_setting:auto_remind': new Error('Query returned no rows') }, 'Query returned no rows'],
    [{ 'get_setting:auto_remind': 'true', get_due_tasks: new Error('database is locked') }, 'database is locked'],
  ])('writes a failure to the console only (%#)', async (table, text) => {
    answers(table)
    await mountWithApp(App, { path: '/plans' })
    await vi.advanceTimersByTimeAsync(1000)
    await settle()
    expect(consoleError).toHaveBeenCalledWith('Reminder check failed:', text)
    expect(reminderOpen()).toBe(false)
    await vi.advanceTimersByTimeAsync(5000)
    expect(invoke.mock.calls.filter(([n]) => n === 'get_setting')).toHaveLength(1)
  })
})

describe('reminder dialog: events and buttons', () => {
  it('opens on a "show-reminder" event without asking the store, and refills while open', async () => {
    answers({ 'get_setting:auto_remind': 'false' })
    await mountWithApp(App, { path: '/plans' })
    await settle()
    expect(listen).toHaveBeenCalledWith('show-reminder', expect.any(Function))
    emitReminder([TASKS[1]])
    await settle()
    expect(reminderOpen()).toBe(true)
    expect(rows().map((r) => r[0])).toEqual(['维生素C片'])
    emitReminder([TASKS[1], TASKS[2], TASKS[0]])
    await settle()
    expect(reminderOpen()).toBe(true)
    expect(rows().map((r) => r[3])).toEqual(['2025-03-01', '2025-03-05', '2025-03-12'])
    expect(invoke).not.toHaveBeenCalledWith('get_due_tasks')
  })

  it('"知道了" closes it; an event opens it again', async () => {
    answers({ 'get_setting:auto_remind': 'false' })
    await mountWithApp(App, { path: '/plans' })
    await settle()
    emitReminder(TASKS)
    await settle()
    buttonIn(reminderDialog(), '知道了').click()
    await settle()
    expect(reminderOpen()).toBe(false)
    emitReminder(TASKS)
    await settle()
    expect(reminderOpen()).toBe(true)
  })

  it('"查看" closes it and shows the plan view', async () => {
    answers({ 'get_setting:auto_remind': 'false' })
    const { router } = await mountWithApp(App, { path: '/sampling' })
    await settle()
    emitReminder(TASKS)
    await settle()
    buttonIn(reminderDialog(), '查看').click()
    await settle()
    expect(reminderOpen()).toBe(false)
    expect(router.currentRoute.value.path).toBe('/plans')
  })

  it('stops listening when the page goes', async () => {
    answers({ 'get_setting:auto_remind': 'false' })
    const { wrapper } = await mountWithApp(App, { path: '/plans' })
    await settle()
    wrapper.unmount()
    expect(unlisten).toHaveBeenCalledTimes(1)
  })
})
