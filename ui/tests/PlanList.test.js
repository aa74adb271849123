import { describe, it, expect, vi, afterEach } from 'vitest'
import { ElMessageBox } from 'element-plus'
import {
  plan,
  routeBridge,
  callsOf,
  spyFeedback,
  toastLog,
  stubConfirm,
  mountPlanList,
  bodyRows,
  cellTexts,
  buttonsIn,
  click,
  clickInRow,
  sampleNames,
  chooseOption,
  cleanUp,
  flushPromises,
} from './PlanList.helpers.js'

vi.mock('../src/bridge.js', () => ({ invoke: vi.fn() }))
import { invoke } from '../src/bridge.js'

// Filling the dialogs' widgets in a simulated page is slow on a busy machine.
vi.setConfig({ testTimeout: 30000 })

let wrapper
afterEach(async () => {
  await cleanUp(wrapper)
  wrapper = undefined
})

async function mountWith(plans, handlers = {}) {
  routeBridge(invoke, { get_plans: plans, ...handlers })
  const mounted = await mountPlanList()
  wrapper = mounted.wrapper
  return mounted
}

async function typeFilter(placeholder, text) {
  await wrapper.find(`.plan-filter input[placeholder="${placeholder}"]`).setValue(text)
  await flushPromises()
}

describe('plan table', () => {
  it('loads the plans once on mount, with no argument object, and lists only active ones', async () => {
    await mountWith([
      plan({ sample_name: '甲', status: 'active' }),
      plan({ sample_name: '乙', status: 'disabled' }),
      plan({ sample_name: '丙', status: 'closed' }),
      plan({ sample_name: '丁', status: 'active' }),
    ])
    expect(invoke.mock.calls).toEqual([['get_plans']])
    expect(sampleNames(wrapper)).toEqual(['甲', '丁'])
    expect(wrapper.find('.plan-filter .el-select').text()).toContain('进行中')
  })

  it('shows every field of a plan in column order', async () => {
    const p = plan({ id: 7, quantity: 12, valid_months: 36, exam_type: '长期', sample_type: '产品' })
    await mountWith([p])
    expect(cellTexts(bodyRows(wrapper)[0])).toEqual([
      '1',
      p.sample_name,
      '产品',
      '长期',
      p.exam_condition,
      '36',
      p.batch_no,
      p.standard_code,
      p.start_date,
      p.storage_device,
      p.storage_location,
      '12',
      '进行中',
      '任务编辑废止关闭删除',
    ])
  })

  it.each([
    ['active', '进行中', 'el-tag--success', ['任务', '编辑', '废止', '关闭', '删除']],
    ['disabled', '已废止', 'el-tag--danger', ['任务', '启用', '删除']],
    ['closed', '已关闭', 'el-tag--info', ['任务', '删除']],
    ['archived', null, null, ['任务', '删除']],
  ])('a plan with status %s shows tag %s and its own actions', async (status, tagText, tagClass, actions) => {
    await mountWith([plan({ status })])
    await chooseOption('全部')
    const row = bodyRows(wrapper)[0]
    const tag = row.find('.el-tag')
    if (tagText === null) {
      expect(tag.exists()).toBe(false)
      expect(cellTexts(row)[12]).toBe('')
    } else {
      expect(tag.text()).toBe(tagText)
      expect(tag.classes()).toContain(tagClass)
    }
    expect(buttonsIn(row)).toEqual(actions)
  })

  it('shows a name holding mark-up as text', async () => {
    const name = '<img src=x onerror="window.__hit=1"><b>粗体</b>'
    await mountWith([plan({ sample_name: name, batch_no: '<i>B</i>' })])
    const row = bodyRows(wrapper)[0]
    expect(cellTexts(row)[1]).toBe(name)
    expect(row.find('img').exists()).toBe(false)
    expect(row.find('b').exists()).toBe(false)
    expect(row.find('i').exists()).toBe(false)
  })

  it('stays empty and quiet when the first load fails', async () => {
    const spies = spyFeedback()
    const { unhandled } = await mountWith(null, { get_plans: () => Promise.reject('database is locked') })
    expect(bodyRows(wrapper)).toHaveLength(0)
    expect(toastLog(spies)).toEqual([])
    expect(unhandled).toEqual(['database is locked'])
  })
})

