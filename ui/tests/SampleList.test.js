import { describe, it, expect, vi, beforeEach, afterEach } from 'vitest'
import { mount, flushPromises } from '@vue/test-utils'
import ElementPlus, { ElInputNumber } from 'element-plus'
import zhCn from 'element-plus/es/locale/lang/zh-cn'
import { autoResizerStub, ROWS, CELLS } from './virtual-table.js'

// Mounting Element Plus tables is slow on a loaded machine.
vi.setConfig({ testTimeout: 30000 })

vi.mock('../src/bridge.js', () => ({ invoke: vi.fn() }))
vi.mock('element-plus', async (importOriginal) => {
  const real = await importOriginal()
  return {
    ...real,
    ElMessage: { success: vi.fn(), warning: vi.fn(), error: vi.fn(), info: vi.fn() },
    ElMessageBox: { confirm: vi.fn() },
  }
})

import { invoke } from '../src/bridge.js'
import { ElMessage, ElMessageBox } from 'element-plus'
import SampleList from '../src/views/SampleList.vue'

const pendingTask = (over = {}) => ({
  id: 11,
  plan_id: 3,
  month_num: 3,
  sample_name: '阿莫西林胶囊',
  batch_no: 'B2401',
  exam_type: '加速',
  standard_code: 'STD-1',
  start_date: '2025-01-05',
  check_date: '2025-04-05',
  storage_device: '稳定性试验箱1',
  storage_location: 'A-01',
  plan_quantity: 10,
  remaining_quantity: -2,
  ...over,
})

const record = (over = {}) => ({
  id: 21,
  task_id: 9,
  plan_id: 3,
  sample_name: '阿莫西林胶囊',
  batch_no: 'B2401',
  exam_type: '长期',
  month_num: 6,
  quantity: 4,
  remark: '首次取样',
  created_at: '2025-07-05 09:10:11',
  ...over,
})

// The native side as a table of answers: a value, or a function of the arguments that
// may throw (the rejection text) or return a promise.
let answers
function serve(table) {
  answers = { get_pending_sampling_tasks: [], get_sampling_records: [], ...table }
  invoke.mockImplementation(async (name, args) => {
    if (!(name in answers)) throw `Command ${name} not found`
    const a = answers[name]
    return typeof a === 'function' ? a(args) : structuredClone(a)
  })
}

const calls = () => invoke.mock.calls.map((c) => c[0])

let wrapper
let vueErrors
async function mountView() {
  vueErrors = []
  wrapper = mount(SampleList, {
    attachTo: document.body,
    global: {
      plugins: [[ElementPlus, { locale: zhCn }]],
      stubs: { ElAutoResizer: autoResizerStub },
      config: { errorHandler: (err) => vueErrors.push(err) },
    },
  })
  await flushPromises()
  return wrapper
}

const table = (cls) => wrapper.find(`.${cls}`)
const bodyRows = (cls) => table(cls).findAll(ROWS)
const cellTexts = (row) => row.findAll(CELLS).map((td) => td.text())
const dialog = (cls) => wrapper.find(`.${cls}`)
const dialogOpen = (cls) => {
  const d = dialog(cls)
  return d.exists() && d.isVisible()
}
const buttonIn = (el, text) => el.findAll('button').find((b) => b.text() === text)

beforeEach(() => {
  invoke.mockReset()
  ElMessage.success.mockReset()
  ElMessage.warning.mockReset()
  ElMessage.error.mockReset()
  ElMessageBox.confirm.mockReset()
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
})

