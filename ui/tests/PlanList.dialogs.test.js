import { describe, it, expect, vi, afterEach } from 'vitest'
import {
  plan,
  task,
  routeBridge,
  callsOf,
  spyFeedback,
  toastLog,
  mountPlanList,
  bodyRows,
  cellTexts,
  buttonsIn,
  click,
  clickInRow,
  chooseOption,
  cleanUp,
  flushPromises,
} from './PlanList.helpers.js'
import { PLAN_INPUT_FIELDS as PLAN_KEYS } from '../src/api/plans.js'

vi.mock('../src/bridge.js', () => ({ invoke: vi.fn() }))
import { invoke } from '../src/bridge.js'

// Filling the dialogs' widgets in a simulated page is slow on a busy machine.
vi.setConfig({ testTimeout: 30000 })

let wrapper
afterEach(async () => {
  vi.useRealTimers()
  await cleanUp(wrapper)
  wrapper = undefined
})

async function mountWith(plans, handlers = {}) {
  routeBridge(invoke, { get_plans: plans, ...handlers })
  const mounted = await mountPlanList()
  wrapper = mounted.wrapper
  return mounted
}

const planDialog = () => wrapper.find('.plan-dialog')
const taskDialog = () => wrapper.find('.task-dialog')
const samplingDialog = () => wrapper.find('.sampling-dialog')
const isOpen = (dialog) => dialog.exists() && dialog.isVisible()

// The plan dialog's form item by its label.
function item(label) {
  const found = planDialog()
    .findAll('.el-form-item')
    .find((it) => it.find('.el-form-item__label').text() === label)
  if (!found) throw new Error(`no form item ${label}`)
  return found
}

async function fill(label, value) {
  const input = item(label).find('input')
  await input.setValue(value)
  await input.trigger('change')
  await flushPromises()
}

async function fillPlan(values) {
  for (const [label, value] of Object.entries(values)) {
    if (label === '启动日期') {
      const input = item(label).find('input')
      await input.setValue(value)
      await input.trigger('keydown', { key: 'Enter', code: 'Enter' })
      await flushPromises()
    } else if (label === '样品类型' || label === '考察类型') {
      await chooseOption(value)
    } else {
      await fill(label, value)
    }
  }
}

const complete = {
  样品名称: '<b>维生素C</b>',
  样品类型: '产品',
  考察类型: '长期',
  考察条件: '25℃/60%RH',
  '有效期(月)': '36',
  批号: 'L-2025-01',
  标准编码: 'YBZ-001',
  启动日期: '2025-03-05',
  存放设备: '',
  存放位置: '',
  样品份数: '20',
}

const confirmButton = () => planDialog().find('.el-dialog__footer .el-button--primary')