describe('filter', () => {
  const plans = [
    plan({ sample_name: 'Aspirin', batch_no: 'LOT-001' }),
    plan({ sample_name: 'aspirin 片', batch_no: 'lot-002' }),
    plan({ sample_name: '阿司匹林', batch_no: 'LOT-101', status: 'closed' }),
    plan({ sample_name: 'Ibuprofen', batch_no: 'X9', status: 'disabled' }),
  ]

  it.each([
    ['name is case-sensitive', { 样品名称: 'asp' }, null, ['aspirin 片']],
    ['name with a trailing space keeps only names holding the space', { 样品名称: 'aspirin ' }, null, ['aspirin 片']],
    ['upper-case name', { 样品名称: 'Asp' }, null, ['Aspirin']],
    ['batch contains', { 批号: 'LOT-1' }, '全部', ['阿司匹林']],
    ['batch is case-sensitive', { 批号: 'lot' }, '全部', ['aspirin 片']],
    ['name and batch together', { 样品名称: 'spirin', 批号: 'LOT' }, null, ['Aspirin']],
    ['all statuses', {}, '全部', ['Aspirin', 'aspirin 片', '阿司匹林', 'Ibuprofen']],
    ['disabled only', {}, '已废止', ['Ibuprofen']],
    ['closed only', {}, '已关闭', ['阿司匹林']],
  ])('%s', async (_, texts, status, expected) => {
    await mountWith(plans)
    for (const [placeholder, text] of Object.entries(texts)) await typeFilter(placeholder, text)
    if (status) await chooseOption(status)
    expect(sampleNames(wrapper)).toEqual(expected)
  })

  it('lists every plan once the status select is cleared', async () => {
    await mountWith(plans)
    const select = wrapper.find('.plan-filter .el-select')
    await select.trigger('mouseenter')
    await flushPromises()
    await wrapper.find('.plan-filter .el-select__clear').trigger('click')
    await flushPromises()
    expect(sampleNames(wrapper)).toHaveLength(4)
    expect(wrapper.find('.plan-filter .el-select__placeholder.is-transparent').text()).toBe('状态')
  })

  it('shows the chosen "全部" in the status select', async () => {
    await mountWith(plans)
    await chooseOption('全部')
    expect(wrapper.find('.plan-filter .el-select__placeholder:not(.is-transparent)').text()).toBe('全部')
    expect(sampleNames(wrapper)).toHaveLength(4)
  })
})

describe('pager', () => {
  const sixteen = () => Array.from({ length: 16 }, (_, i) => plan({ sample_name: `P${i + 1}` }))

  it('pages by 15 and numbers the rows from 1 on every page', async () => {
    await mountWith([...sixteen(), plan({ sample_name: 'gone', status: 'closed' })])
    expect(wrapper.find('.el-pagination__total').text()).toBe('共 16 条')
    expect(wrapper.findAll('.el-pager li').map((li) => li.text())).toEqual(['1', '2'])
    expect(bodyRows(wrapper)).toHaveLength(15)
    await wrapper.find('.el-pagination .btn-next').trigger('click')
    await flushPromises()
    const rows = bodyRows(wrapper)
    expect(rows.map((r) => cellTexts(r).slice(0, 2))).toEqual([['1', 'P16']])
  })

  it('moves back to the last page when a filter shrinks the list', async () => {
    await mountWith(sixteen())
    await wrapper.find('.el-pagination .btn-next').trigger('click')
    await flushPromises()
    await typeFilter('样品名称', 'P1')
    // P1 and P10..P16: eight plans, one page
    expect(wrapper.find('.el-pager li.is-active').text()).toBe('1')
    expect(sampleNames(wrapper)).toEqual(['P1', 'P10', 'P11', 'P12', 'P13', 'P14', 'P15', 'P16'])
  })

  it('keeps the current page when the filter still leaves it', async () => {
    const plans = Array.from({ length: 31 }, (_, i) => plan({ sample_name: i < 30 ? `K${i}` : 'other' }))
    await mountWith(plans)
    await wrapper.find('.el-pagination .btn-next').trigger('click')
    await flushPromises()
    await typeFilter('样品名称', 'K')
    expect(wrapper.find('.el-pager li.is-active').text()).toBe('2')
    expect(sampleNames(wrapper)[0]).toBe('K15')
  })
})

