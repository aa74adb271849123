import { describe, it, expect, vi, beforeEach, afterEach } from 'vitest'
import { mount, flushPromises } from '@vue/test-utils'
import ElementPlus, { ElDatePicker, ElPagination, ElSelect } from 'element-plus'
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
import ReportList from '../src/views/ReportList.vue'

const task = (over = {}) => ({
  id: 7,
  plan_id: 2,
  month_num: 6,
  sample_name: '阿莫西林胶囊',
  batch_no: 'B2401',
  exam_type: '长期',
  standard_code: 'STD-1',
  start_date: '2025-01-05',
  check_date: '2025-07-05',
  status: 'sampled',
  ...over,
})

const report = (over = {}) => ({
  id: 40,
  task_id: 7,
  plan_id: 2,
  report_date: '2025-07-20',
  result: '合格',
  created_at: '2025-07-20 10:00:00',
  ...over,
})

let answers
function serve(table) {
  answers = { get_tasks_for_report: [], get_report_records: [], get_all_tasks: [], ...table }
  invoke.mockImplementation(async (name, args) => {
    if (!(name in answers)) throw `Command ${name} not found`
    const a = answers[name]
    return typeof a === 'function' ? a(args) : structuredClone(a)
  })
}

const calls = () => invoke.mock.calls.map((c) => c[0])
const LOAD = ['get_tasks_for_report', 'get_report_records', 'get_all_tasks']