describe('new plan', () => {
  it('opens with the defaults, titled for a new plan', async () => {
    await mountWith([])
    await click(wrapper.find('.plan-filter'), '新增计划')
    expect(isOpen(planDialog())).toBe(true)
    expect(planDialog().find('.el-dialog__title').text()).toBe('新增考察计划')
    expect(confirmButton().text()).toBe('确定')
    expect(item('样品类型').text()).toContain('物料')
    expect(item('考察类型').text()).toContain('加速')
    expect(item('有效期(月)').find('input').element.value).toBe('24')
    expect(item('样品份数').find('input').element.value).toBe('1')
    const marked = planDialog()
      .findAll('.el-form-item')
      .filter((it) => it.classes('is-required'))
      .map((it) => it.find('.el-form-item__label').text())
    // every item but the exam condition carries the required mark
    expect(marked).toEqual([
      '样品名称', '样品类型', '考察类型', '有效期(月)', '批号', '标准编码',
      '启动日期', '存放设备', '存放位置', '样品份数',
    ])
  })

  it('creates the plan with the eleven fields, reports, closes and reloads', async () => {
    const spies = spyFeedback()
    await mountWith([])
    await click(wrapper.find('.plan-filter'), '新增计划')
    await fillPlan(complete)
    await click(planDialog().find('.el-dialog__footer'), '确定')
    const sent = callsOf(invoke, 'create_plan')
    expect(sent).toEqual([
      [
        'create_plan',
        {
          input: {
            sample_name: '<b>维生素C</b>',
            sample_type: '产品',
            exam_type: '长期',
            exam_condition: '25℃/60%RH',
            valid_months: 36,
            batch_no: 'L-2025-01',
            standard_code: 'YBZ-001',
            start_date: '2025-03-05',
            storage_device: '',
            storage_location: '',
            quantity: 20,
          },
        },
      ],
    ])
    expect(Object.keys(sent[0][1].input)).toEqual(PLAN_KEYS)
    expect(invoke.mock.calls.map((c) => c[0])).toEqual(['get_plans', 'create_plan', 'get_plans'])
    expect(toastLog(spies)).toEqual([['success', '计划创建成功']])
    await flushPromises()
    expect(planDialog().isVisible()).toBe(false)
    // the next new plan starts from the defaults again
    await click(wrapper.find('.plan-filter'), '新增计划')
    expect(item('样品名称').find('input').element.value).toBe('')
    expect(item('有效期(月)').find('input').element.value).toBe('24')
  })

  it.each(['样品名称', '批号', '标准编码', '启动日期'])(
    'warns and sends nothing while %s is empty',
    async (missing) => {
      const spies = spyFeedback()
      await mountWith([])
      await click(wrapper.find('.plan-filter'), '新增计划')
      const values = { ...complete }
      delete values[missing]
      await fillPlan(values)
      await click(planDialog().find('.el-dialog__footer'), '确定')
      expect(invoke.mock.calls).toEqual([['get_plans']])
      expect(toastLog(spies)).toEqual([['warning', '请填写完整信息']])
      expect(isOpen(planDialog())).toBe(true)
      expect(item('考察条件').find('input').element.value).toBe('25℃/60%RH')
    },
  )

  it.each([
    ['有效期(月)', 'valid_months'],
    ['样品份数', 'quantity'],
  ])('sends a cleared %s as null and keeps the dialog open on the refusal', async (label, key) => {
    const spies = spyFeedback()
    const refusal = `invalid args \`input\` for command \`create_plan\`: invalid type: null, expected i64`
    await mountWith([], { create_plan: () => Promise.reject(refusal) })
    await click(wrapper.find('.plan-filter'), '新增计划')
    await fillPlan({ ...complete, [label]: '' })
    await click(planDialog().find('.el-dialog__footer'), '确定')
    expect(callsOf(invoke, 'create_plan')[0][1].input[key]).toBeNull()
    expect(toastLog(spies)).toEqual([['error', refusal]])
    expect(isOpen(planDialog())).toBe(true)
    expect(planDialog().find('.el-dialog__title').text()).toBe('新增考察计划')
    expect(item('批号').find('input').element.value).toBe('L-2025-01')
    expect(callsOf(invoke, 'get_plans')).toHaveLength(1)
    expect(confirmButton().classes()).not.toContain('is-loading')
  })

  it('reports a failed reload after the success toast, with the dialog already closed', async () => {
    const spies = spyFeedback()
    let loads = 0
    await mountWith(null, { get_plans: () => (loads++ === 0 ? [] : Promise.reject('database is locked')) })
    await click(wrapper.find('.plan-filter'), '新增计划')
    await fillPlan(complete)
    await click(planDialog().find('.el-dialog__footer'), '确定')
    expect(toastLog(spies)).toEqual([
      ['success', '计划创建成功'],
      ['error', 'database is locked'],
    ])
    expect(planDialog().isVisible()).toBe(false)
  })

  it('keeps the confirm button busy while the save is under way', async () => {
    let answer
    await mountWith([], { create_plan: () => new Promise((resolve) => (answer = resolve)) })
    await click(wrapper.find('.plan-filter'), '新增计划')
    await fillPlan(complete)
    await confirmButton().trigger('click')
    await flushPromises()
    expect(confirmButton().classes()).toContain('is-loading')
    await confirmButton().trigger('click')
    await flushPromises()
    expect(callsOf(invoke, 'create_plan')).toHaveLength(1)
    answer(plan())
    await flushPromises()
    expect(confirmButton().classes()).not.toContain('is-loading')
  })
})