describe('SampleList load', () => {
  it('loads the pending tasks, then the records, and shows both as answered', async () => {
    serve({
      get_pending_sampling_tasks: [pendingTask(), pendingTask({ id: 12, sample_name: '布洛芬片', remaining_quantity: 0 })],
      get_sampling_records: [record()],
    })
    await mountView()

    expect(invoke.mock.calls).toEqual([['get_pending_sampling_tasks'], ['get_sampling_records']])
    const rows = bodyRows('pending-table')
    expect(rows).toHaveLength(2)
    expect(cellTexts(rows[0]).slice(0, 9)).toEqual([
      '阿莫西林胶囊', 'B2401', '加速', '3', '2025-04-05', '稳定性试验箱1', 'A-01', '10', '-2',
    ])
    expect(cellTexts(rows[1])[8]).toBe('0')
    expect(cellTexts(bodyRows('records-table')[0]).slice(0, 7)).toEqual([
      '阿莫西林胶囊', 'B2401', '长期', '6', '4', '首次取样', '2025-07-05 09:10:11',
    ])
    expect(wrapper.findAll('h3').map((h) => h.text())).toEqual(['待取样任务', '取样记录'])
  })

  it('with no due task shows the empty text and still lists the records', async () => {
    serve({ get_sampling_records: [record(), record({ id: 20 })] })
    await mountView()
    expect(bodyRows('pending-table')).toHaveLength(0)
    expect(table('pending-table').text()).toContain('暂无数据')
    expect(bodyRows('records-table')).toHaveLength(2)
  })

  it.each([
    ['get_pending_sampling_tasks', ['get_pending_sampling_tasks'], 0],
    ['get_sampling_records', ['get_pending_sampling_tasks', 'get_sampling_records'], 1],
  ])('a failing %s at mount shows no toast and stops the load', async (failing, sent, pendingShown) => {
    serve({
      get_pending_sampling_tasks: [pendingTask()],
      get_sampling_records: [record()],
      [failing]: () => {
        throw 'database is locked'
      },
    })
    await mountView()
    expect(calls()).toEqual(sent)
    expect(bodyRows('pending-table')).toHaveLength(pendingShown)
    expect(bodyRows('records-table')).toHaveLength(0)
    expect(ElMessage.error).not.toHaveBeenCalled()
    expect(vueErrors).toEqual(['database is locked'])
  })

  it('shows a name holding mark-up as text', async () => {
    const name = '<img src=x onerror="alert(1)"><b>粗</b>'
    serve({
      get_pending_sampling_tasks: [pendingTask({ sample_name: name })],
      get_sampling_records: [record({ remark: '<i>备注</i>' })],
    })
    await mountView()
    expect(cellTexts(bodyRows('pending-table')[0])[0]).toBe(name)
    expect(cellTexts(bodyRows('records-table')[0])[5]).toBe('<i>备注</i>')
    expect(wrapper.find('table img').exists()).toBe(false)
    expect(wrapper.find('td b, td i').exists()).toBe(false)
  })
})

describe('SampleList sampling dialog', () => {
  async function openFirst() {
    await buttonIn(bodyRows('pending-table')[0], '取样').trigger('click')
    await flushPromises()
  }

  it('shows the task read-only, sends the seven fields and reloads', async () => {
    serve({
      get_pending_sampling_tasks: [pendingTask()],
      create_sampling: (args) => {
        answers.get_pending_sampling_tasks = []
        answers.get_sampling_records = [record({ id: 30, task_id: 11, month_num: 3, quantity: 5 })]
        return record({ id: 30 })
      },
    })
    await mountView()
    await openFirst()

    expect(dialogOpen('sampling-dialog')).toBe(true)
    const d = dialog('sampling-dialog')
    expect(d.find('.el-dialog__title').text()).toBe('取样')
    const inputs = d.findAll('input')
    expect(inputs.slice(0, 3).map((i) => [i.element.value, i.element.disabled])).toEqual([
      ['阿莫西林胶囊', true],
      ['B2401', true],
      ['3月', true],
    ])
    expect(d.findComponent(ElInputNumber).props('modelValue')).toBe(1)

    d.findComponent(ElInputNumber).vm.$emit('update:modelValue', 5)
    await d.find('textarea').setValue('<b>留样</b>')
    invoke.mockClear()
    await buttonIn(d, '确定').trigger('click')
    await flushPromises()

    expect(invoke.mock.calls[0]).toEqual([
      'create_sampling',
      {
        input: {
          task_id: 11,
          plan_id: 3,
          sample_name: '阿莫西林胶囊',
          batch_no: 'B2401',
          month_num: 3,
          quantity: 5,
          remark: '<b>留样</b>',
        },
      },
    ])
    expect(Object.keys(invoke.mock.calls[0][1].input)).toEqual([
      'task_id', 'plan_id', 'sample_name', 'batch_no', 'month_num', 'quantity', 'remark',
    ])
    expect(calls().slice(1)).toEqual(['get_pending_sampling_tasks', 'get_sampling_records'])
    expect(ElMessage.success).toHaveBeenCalledWith('取样记录已添加')
    expect(ElMessage.error).not.toHaveBeenCalled()
    expect(dialogOpen('sampling-dialog')).toBe(false)
    expect(bodyRows('pending-table')).toHaveLength(0)
    expect(cellTexts(bodyRows('records-table')[0])[4]).toBe('5')
  })

  it.each([
    ['a disabled plan', 5, '该计划已废止，无法取样'],
    ['a cleared quantity, sent as null', null, 'invalid args `input` for command `create_sampling`: invalid type: null, expected i64'],
  ])('shows the refusal for %s unchanged and keeps the dialog open', async (_, quantity, refusal) => {
    serve({
      get_pending_sampling_tasks: [pendingTask()],
      create_sampling: () => {
        throw refusal
      },
    })
    await mountView()
    await openFirst()
    const d = dialog('sampling-dialog')
    d.findComponent(ElInputNumber).vm.$emit('update:modelValue', quantity)
    await d.find('textarea').setValue('备注')
    invoke.mockClear()
    await buttonIn(d, '确定').trigger('click')
    await flushPromises()

    expect(invoke.mock.calls).toHaveLength(1)
    expect(invoke.mock.calls[0][1].input.quantity).toBe(quantity)
    expect(ElMessage.error).toHaveBeenCalledWith(refusal)
    expect(ElMessage.success).not.toHaveBeenCalled()
    expect(dialogOpen('sampling-dialog')).toBe(true)
    expect(d.find('textarea').element.value).toBe('备注')
    expect(buttonIn(d, '确定').classes()).not.toContain('is-loading')
  })

  it('keeps the confirm button busy while the sampling is under way', async () => {
    let finish
    serve({
      get_pending_sampling_tasks: [pendingTask()],
      create_sampling: () => new Promise((resolve) => (finish = resolve)),
    })
    await mountView()
    await openFirst()
    const d = dialog('sampling-dialog')
    await buttonIn(d, '确定').trigger('click')
    await flushPromises()
    const busy = buttonIn(d, '确定')
    expect(busy.classes()).toContain('is-loading')
    expect(busy.element.disabled).toBe(true)
    finish(record())
    await flushPromises()
    expect(buttonIn(d, '确定').classes()).not.toContain('is-loading')
  })

  it('reports a failed reload after the success toast, with the dialog closed', async () => {
    serve({
      get_pending_sampling_tasks: [pendingTask()],
      create_sampling: () => {
        answers.get_sampling_records = () => {
          throw 'Query returned no rows'
        }
        return record()
      },
    })
    await mountView()
    await openFirst()
    await buttonIn(dialog('sampling-dialog'), '确定').trigger('click')
    await flushPromises()
    expect(ElMessage.success).toHaveBeenCalledWith('取样记录已添加')
    expect(ElMessage.error).toHaveBeenCalledWith('Query returned no rows')
    expect(ElMessage.success.mock.invocationCallOrder[0]).toBeLessThan(ElMessage.error.mock.invocationCallOrder[0])
    expect(dialogOpen('sampling-dialog')).toBe(false)
  })
})

