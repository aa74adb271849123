// Shared set-up for the plan view's component tests. The test files mock '../src/bridge.js'
// themselves (vi.mock is hoisted per file) and hand the mocked invoke in here.
import { vi } from 'vitest'
import { mount, flushPromises } from '@vue/test-utils'
import ElementPlus, { ElMessage, ElMessageBox } from 'element-plus'
import zhCn from 'element-plus/es/locale/lang/zh-cn.mjs'
import PlanList from '../src/views/PlanList.vue'

export { flushPromises }

let nextId = 1

export function plan(over = {}) {
  const id = over.id ?? nextId++
  return {
    id,
    sample_name: `样品${id}`,
    sample_type: '物料',
    exam_type: '加速',
    exam_condition: '40℃/75%RH',
    valid_months: 24,
    batch_no: `B${id}`,
    standard_code: `STD-${id}`,
    start_date: '2025-01-15',
    storage_device: '稳定性箱1',
    storage_location: 'A-1',
    quantity: 10,
    status: 'active',
    created_at: '2025-01-15 09:00:00',
    ...over,
  }
}

export function task(over = {}) {
  const id = over.id ?? nextId++
  return {
    id,
    plan_id: 1,
    month_num: 3,
    sample_name: '样品1',
    batch_no: 'B1',
    exam_type: '加速',
    standard_code: 'STD-1',
    start_date: '2025-01-15',
    check_date: '2025-04-15',
    status: 'pending',
    ...over,
  }
}

// Routes every bridge call to `handlers[name]`: a function (called with the arguments) or a
// plain value to resolve with. A command without a handler resolves with null.
export function routeBridge(invoke, handlers) {
  invoke.mockReset()
  invoke.mockImplementation(async (...call) => {
    const h = handlers[call[0]]
    if (typeof h === 'function') return h(call[1])
    return h === undefined ? null : structuredClone(h)
  })
}

export function callsOf(invoke, name) {
  return invoke.mock.calls.filter((c) => c[0] === name)
}

// Toasts and boxes are spied on; toasts still render so their text can be read from the page.
export function spyFeedback() {
  return {
    success: vi.spyOn(ElMessage, 'success'),
    warning: vi.spyOn(ElMessage, 'warning'),
    error: vi.spyOn(ElMessage, 'error'),
  }
}

export function toastLog(spies) {
  const log = []
  for (const [kind, spy] of Object.entries(spies)) {
    for (let i = 0; i < spy.mock.calls.length; i++) {
      log.push({ kind, text: spy.mock.calls[i][0], order: spy.mock.invocationCallOrder[i] })
    }
  }
  return log.sort((a, b) => a.order - b.order).map(({ kind, text }) => [kind, text])
}

export function stubConfirm(answer) {
  const spy = vi.spyOn(ElMessageBox, 'confirm')
  if (answer === 'confirm') spy.mockResolvedValue('confirm')
  else spy.mockRejectedValue(answer)
  return spy
}

// Mounts the view the way the page does (Element Plus with the zh-cn locale). Failures of
// unguarded calls land in `unhandled`, where the page's console would show them.
export async function mountPlanList() {
  const unhandled = []
  const wrapper = mount(PlanList, {
    attachTo: document.body,
    global: {
      plugins: [[ElementPlus, { locale: zhCn }]],
      config: { errorHandler: (err) => unhandled.push(err) },
    },
  })
  await flushPromises()
  return { wrapper, unhandled }
}

export function bodyRows(wrapper, tableSelector = '.plan-table') {
  return wrapper.findAll(`${tableSelector} .el-table__body tr`)
}

export function cellTexts(row) {
  return row.findAll('td').map((td) => td.text())
}

export function buttonsIn(el) {
  return el.findAll('button').map((b) => b.text())
}

export async function click(el, label) {
  const btn = el.findAll('button').find((b) => b.text() === label)
  if (!btn) throw new Error(`no button "${label}" in: ${buttonsIn(el).join(', ')}`)
  await btn.trigger('click')
  await flushPromises()
}

// Clicks a button of the plan table's row whose sample name is `name`.
export async function clickInRow(wrapper, name, label) {
  const row = bodyRows(wrapper).find((r) => cellTexts(r)[1] === name)
  if (!row) throw new Error(`no row for ${name}`)
  await click(row, label)
}

export function sampleNames(wrapper) {
  return bodyRows(wrapper).map((r) => cellTexts(r)[1])
}

export async function chooseOption(label) {
  const item = [...document.body.querySelectorAll('.el-select-dropdown__item')].find(
    (el) => el.textContent.trim() === label,
  )
  if (!item) throw new Error(`no option ${label}`)
  item.click()
  await flushPromises()
}

export async function cleanUp(wrapper) {
  ElMessage.closeAll()
  wrapper?.unmount()
  vi.restoreAllMocks()
  vi.unstubAllEnvs()
  document.body.innerHTML = ''
  await flushPromises()
}