describe('edit plan', () => {
  const stored = plan({
    id: 5,
    sample_name: '阿莫西林',
    sample_type: '产品',
    exam_type: '长期',
    exam_condition: '30℃',
    valid_months: 36,
    batch_no: 'AM-1',
    standard_code: 'S-9',
    start_date: '2024-02-29',
    storage_device: '箱2',
    storage_location: 'B-3',
    quantity: 8,
  })

  const lockable = ['考察类型', '有效期(月)', '启动日期']
  const isDisabled = (label) => item(label).find('input').element.disabled

  it.each([
    [0, false],
    [1, true],
    [3, true],
  ])('with %i sampling records locks the schedule fields: %s', async (count, locked) => {
    await mountWith([stored], { get_sampling_count_by_plan: count })
    await clickInRow(wrapper, '阿莫西林', '编辑')
    expect(callsOf(invoke, 'get_sampling_count_by_plan')).toEqual([
      ['get_sampling_count_by_plan', { planId: 5 }],
    ])
    expect(isOpen(planDialog())).toBe(true)
    for (const label of lockable) expect(isDisabled(label), label).toBe(locked)
    for (const label of ['样品名称', '样品类型', '考察条件', '批号', '标准编码', '存放设备', '存放位置', '样品份数']) {
      expect(isDisabled(label), label).toBe(false)
    }
  })

  it('saves the edited plan by id without its status or creation time', async () => {
    const spies = spyFeedback()
    await mountWith([stored], { get_sampling_count_by_plan: 2 })
    await clickInRow(wrapper, '阿莫西林', '编辑')
    expect(planDialog().find('.el-dialog__title').text()).toBe('编辑计划')
    expect(confirmButton().text()).toBe('保存')
    expect(item('启动日期').find('input').element.value).toBe('2024-02-29')
    await fill('存放位置', 'C-1')
    await click(planDialog().find('.el-dialog__footer'), '保存')
    const sent = callsOf(invoke, 'update_plan')
    expect(sent).toEqual([
      [
        'update_plan',
        {
          input: {
            id: 5,
            sample_name: '阿莫西林',
            sample_type: '产品',
            exam_type: '长期',
            exam_condition: '30℃',
            valid_months: 36,
            batch_no: 'AM-1',
            standard_code: 'S-9',
            start_date: '2024-02-29',
            storage_device: '箱2',
            storage_location: 'C-1',
            quantity: 8,
          },
        },
      ],
    ])
    expect(Object.keys(sent[0][1].input)).toEqual(['id', ...PLAN_KEYS])
    expect(toastLog(spies)).toEqual([['success', '计划已更新']])
    expect(invoke.mock.calls.at(-1)).toEqual(['get_plans'])
    expect(planDialog().isVisible()).toBe(false)
  })

  it('keeps edit mode and the typed form when the update fails', async () => {
    const spies = spyFeedback()
    await mountWith([stored], { update_plan: () => Promise.reject('Query returned no rows') })
    await clickInRow(wrapper, '阿莫西林', '编辑')
    await fill('批号', 'AM-2')
    await click(planDialog().find('.el-dialog__footer'), '保存')
    expect(toastLog(spies)).toEqual([['error', 'Query returned no rows']])
    expect(planDialog().find('.el-dialog__title').text()).toBe('编辑计划')
    expect(item('批号').find('input').element.value).toBe('AM-2')
    await click(planDialog().find('.el-dialog__footer'), '保存')
    expect(callsOf(invoke, 'update_plan').map((c) => c[1].input.id)).toEqual([5, 5])
  })

  it('does not open the dialog when the sampling count fails', async () => {
    const spies = spyFeedback()
    const { unhandled } = await mountWith([stored], {
      get_sampling_count_by_plan: () => Promise.reject('database is locked'),
    })
    await clickInRow(wrapper, '阿莫西林', '编辑')
    expect(isOpen(planDialog())).toBe(false)
    expect(toastLog(spies)).toEqual([])
    expect(unhandled).toEqual(['database is locked'])
  })

  it('after a cancelled locked edit, a new plan opens unlocked with the defaults and is created', async () => {
    const spies = spyFeedback()
    await mountWith([stored], { get_sampling_count_by_plan: 4 })
    await clickInRow(wrapper, '阿莫西林', '编辑')
    expect(isDisabled('考察类型')).toBe(true)
    await click(planDialog().find('.el-dialog__footer'), '取消')
    await click(wrapper.find('.plan-filter'), '新增计划')
    expect(planDialog().find('.el-dialog__title').text()).toBe('新增考察计划')
    expect(item('样品名称').find('input').element.value).toBe('')
    for (const label of lockable) expect(isDisabled(label), label).toBe(false)
    await fillPlan(complete)
    await click(planDialog().find('.el-dialog__footer'), '确定')
    expect(callsOf(invoke, 'create_plan')).toHaveLength(1)
    expect(callsOf(invoke, 'update_plan')).toHaveLength(0)
    expect(toastLog(spies)).toEqual([['success', '计划创建成功']])
  })
})