describe('SampleList edit dialog', () => {
  it('shows the record, sends id, task_id, quantity and remark only', async () => {
    serve({ get_sampling_records: [record()], update_sampling: () => record({ quantity: 7 }) })
    await mountView()
    await buttonIn(bodyRows('records-table')[0], '编辑').trigger('click')
    await flushPromises()

    const d = dialog('edit-dialog')
    expect(dialogOpen('edit-dialog')).toBe(true)
    expect(d.find('.el-dialog__title').text()).toBe('编辑取样记录')
    expect(d.findAll('input').slice(0, 3).map((i) => [i.element.value, i.element.disabled])).toEqual([
      ['阿莫西林胶囊', true],
      ['B2401', true],
      ['6月', true],
    ])
    expect(d.findComponent(ElInputNumber).props('modelValue')).toBe(4)
    expect(d.find('textarea').element.value).toBe('首次取样')

    d.findComponent(ElInputNumber).vm.$emit('update:modelValue', 7)
    await d.find('textarea').setValue('补充')
    invoke.mockClear()
    await buttonIn(d, '确定').trigger('click')
    await flushPromises()

    expect(invoke.mock.calls[0]).toEqual(['update_sampling', { input: { id: 21, task_id: 9, quantity: 7, remark: '补充' } }])
    expect(calls().slice(1)).toEqual(['get_pending_sampling_tasks', 'get_sampling_records'])
    expect(ElMessage.success).toHaveBeenCalledWith('取样记录已更新')
    expect(dialogOpen('edit-dialog')).toBe(false)
  })

  it('shows a failed update unchanged and keeps the dialog open', async () => {
    serve({
      get_sampling_records: [record()],
      update_sampling: () => {
        throw 'Query returned no rows'
      },
    })
    await mountView()
    await buttonIn(bodyRows('records-table')[0], '编辑').trigger('click')
    await buttonIn(dialog('edit-dialog'), '确定').trigger('click')
    await flushPromises()
    expect(ElMessage.error).toHaveBeenCalledWith('Query returned no rows')
    expect(dialogOpen('edit-dialog')).toBe(true)
  })
})