let wrapper
let vueErrors
async function mountView() {
  vueErrors = []
  wrapper = mount(ReportList, {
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

const bodyRows = (cls) => wrapper.find(`.${cls}`).findAll(ROWS)
const cellTexts = (row) => row.findAll(CELLS).map((td) => td.text())
const names = () => bodyRows('records-table').map((r) => cellTexts(r)[0])
const dialog = (cls) => wrapper.find(`.${cls}`)
const dialogOpen = (cls) => {
  const d = dialog(cls)
  return d.exists() && d.isVisible()
}
const buttonIn = (el, text) => el.findAll('button').find((b) => b.text() === text)
const pager = () => wrapper.findComponent(ElPagination)
const searchInputs = () => wrapper.find('.report-search').findAll('input')

// Many records over many tasks: task i is "样品{i}" with batch "LOT-{i}".
function manyRecords(n) {
  const tasks = []
  const records = []
  for (let i = 1; i <= n; i++) {
    tasks.push(task({ id: i, sample_name: `样品${i}`, batch_no: `LOT-${i}`, month_num: i % 12 }))
    records.push(report({ id: 1000 - i, task_id: i }))
  }
  return { get_report_records: records, get_all_tasks: tasks }
}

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

describe('ReportList load', () => {
  it('loads waiting tasks, records and all tasks in turn and joins each record with its task', async () => {
    serve({
      get_tasks_for_report: [task({ id: 8, month_num: 12, check_date: '2026-01-05' })],
      get_report_records: [
        report({ id: 41, task_id: 7, result: '不合格' }),
        report({ id: 40, task_id: 99, result: '合格' }),
      ],
      get_all_tasks: [task({ id: 8 }), task({ id: 7, sample_name: '<b>布洛芬</b>', batch_no: 'L-9', month_num: 3 })],
    })
    await mountView()

    expect(invoke.mock.calls).toEqual(LOAD.map((n) => [n]))
    expect(cellTexts(bodyRows('waiting-table')[0]).slice(0, 5)).toEqual([
      '阿莫西林胶囊', 'B2401', '12', '长期', '2026-01-05',
    ])
    const rows = bodyRows('records-table')
    expect(cellTexts(rows[0]).slice(0, 6)).toEqual(['<b>布洛芬</b>', 'L-9', '3', '2025-07-20', '不合格', '2025-07-20 10:00:00'])
    // A record whose task is gone shows no name, no batch and month 0.
    expect(cellTexts(rows[1]).slice(0, 3)).toEqual(['', '', '0'])
    expect(wrapper.find('td b').exists()).toBe(false)

    const tags = rows.map((r) => r.find('.el-tag'))
    expect(tags[0].classes()).toContain('el-tag--danger')
    expect(tags[1].classes()).toContain('el-tag--success')
    expect(wrapper.text()).toContain('共 2 条')
  })

  it.each([
    ['get_tasks_for_report', ['get_tasks_for_report'], 0],
    ['get_report_records', ['get_tasks_for_report', 'get_report_records'], 1],
    ['get_all_tasks', LOAD, 1],
  ])('a failing %s at mount shows no toast and stops the load', async (failing, sent, waitingShown) => {
    serve({
      get_tasks_for_report: [task()],
      get_report_records: [report()],
      get_all_tasks: [task()],
      [failing]: () => {
        throw 'database is locked'
      },
    })
    await mountView()
    expect(calls()).toEqual(sent)
    expect(bodyRows('waiting-table')).toHaveLength(waitingShown)
    expect(bodyRows('records-table')).toHaveLength(0)
    expect(ElMessage.error).not.toHaveBeenCalled()
    expect(vueErrors).toEqual(['database is locked'])
  })
})

describe('ReportList search and pager', () => {
  async function search(name, batch) {
    const [n, b] = searchInputs()
    await n.setValue(name)
    await b.setValue(batch)
    await flushPromises()
  }

  it.each([
    ['lower case finds upper case', 'amox', '', ['AMOXICILLIN', 'Amoxil']],
    ['spaces around the text change nothing', '  AMOX  ', '', ['AMOXICILLIN', 'Amoxil']],
    ['spaces only keep every record', '   ', '', ['AMOXICILLIN', 'Amoxil', '布洛芬']],
    ['batch search ignores case', '', ' b-1 ', ['AMOXICILLIN', '布洛芬']],
    ['both searches keep what matches both', 'AMOX', 'b-1', ['AMOXICILLIN']],
    ['no match leaves the table empty', 'zzz', '', []],
  ])('%s', async (_, name, batch, expected) => {
    serve({
      get_report_records: [report({ id: 3, task_id: 1 }), report({ id: 2, task_id: 2 }), report({ id: 1, task_id: 3 })],
      get_all_tasks: [
        task({ id: 1, sample_name: 'AMOXICILLIN', batch_no: 'B-100' }),
        task({ id: 2, sample_name: 'Amoxil', batch_no: 'C-200' }),
        task({ id: 3, sample_name: '布洛芬', batch_no: 'b-1x' }),
      ],
    })
    await mountView()
    await search(name, batch)
    expect(names()).toEqual(expected)
    expect(wrapper.text()).toContain(`共 ${expected.length} 条`)
    expect(invoke.mock.calls).toHaveLength(3)
  })

  it('pages by 10, 20 or 50 and keeps the page on a search until it lies past the end', async () => {
    serve(manyRecords(45))
    await mountView()
    expect(pager().props('pageSizes')).toEqual([10, 20, 50])
    expect(pager().props('layout')).toBe('total, sizes, prev, pager, next, jumper')
    expect(names()).toHaveLength(10)
    expect(wrapper.text()).toContain('共 45 条')

    await wrapper.findAll('.el-pager li').find((li) => li.text() === '3').trigger('click')
    await flushPromises()
    expect(names()[0]).toBe('样品21')

    // "样品1" matches 样品1 and 样品10..19: 11 records on two pages, so page 3 lies past
    // the end and the pager moves to page 2.
    await search('样品1', '')
    expect(pager().props('currentPage')).toBe(2)
    expect(names()).toEqual(['样品19'])

    // Back to everything: the page stays where it is.
    await search('', '')
    expect(pager().props('currentPage')).toBe(2)
    expect(names()[0]).toBe('样品11')

    pager().vm.$emit('update:page-size', 50)
    await flushPromises()
    expect(pager().props('currentPage')).toBe(1)
    expect(names()).toHaveLength(45)

    pager().vm.$emit('update:page-size', 20)
    await flushPromises()
    pager().vm.$emit('update:current-page', 3)
    await flushPromises()
    expect(names()).toEqual(['样品41', '样品42', '样品43', '样品44', '样品45'])
  })

  it('any load returns to page 1 and keeps the chosen size', async () => {
    serve({ ...manyRecords(45), update_report: () => report() })
    await mountView()
    pager().vm.$emit('update:page-size', 20)
    await flushPromises()
    pager().vm.$emit('update:current-page', 2)
    await flushPromises()
    expect(names()[0]).toBe('样品21')

    await buttonIn(bodyRows('records-table')[0], '编辑').trigger('click')
    await buttonIn(dialog('edit-dialog'), '确定').trigger('click')
    await flushPromises()
    expect(pager().props('currentPage')).toBe(1)
    expect(pager().props('pageSize')).toBe(20)
    expect(names()).toHaveLength(20)
    expect(names()[0]).toBe('样品1')
  })
})

describe('ReportList report dialog', () => {
  async function openFirst() {
    await buttonIn(bodyRows('waiting-table')[0], '报告').trigger('click')
    await flushPromises()
  }
  const pickDate = (d, value) => d.findComponent(ElDatePicker).vm.$emit('update:modelValue', value)
  const pickResult = (d, value) => d.findComponent(ElSelect).vm.$emit('update:modelValue', value)

  it('shows the task with the bare month, sends the report and reloads', async () => {
    serve({
      get_tasks_for_report: [task({ id: 8, plan_id: 5, month_num: 9 })],
      create_report: () => {
        answers.get_tasks_for_report = []
        answers.get_report_records = [report({ id: 50, task_id: 8, result: '不合格' })]
        answers.get_all_tasks = [task({ id: 8, month_num: 9 })]
        return report({ id: 50 })
      },
    })
    await mountView()
    await openFirst()
    const d = dialog('report-dialog')
    expect(dialogOpen('report-dialog')).toBe(true)
    expect(d.find('.el-dialog__title').text()).toBe('报告')
    expect(d.findAll('input').slice(0, 3).map((i) => [i.element.value, i.element.disabled])).toEqual([
      ['阿莫西林胶囊', true],
      ['B2401', true],
      ['9', true],
    ])
    expect(d.findComponent(ElSelect).props('modelValue')).toBe('合格')

    pickDate(d, '2025-08-01')
    pickResult(d, '不合格')
    await flushPromises()
    invoke.mockClear()
    await buttonIn(d, '确定').trigger('click')
    await flushPromises()

    expect(invoke.mock.calls[0]).toEqual([
      'create_report',
      { input: { task_id: 8, plan_id: 5, report_date: '2025-08-01', result: '不合格' } },
    ])
    expect(calls().slice(1)).toEqual(LOAD)
    expect(ElMessage.success).toHaveBeenCalledWith('报告已提交')
    expect(dialogOpen('report-dialog')).toBe(false)
    expect(bodyRows('waiting-table')).toHaveLength(0)
    expect(cellTexts(bodyRows('records-table')[0]).slice(2, 5)).toEqual(['9', '2025-07-20', '不合格'])
  })

  it.each([
    ['no date chosen', undefined],
    ['a cleared date', null],
  ])('warns with %s and sends nothing', async (_, cleared) => {
    serve({ get_tasks_for_report: [task()] })
    await mountView()
    await openFirst()
    const d = dialog('report-dialog')
    if (cleared !== undefined) {
      pickDate(d, '2025-08-01')
      pickDate(d, cleared)
    }
    invoke.mockClear()
    await buttonIn(d, '确定').trigger('click')
    await flushPromises()
    expect(ElMessage.warning).toHaveBeenCalledWith('请选择报告日期')
    expect(invoke).not.toHaveBeenCalled()
    expect(dialogOpen('report-dialog')).toBe(true)
  })

  it('shows a refused report behind "报告失败: " and keeps the date and result', async () => {
    serve({
      get_tasks_for_report: [task()],
      create_report: () => {
        throw '该计划已废止，无法录入报告'
      },
    })
    await mountView()
    await openFirst()
    const d = dialog('report-dialog')
    pickDate(d, '2025-08-01')
    pickResult(d, '不合格')
    await buttonIn(d, '确定').trigger('click')
    await flushPromises()
    expect(ElMessage.error).toHaveBeenCalledWith('报告失败: 该计划已废止，无法录入报告')
    expect(dialogOpen('report-dialog')).toBe(true)
    expect(d.findComponent(ElDatePicker).props('modelValue')).toBe('2025-08-01')
    expect(d.findComponent(ElSelect).props('modelValue')).toBe('不合格')
    expect(buttonIn(d, '确定').classes()).not.toContain('is-loading')
  })

  it('a failed reload after a report shows its text behind the same prefix', async () => {
    serve({
      get_tasks_for_report: [task()],
      create_report: () => {
        answers.get_all_tasks = () => {
          throw 'database is locked'
        }
        return report()
      },
    })
    await mountView()
    await openFirst()
    pickDate(dialog('report-dialog'), '2025-08-01')
    await buttonIn(dialog('report-dialog'), '确定').trigger('click')
    await flushPromises()
    expect(ElMessage.success).toHaveBeenCalledWith('报告已提交')
    expect(ElMessage.error).toHaveBeenCalledWith('报告失败: database is locked')
    expect(dialogOpen('report-dialog')).toBe(false)
  })
})

describe('ReportList edit dialog', () => {
  const setup = (update_report) =>
    serve({
      get_report_records: [report({ id: 41, task_id: 7, result: '不合格' })],
      get_all_tasks: [task({ id: 7, month_num: 6 })],
      update_report,
    })
  async function openFirst() {
    await buttonIn(bodyRows('records-table')[0], '编辑').trigger('click')
    await flushPromises()
    return dialog('edit-dialog')
  }

  it('shows the record and sends id, task_id, date and result', async () => {
    setup(() => report())
    await mountView()
    const d = await openFirst()
    expect(d.find('.el-dialog__title').text()).toBe('编辑报告')
    expect(d.findAll('input').slice(0, 3).map((i) => i.element.value)).toEqual(['阿莫西林胶囊', 'B2401', '6'])
    expect(d.findComponent(ElDatePicker).props('modelValue')).toBe('2025-07-20')
    expect(d.findComponent(ElSelect).props('modelValue')).toBe('不合格')

    d.findComponent(ElDatePicker).vm.$emit('update:modelValue', '2025-07-21')
    d.findComponent(ElSelect).vm.$emit('update:modelValue', '合格')
    invoke.mockClear()
    await buttonIn(d, '确定').trigger('click')
    await flushPromises()
    expect(invoke.mock.calls[0]).toEqual([
      'update_report',
      { input: { id: 41, task_id: 7, report_date: '2025-07-21', result: '合格' } },
    ])
    expect(calls().slice(1)).toEqual(LOAD)
    expect(ElMessage.success).toHaveBeenCalledWith('报告已更新')
    expect(dialogOpen('edit-dialog')).toBe(false)
  })

  it('warns when the date is cleared and sends nothing', async () => {
    setup(() => report())
    await mountView()
    const d = await openFirst()
    d.findComponent(ElDatePicker).vm.$emit('update:modelValue', null)
    invoke.mockClear()
    await buttonIn(d, '确定').trigger('click')
    await flushPromises()
    expect(ElMessage.warning).toHaveBeenCalledWith('请选择报告日期')
    expect(invoke).not.toHaveBeenCalled()
  })

  it('shows a refused update behind "更新失败: "', async () => {
    setup(() => {
      throw 'Query returned no rows'
    })
    await mountView()
    const d = await openFirst()
    await buttonIn(d, '确定').trigger('click')
    await flushPromises()
    expect(ElMessage.error).toHaveBeenCalledWith('更新失败: Query returned no rows')
    expect(dialogOpen('edit-dialog')).toBe(true)
  })
})

describe('ReportList delete', () => {
  it.each([
    ['<b>布洛芬</b>', 'L-9', '确定要删除样品"<b>布洛芬</b>"（批号: L-9）的报告吗？'],
    ['', '', '确定要删除样品""（批号: ）的报告吗？'],
  ])('asks about %j, then deletes by id and taskId', async (name, batch, message) => {
    serve({
      get_report_records: [report({ id: 41, task_id: 7 })],
      get_all_tasks: name ? [task({ id: 7, sample_name: name, batch_no: batch })] : [],
      delete_report: null,
    })
    ElMessageBox.confirm.mockResolvedValue('confirm')
    await mountView()
    invoke.mockClear()
    await buttonIn(bodyRows('records-table')[0], '删除').trigger('click')
    await flushPromises()
    expect(ElMessageBox.confirm).toHaveBeenCalledWith(message, '确认删除', {
      confirmButtonText: '确定',
      cancelButtonText: '取消',
      type: 'warning',
    })
    expect(invoke.mock.calls).toEqual([['delete_report', { id: 41, taskId: 7 }], ...LOAD.map((n) => [n])])
    expect(ElMessage.success).toHaveBeenCalledWith('报告已删除')
  })

  // Split form: the box's rejection is caught on its own and ends the handler; every
  // failure of the command, whatever its text, is shown behind the prefix.
  it.each([
    ['the box dismissed', 'cancel', null, [], null],
    ['the box closed', 'close', null, [], null],
    ['the command refused', 'confirm', 'FOREIGN KEY constraint failed', ['delete_report'], '删除失败: FOREIGN KEY constraint failed'],
    ['the command answering "cancel"', 'confirm', 'cancel', ['delete_report'], '删除失败: cancel'],
  ])('%s', async (_, box, refusal, sent, shown) => {
    serve({
      get_report_records: [report()],
      get_all_tasks: [task()],
      delete_report: () => {
        throw refusal
      },
    })
    if (box === 'confirm') ElMessageBox.confirm.mockResolvedValue('confirm')
    else ElMessageBox.confirm.mockRejectedValue(box)
    await mountView()
    invoke.mockClear()
    await buttonIn(bodyRows('records-table')[0], '删除').trigger('click')
    await flushPromises()
    expect(calls()).toEqual(sent)
    expect(ElMessage.success).not.toHaveBeenCalled()
    if (shown === null) expect(ElMessage.error).not.toHaveBeenCalled()
    else expect(ElMessage.error).toHaveBeenCalledWith(shown)
    expect(vueErrors).toEqual([])
  })
})

describe('ReportList waiting table', () => {
  it('has its columns and widths (the name takes the room left) and a report button a row', async () => {
    serve({ get_tasks_for_report: [task()] })
    await mountView()
    const header = wrapper.find('.waiting-table').findAll('.el-table-v2__header-cell')
    expect(header.map((c) => [c.text(), c.element.style.width, c.element.style.flexGrow])).toEqual([
      ['样品名称', '120px', '1'],
      ['批号', '120px', '0'],
      ['月数', '60px', '0'],
      ['考察类型', '80px', '0'],
      ['待检测日期', '110px', '0'],
      ['操作', '80px', '0'],
    ])
    expect(bodyRows('waiting-table')[0].findAll('button').map((b) => b.text())).toEqual(['报告'])
  })

  it('keeps a long list to a bounded height, renders the rows in view, and reaches the last', async () => {
    const total = 2000
    const many = Array.from({ length: total }, (_, i) => task({ id: total - i, batch_no: `W-${total - i}` }))
    serve({ get_tasks_for_report: many })
    await mountView()
    const waiting = wrapper.find('.waiting-table')
    expect(waiting.element.style.height).toBe('400px')
    expect(bodyRows('waiting-table').length).toBeLessThan(20)
    expect(cellTexts(bodyRows('waiting-table')[0])[1]).toBe(`W-${total}`)
    // The search below the table is in the document at once.
    expect(searchInputs()).toHaveLength(2)

    await waiting.find('.el-table-v2__body > div').trigger('wheel', { deltaY: 40 * total })
    await vi.waitFor(() => {
      expect(bodyRows('waiting-table').some((r) => cellTexts(r)[1] === 'W-1')).toBe(true)
    })
    const last = bodyRows('waiting-table').find((r) => cellTexts(r)[1] === 'W-1')
    await buttonIn(last, '报告').trigger('click')
    await flushPromises()
    expect(dialogOpen('report-dialog')).toBe(true)
    expect(dialog('report-dialog').findAll('input')[1].element.value).toBe('W-1')
  }, 60000)
})