describe('task dialog', () => {
  // Fakes only the clock; the widgets' own timers keep running.
  function setClock(tz, iso) {
    vi.stubEnv('TZ', tz)
    vi.useFakeTimers({ toFake: ['Date'] })
    vi.setSystemTime(new Date(iso))
  }

  async function openTasks(tasks, handlers = {}) {
    await mountWith([plan({ id: 1, sample_name: '维C' })], { get_tasks_by_plan: tasks, ...handlers })
    await clickInRow(wrapper, '维C', '任务')
  }

  const taskRows = () => bodyRows(wrapper, '.task-dialog')

  it('lists the plan schedule with its status tags', async () => {
    setClock('UTC', '2025-06-01T12:00:00Z')
    await openTasks([
      task({ month_num: 1, check_date: '2025-02-15', status: 'pending' }),
      task({ month_num: 2, check_date: '2025-03-15', status: 'sampled' }),
      task({ month_num: 3, check_date: '2025-04-15', status: 'reported' }),
    ])
    expect(callsOf(invoke, 'get_tasks_by_plan')).toEqual([['get_tasks_by_plan', { planId: 1 }]])
    expect(isOpen(taskDialog())).toBe(true)
    expect(taskRows().map((r) => cellTexts(r))).toEqual([
      ['1', '样品1', 'B1', '加速', 'STD-1', '2025-02-15', '待取样', '取样'],
      ['2', '样品1', 'B1', '加速', 'STD-1', '2025-03-15', '已取样', '取样'],
      ['3', '样品1', 'B1', '加速', 'STD-1', '2025-04-15', '已报告', ''],
    ])
    expect(taskRows().map((r) => r.find('.el-tag').classes().find((c) => /^el-tag--(info|warning|success)$/.test(c)))).toEqual([
      'el-tag--info',
      'el-tag--warning',
      'el-tag--success',
    ])
  })

  it.each([
    // zone, instant, local date there; UTC date differs on the first two
    ['Asia/Shanghai', '2025-03-09T17:30:00Z', { '2025-03-09': true, '2025-03-10': true, '2025-03-11': false }],
    ['America/New_York', '2025-03-10T02:00:00Z', { '2025-03-09': true, '2025-03-10': false }],
    ['UTC', '2025-12-31T23:59:00Z', { '2025-12-31': true, '2026-01-01': false }],
  ])('offers sampling by the local date in %s', async (tz, iso, due) => {
    setClock(tz, iso)
    const dates = Object.keys(due)
    await openTasks(dates.map((d) => task({ check_date: d, status: 'pending' })))
    const offered = Object.fromEntries(taskRows().map((r, i) => [dates[i], buttonsIn(r).includes('取样')]))
    expect(offered).toEqual(due)
  })

  it('offers sampling on due tasks of a disabled plan', async () => {
    setClock('UTC', '2025-06-01T12:00:00Z')
    routeBridge(invoke, {
      get_plans: [plan({ id: 2, sample_name: '停用', status: 'disabled' })],
      get_tasks_by_plan: [task({ plan_id: 2, check_date: '2025-01-01' })],
    })
    wrapper = (await mountPlanList()).wrapper
    await chooseOption('全部')
    await clickInRow(wrapper, '停用', '任务')
    expect(buttonsIn(taskRows()[0])).toEqual(['取样'])
  })

  it('does not open when the schedule cannot be read', async () => {
    const spies = spyFeedback()
    const { unhandled } = await mountWith([plan({ sample_name: '维C' })], {
      get_tasks_by_plan: () => Promise.reject('database is locked'),
    })
    await clickInRow(wrapper, '维C', '任务')
    expect(isOpen(taskDialog())).toBe(false)
    expect(toastLog(spies)).toEqual([])
    expect(unhandled).toEqual(['database is locked'])
  })
})