describe('SampleList delete', () => {
  it('asks first, then deletes by id and taskId and reloads', async () => {
    serve({ get_sampling_records: [record()], delete_sampling: null })
    ElMessageBox.confirm.mockResolvedValue('confirm')
    await mountView()
    invoke.mockClear()
    await buttonIn(bodyRows('records-table')[0], '删除').trigger('click')
    await flushPromises()

    expect(ElMessageBox.confirm).toHaveBeenCalledWith('确定要删除该取样记录吗？', '确认删除', {
      confirmButtonText: '确定',
      cancelButtonText: '取消',
      type: 'warning',
    })
    expect(invoke.mock.calls).toEqual([
      ['delete_sampling', { id: 21, taskId: 9 }],
      ['get_pending_sampling_tasks'],
      ['get_sampling_records'],
    ])
    expect(ElMessage.success).toHaveBeenCalledWith('取样记录已删除')
  })

  // One guarded sequence: a rejection that is exactly "cancel" shows nothing, wherever it
  // comes from; anything else is shown as it is.
  it.each([
    ['the box dismissed', 'cancel', null, [], null],
    ['the command refused', 'confirm', 'FOREIGN KEY constraint failed', ['delete_sampling'], 'FOREIGN KEY constraint failed'],
    ['the command answering "cancel"', 'confirm', 'cancel', ['delete_sampling'], null],
    ['the command answering "Cancel"', 'confirm', 'Cancel', ['delete_sampling'], 'Cancel'],
  ])('%s', async (_, box, refusal, sent, shown) => {
    serve({
      get_sampling_records: [record()],
      delete_sampling: () => {
        throw refusal
      },
    })
    if (box === 'cancel') ElMessageBox.confirm.mockRejectedValue('cancel')
    else ElMessageBox.confirm.mockResolvedValue('confirm')
    await mountView()
    invoke.mockClear()
    await buttonIn(bodyRows('records-table')[0], '删除').trigger('click')
    await flushPromises()

    expect(calls()).toEqual(sent)
    expect(ElMessage.success).not.toHaveBeenCalled()
    if (shown === null) expect(ElMessage.error).not.toHaveBeenCalled()
    else expect(ElMessage.error).toHaveBeenCalledWith(shown)
    expect(bodyRows('records-table')).toHaveLength(1)
  })
})

describe('SampleList tables', () => {
  it.each([
    [
      'pending-table',
      [
        ['样品名称', '120px', '1'], ['批号', '120px', '0'], ['考察类型', '80px', '0'], ['月数', '60px', '0'],
        ['待检测日期', '110px', '0'], ['存放设备', '120px', '1'], ['存放位置', '120px', '1'], ['考察数量', '80px', '0'],
        ['剩余数量', '80px', '0'], ['操作', '80px', '0'],
      ],
      ['取样'],
    ],
    [
      'records-table',
      [
        ['样品名称', '120px', '1'], ['批号', '120px', '0'], ['考察类型', '80px', '0'], ['月数', '60px', '0'],
        ['取样数量', '80px', '0'], ['备注', '120px', '1'], ['取样时间', '160px', '0'], ['操作', '120px', '0'],
      ],
      ['编辑', '删除'],
    ],
  ])('%s: its columns, their widths (the named ones take the room left) and the row buttons', async (cls, columns, buttons) => {
    serve({ get_pending_sampling_tasks: [pendingTask()], get_sampling_records: [record()] })
    await mountView()
    const header = table(cls).findAll('.el-table-v2__header-cell')
    expect(header.map((c) => [c.text(), c.element.style.width, c.element.style.flexGrow])).toEqual(columns)
    const row = bodyRows(cls)[0]
    expect(row.findAll('button').map((b) => b.text())).toEqual(buttons)
    expect(row.findAll(CELLS).at(-1).findAll('button')).toHaveLength(buttons.length)
  })

  it('keeps a long list to a bounded height with only the rows in view in the document, and reaches its last row', async () => {
    const total = 2000
    const many = Array.from({ length: total }, (_, i) => pendingTask({ id: i + 1, sample_name: `样品${i + 1}`, batch_no: `L-${i + 1}` }))
    serve({ get_pending_sampling_tasks: many, get_sampling_records: [record()] })
    await mountView()
    expect(table('pending-table').element.style.height).toBe('400px')
    expect(table('records-table').element.style.height).toBe('82px')
    const first = bodyRows('pending-table')
    expect(first.length).toBeGreaterThan(5)
    expect(first.length).toBeLessThan(20)
    expect(cellTexts(first[0])[0]).toBe('样品1')

    // A turn of the wheel over the rows, far enough for the end.
    await table('pending-table').find('.el-table-v2__body > div').trigger('wheel', { deltaY: 40 * total })
    await vi.waitFor(() => {
      expect(bodyRows('pending-table').some((r) => cellTexts(r)[0] === `样品${total}`)).toBe(true)
    })
    expect(bodyRows('pending-table').length).toBeLessThan(20)
    const last = bodyRows('pending-table').find((r) => cellTexts(r)[0] === `样品${total}`)
    await buttonIn(last, '取样').trigger('click')
    await flushPromises()
    expect(dialogOpen('sampling-dialog')).toBe(true)
    expect(dialog('sampling-dialog').findAll('input').slice(0, 2).map((i) => i.element.value)).toEqual([`样品${total}`, `L-${total}`])
  }, 60000)
})
