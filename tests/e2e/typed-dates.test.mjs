// Dates typed into the date fields of the plan and report dialogs, through the real program:
// a date that does not exist is refused (the field keeps its value, nothing rolls over into
// the next month, nothing such is stored) and a real one is taken.
import { describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { SCHEMA, buttonInRow, clickVisible, expectToast, openView, programOn, typeInto, waitDialog, waitIdle } from './view-helpers.mjs'

// A plan started 2024-01-15 and never sampled (so its start date may still change), and a
// plan whose 3-month task is sampled and awaits its report.
const STORE = `${SCHEMA}
INSERT INTO plans (id, sample_name, sample_type, exam_type, exam_condition, valid_months, batch_no, standard_code, start_date, storage_device, storage_location, quantity) VALUES
  (1, '稳定A', '物料', '长期', '', 24, 'B2023010066', 'STD-1', '2024-01-15', '箱1', 'A-01', 10),
  (2, '稳定C', '物料', '长期', '', 24, 'B2023110305', 'STD-3', '2023-11-30', '箱1', 'A-02', 10);
INSERT INTO tasks (plan_id, month_num, sample_name, batch_no, exam_type, standard_code, start_date, check_date, status) VALUES
  (1, 3, '稳定A', 'B2023010066', '长期', 'STD-1', '2024-01-15', '2024-04-15', 'pending'),
  (2, 3, '稳定C', 'B2023110305', '长期', 'STD-3', '2023-11-30', '2024-02-29', 'sampled');
INSERT INTO sampling_records (task_id, plan_id, sample_name, batch_no, month_num, quantity, remark) VALUES (2, 2, '稳定C', 'B2023110305', 3, 2, '');
`

// Typed text, how the field is left, and the date lenient reading would have made of it.
const IMPOSSIBLE = [
  ['2024-13-45', 'Enter', '2025-02-14'],
  ['2023-02-29', 'Tab', '2023-03-01'],
  ['2024-04-31', 'click', '2024-05-01'],
  ['2024-02-30', 'Enter', '2024-03-01'],
]

// The input of a dialog's form item, by the item's label.
async function inputOf(page, dialog, label) {
  const handle = await page.evaluateHandle(
    (d, lbl) =>
      [...document.querySelectorAll(`.${d} .el-form-item`)]
        .find((it) => it.querySelector('.el-form-item__label')?.textContent.trim() === lbl)
        ?.querySelector('input') ?? null,
    dialog,
    label,
  )
  const el = handle.asElement()
  assert.ok(el, `field ${label} in .${dialog}`)
  return el
}

const valueOf = (input) => input.evaluate((i) => i.value)

// Types `text` and leaves the field as a user would: Enter then Tab, Tab, or a click on the
// dialog's title. Answers what the field showed after the key and after leaving.
async function typeAndLeave(page, dialog, input, text, how) {
  await typeInto(input, text)
  const shown = []
  if (how === 'Enter') {
    await input.press('Enter')
    await waitIdle(page)
    shown.push(await valueOf(input))
    await input.press('Tab')
  } else if (how === 'Tab') {
    await input.press('Tab')
  } else {
    await (await page.$(`.${dialog} .el-dialog__title`)).click()
  }
  await waitIdle(page)
  shown.push(await valueOf(input))
  return shown
}

// Every impossible date typed into the field, each followed by a check of what it showed.
async function refuseAll(page, dialog, label, kept) {
  for (const [text, how, rolled] of IMPOSSIBLE) {
    const shown = await typeAndLeave(page, dialog, await inputOf(page, dialog, label), text, how)
    assert.ok(!shown.includes(rolled), `${text} (${how}) showed ${rolled}`)
    // Enter leaves the text as typed, to be corrected; leaving the field brings back its value.
    assert.deepEqual(shown, how === 'Enter' ? [text, kept] : [kept], `${text} (${how})`)
  }
}

describe('typed dates in the plan dialog', () => {
  // Each dialog's cases with a program of their own, so that a failure in one leaves no
  // dialog open over the other.
  const ctx = programOn(STORE)

  it('refuses an impossible 启动日期 and takes a real one', async () => {
    const { app, page } = ctx
    const planRows = () => app.query('SELECT sample_name, start_date FROM plans WHERE id <> 2 ORDER BY id')
    // Editing: the plan keeps its start date.
    await (await buttonInRow(page, '.planlist', 'plan-table', '稳定A', '编辑')).click()
    await waitDialog(page, 'plan-dialog')
    await refuseAll(page, 'plan-dialog', '启动日期', '2024-01-15')
    await expectToast(page, () => clickVisible(page, '.plan-dialog .el-dialog__footer', '保存'), 'success', '计划已更新')
    await waitDialog(page, 'plan-dialog', false)
    assert.deepEqual(await planRows(), [{ sample_name: '稳定A', start_date: '2024-01-15' }])

    // A new plan: the refused date leaves the field empty, so the plan is not saved.
    await clickVisible(page, '.plan-filter', '新增计划')
    await waitDialog(page, 'plan-dialog')
    for (const [label, value] of [['样品名称', '稳定B'], ['批号', 'B2024020029'], ['标准编码', 'STD-2'], ['存放设备', '箱2'], ['存放位置', 'B-02']]) {
      await typeInto(await inputOf(page, 'plan-dialog', label), value)
    }
    await refuseAll(page, 'plan-dialog', '启动日期', '')
    await expectToast(page, () => clickVisible(page, '.plan-dialog .el-dialog__footer', '确定'), 'warning', '请填写完整信息')
    assert.equal((await planRows()).length, 1)

    const taken = await typeAndLeave(page, 'plan-dialog', await inputOf(page, 'plan-dialog', '启动日期'), '2024-02-29', 'Enter')
    assert.deepEqual(taken, ['2024-02-29', '2024-02-29'])
    await expectToast(page, () => clickVisible(page, '.plan-dialog .el-dialog__footer', '确定'), 'success', '计划创建成功')
    await waitDialog(page, 'plan-dialog', false)
    assert.deepEqual((await planRows())[1], { sample_name: '稳定B', start_date: '2024-02-29' })
  })

})

describe('typed dates in the report dialogs', () => {
  const ctx = programOn(STORE)

  it('refuses an impossible 报告日期 and takes a real one', async () => {
    const { app, page } = ctx
    await openView(page, '报告', '.reportlist .waiting-table')
    await (await buttonInRow(page, '.reportlist', 'waiting-table', '稳定C', '报告')).click()
    await waitDialog(page, 'report-dialog')
    await refuseAll(page, 'report-dialog', '报告日期', '')
    await expectToast(page, () => clickVisible(page, '.report-dialog .el-dialog__footer', '确定'), 'warning', '请选择报告日期')
    assert.deepEqual(await app.query('SELECT report_date FROM report_records'), [])

    const taken = await typeAndLeave(page, 'report-dialog', await inputOf(page, 'report-dialog', '报告日期'), '2024-02-29', 'Tab')
    assert.deepEqual(taken, ['2024-02-29'])
    await expectToast(page, () => clickVisible(page, '.report-dialog .el-dialog__footer', '确定'), 'success', '报告已提交')
    await waitDialog(page, 'report-dialog', false)
    assert.deepEqual(await app.query('SELECT report_date FROM report_records'), [{ report_date: '2024-02-29' }])

    // Editing the report: it keeps its date.
    await (await buttonInRow(page, '.reportlist', 'records-table', '稳定C', '编辑')).click()
    await waitDialog(page, 'edit-dialog')
    await refuseAll(page, 'edit-dialog', '报告日期', '2024-02-29')
    await expectToast(page, () => clickVisible(page, '.edit-dialog .el-dialog__footer', '确定'), 'success', '报告已更新')
    await waitDialog(page, 'edit-dialog', false)
    assert.deepEqual(await app.query('SELECT report_date FROM report_records'), [{ report_date: '2024-02-29' }])
  })
})