describe('disable, close and delete', () => {
  const actions = [
    {
      label: '废止',
      command: 'disable_plan',
      message: '确定废止计划「{name}」吗？废止后该计划无法再取样和录入报告。',
      title: '确认废止',
      type: 'warning',
      done: '计划已废止',
    },
    {
      label: '关闭',
      command: 'close_plan',
      message: '确定关闭计划「{name}」吗？',
      title: '确认关闭',
      type: 'info',
      done: '计划已关闭',
    },
    {
      label: '删除',
      command: 'delete_plan',
      message: '确定删除计划「{name}」吗？该操作不可恢复。',
      title: '确认删除',
      type: 'warning',
      done: '计划已删除',
    },
  ]

  describe.each(actions)('$label', ({ label, command, message, title, type, done }) => {
    it('asks, sends the plan id, reports and reloads', async () => {
      const spies = spyFeedback()
      const confirm = stubConfirm('confirm')
      await mountWith([plan({ id: 42, sample_name: '<b>维C</b>' })])
      await clickInRow(wrapper, '<b>维C</b>', label)
      expect(confirm).toHaveBeenCalledWith(message.replace('{name}', '<b>维C</b>'), title, {
        confirmButtonText: '确定',
        cancelButtonText: '取消',
        type,
      })
      expect(invoke.mock.calls).toEqual([['get_plans'], [command, { planId: 42 }], ['get_plans']])
      expect(toastLog(spies)).toEqual([['success', done]])
    })

    it('does nothing when the box is dismissed', async () => {
      const spies = spyFeedback()
      stubConfirm('cancel')
      const { unhandled } = await mountWith([plan({ sample_name: 'X' })])
      await clickInRow(wrapper, 'X', label)
      expect(invoke.mock.calls).toEqual([['get_plans']])
      expect(toastLog(spies)).toEqual([])
      expect(unhandled).toEqual([])
    })

    it('shows the command error unchanged and keeps the list', async () => {
      const spies = spyFeedback()
      stubConfirm('confirm')
      const error = '<b>FOREIGN KEY</b> constraint failed'
      await mountWith([plan({ sample_name: 'X' })], { [command]: () => Promise.reject(error) })
      await clickInRow(wrapper, 'X', label)
      expect(callsOf(invoke, 'get_plans')).toHaveLength(1)
      expect(toastLog(spies)).toEqual([['error', error]])
      expect(sampleNames(wrapper)).toEqual(['X'])
    })

    it('reports a failed reload after the success toast', async () => {
      const spies = spyFeedback()
      stubConfirm('confirm')
      let loads = 0
      await mountWith(null, {
        get_plans: () => (loads++ === 0 ? [plan({ sample_name: 'X' })] : Promise.reject('disk I/O error')),
      })
      await clickInRow(wrapper, 'X', label)
      expect(toastLog(spies)).toEqual([
        ['success', done],
        ['error', 'disk I/O error'],
      ])
      expect(sampleNames(wrapper)).toEqual(['X'])
    })
  })

  it('shows the refusal to delete a plan with records', async () => {
    const spies = spyFeedback()
    stubConfirm('confirm')
    await mountWith([plan({ sample_name: 'X' })], {
      delete_plan: () => Promise.reject('该计划已有取样或报告记录，无法删除'),
    })
    await clickInRow(wrapper, 'X', '删除')
    expect(toastLog(spies)).toEqual([['error', '该计划已有取样或报告记录，无法删除']])
    const toast = document.body.querySelector('.el-message--error')
    expect(toast.textContent).toContain('该计划已有取样或报告记录，无法删除')
  })

  it('shows an error text holding mark-up as text in the toast', async () => {
    stubConfirm('confirm')
    spyFeedback()
    await mountWith([plan({ sample_name: 'X' })], {
      close_plan: () => Promise.reject('<img src=x><u>bad</u>'),
    })
    await clickInRow(wrapper, 'X', '关闭')
    const toast = document.body.querySelector('.el-message--error')
    expect(toast.textContent).toContain('<img src=x><u>bad</u>')
    expect(toast.querySelector('img, u')).toBeNull()
  })

  it.each([
    [
      '取消',
      async () =>
        [...document.body.querySelectorAll('.el-message-box button')]
          .find((b) => b.textContent.trim() === '取消')
          .click(),
    ],
    ['Esc', async () => document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', code: 'Escape' }))],
  ])('the real box dismissed with %s sends nothing and shows nothing', async (_, dismiss) => {
    const spies = spyFeedback()
    const confirm = vi.spyOn(ElMessageBox, 'confirm')
    const { unhandled } = await mountWith([plan({ sample_name: 'X' })])
    const handled = clickInRow(wrapper, 'X', '删除')
    await flushPromises()
    expect(confirm).toHaveBeenCalledTimes(1)
    expect(document.body.querySelector('.el-message-box')).not.toBeNull()
    await dismiss()
    await handled
    await flushPromises()
    await expect(confirm.mock.results[0].value).rejects.toBe('cancel')
    expect(invoke.mock.calls).toEqual([['get_plans']])
    expect(toastLog(spies)).toEqual([])
    expect(unhandled).toEqual([])
  })
})

describe('enable', () => {
  it('enables without asking, reports and reloads', async () => {
    const spies = spyFeedback()
    const confirm = vi.spyOn(ElMessageBox, 'confirm')
    await mountWith([plan({ id: 9, sample_name: 'X', status: 'disabled' })])
    await chooseOption('全部')
    await clickInRow(wrapper, 'X', '启用')
    expect(confirm).not.toHaveBeenCalled()
    expect(invoke.mock.calls).toEqual([['get_plans'], ['enable_plan', { planId: 9 }], ['get_plans']])
    expect(toastLog(spies)).toEqual([['success', '计划已启用']])
  })

  it('shows nothing when enabling fails, and does not reload', async () => {
    const spies = spyFeedback()
    const { unhandled } = await mountWith([plan({ sample_name: 'X', status: 'disabled' })], {
      enable_plan: () => Promise.reject('database is locked'),
    })
    await chooseOption('全部')
    await clickInRow(wrapper, 'X', '启用')
    expect(callsOf(invoke, 'get_plans')).toHaveLength(1)
    expect(toastLog(spies)).toEqual([])
    expect(unhandled).toEqual(['database is locked'])
  })

  it('shows only the success toast when the reload after enabling fails', async () => {
    const spies = spyFeedback()
    let loads = 0
    const { unhandled } = await mountWith(null, {
      get_plans: () =>
        loads++ === 0 ? [plan({ sample_name: 'X', status: 'disabled' })] : Promise.reject('disk I/O error'),
    })
    await chooseOption('全部')
    await clickInRow(wrapper, 'X', '启用')
    expect(toastLog(spies)).toEqual([['success', '计划已启用']])
    expect(unhandled).toEqual(['disk I/O error'])
  })
})