describe('sampling from the task dialog', () => {
  const due = () =>
    task({
      id: 31,
      plan_id: 8,
      month_num: 3,
      sample_name: '<i>维C</i>',
      batch_no: 'VC-1',
      check_date: '2000-01-01',
      status: 'pending',
    })

  async function openSampling(handlers = {}) {
    await mountWith([plan({ id: 8, sample_name: '维C' })], {
      get_tasks_by_plan: [due()],
      ...handlers,
    })
    await clickInRow(wrapper, '维C', '任务')
    await click(bodyRows(wrapper, '.task-dialog')[0], '取样')
  }

  const samplingInputs = () => samplingDialog().findAll('.el-form-item input, .el-form-item textarea')

  it('opens over the task dialog with the task shown and quantity 1', async () => {
    await openSampling()
    expect(isOpen(samplingDialog())).toBe(true)
    expect(isOpen(taskDialog())).toBe(true)
    const inputs = samplingInputs()
    expect(inputs.map((i) => i.element.value)).toEqual(['<i>维C</i>', 'VC-1', '3月', '1', ''])
    expect(inputs.map((i) => i.element.disabled)).toEqual([true, true, true, false, false])
  })

  it('records the sampling, reports it and refreshes the schedule but not the plans', async () => {
    const spies = spyFeedback()
    let reads = 0
    await openSampling({
      get_tasks_by_plan: () => [{ ...due(), status: reads++ === 0 ? 'pending' : 'sampled' }],
    })
    const [, , , quantity, remark] = samplingInputs()
    await quantity.setValue('4')
    await quantity.trigger('change')
    await remark.setValue('留样<script>')
    await click(samplingDialog().find('.el-dialog__footer'), '确定')
    const sent = callsOf(invoke, 'create_sampling')
    expect(sent).toEqual([
      [
        'create_sampling',
        {
          input: {
            task_id: 31,
            plan_id: 8,
            sample_name: '<i>维C</i>',
            batch_no: 'VC-1',
            month_num: 3,
            quantity: 4,
            remark: '留样<script>',
          },
        },
      ],
    ])
    expect(Object.keys(sent[0][1].input)).toEqual([
      'task_id', 'plan_id', 'sample_name', 'batch_no', 'month_num', 'quantity', 'remark',
    ])
    expect(invoke.mock.calls.map((c) => c[0])).toEqual([
      'get_plans', 'get_tasks_by_plan', 'create_sampling', 'get_tasks_by_plan',
    ])
    expect(callsOf(invoke, 'get_tasks_by_plan').at(-1)).toEqual(['get_tasks_by_plan', { planId: 8 }])
    expect(toastLog(spies)).toEqual([['success', '取样记录已添加']])
    expect(samplingDialog().isVisible()).toBe(false)
    expect(cellTexts(bodyRows(wrapper, '.task-dialog')[0])[6]).toBe('已取样')
  })

  it('keeps the dialog and its values when the plan is disabled', async () => {
    const spies = spyFeedback()
    await openSampling({ create_sampling: () => Promise.reject('该计划已废止，无法取样') })
    const remark = samplingInputs()[4]
    await remark.setValue('第一次')
    await click(samplingDialog().find('.el-dialog__footer'), '确定')
    expect(toastLog(spies)).toEqual([['error', '该计划已废止，无法取样']])
    expect(isOpen(samplingDialog())).toBe(true)
    expect(samplingInputs()[4].element.value).toBe('第一次')
    expect(callsOf(invoke, 'get_tasks_by_plan')).toHaveLength(1)
    expect(samplingDialog().find('.el-dialog__footer .el-button--primary').classes()).not.toContain('is-loading')
  })

  it('reports a failed refresh after the success toast and keeps the old statuses', async () => {
    const spies = spyFeedback()
    let reads = 0
    await openSampling({
      get_tasks_by_plan: () => (reads++ === 0 ? [due()] : Promise.reject('disk I/O error')),
    })
    await click(samplingDialog().find('.el-dialog__footer'), '确定')
    expect(toastLog(spies)).toEqual([
      ['success', '取样记录已添加'],
      ['error', 'disk I/O error'],
    ])
    expect(samplingDialog().isVisible()).toBe(false)
    expect(cellTexts(bodyRows(wrapper, '.task-dialog')[0])[6]).toBe('待取样')
  })

  it('keeps the confirm button busy while the sampling is under way', async () => {
    let answer
    await openSampling({ create_sampling: () => new Promise((resolve) => (answer = resolve)) })
    const confirm = () => samplingDialog().find('.el-dialog__footer .el-button--primary')
    await confirm().trigger('click')
    await flushPromises()
    expect(confirm().classes()).toContain('is-loading')
    await confirm().trigger('click')
    await flushPromises()
    expect(callsOf(invoke, 'create_sampling')).toHaveLength(1)
    answer({})
    await flushPromises()
    expect(confirm().classes()).not.toContain('is-loading')
  })
})
