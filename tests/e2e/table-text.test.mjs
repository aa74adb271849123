// How table cells lay out their text in the real program at the window's default size: the
// column widths were set for a Latin face with Helvetica's widths, so a date, a time and a
// batch number each fit on one line; and in both kinds of table (Element Plus's and the
// virtual one) lines break between words, a word longer than its column only as a last
// resort and inside the column. Lines are counted from the client rectangles of the text.
import { describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { SCHEMA, openView, programOn } from './view-helpers.mjs'

const WORDS = 'Retest B2023010066 B2023020117 B2023110305 B2023120001'
const LONG_WORD = 'QC2023STABILITYLONGTERM25C60RH40C75RHACCELERATED'

const STORE = `${SCHEMA}
INSERT INTO plans (id, sample_name, sample_type, exam_type, exam_condition, valid_months, batch_no, standard_code, start_date, storage_device, storage_location, quantity) VALUES
  (1, '阿莫西林胶囊', '物料', '长期', '${WORDS}', 24, 'B2023010066', 'STD-2023-0012', '2024-01-15', '稳定性试验箱1', 'A-01', 20),
  (2, '布洛芬片', '物料', '长期', '${LONG_WORD}', 24, 'B2023020117', 'STD-2023-0045', '2024-02-20', '稳定性试验箱2', 'B-03', 20);
INSERT INTO tasks (plan_id, month_num, sample_name, batch_no, exam_type, standard_code, start_date, check_date, status) VALUES
  (1, 3, '阿莫西林胶囊', 'B2023010066', '长期', 'STD-2023-0012', '2024-01-15', '2024-04-15', 'sampled'),
  (2, 3, '布洛芬片', 'B2023020117', '长期', 'STD-2023-0045', '2024-02-20', '2024-05-20', 'sampled');
INSERT INTO sampling_records (task_id, plan_id, sample_name, batch_no, month_num, quantity, remark, created_at) VALUES
  (1, 1, '阿莫西林胶囊', 'B2023010066', 3, 2, '${WORDS}', '2026-12-17 19:04:14'),
  (2, 2, '布洛芬片', 'B2023020117', 3, 2, '${LONG_WORD}', '2026-12-17 19:05:20');
`

const PLAN_CELLS = '.plan-table .el-table__body td'
const RECORD_CELLS = '.records-table .el-table-v2__row-cell'

// In the first cell matching `cells` whose text is `cellText`: the lines that `text` (all
// of it, or a part) takes there, by the tops of its client rectangles; whether those lie
// inside the cell; and the faces the text was drawn in.
async function layout(page, cells, cellText, text = cellText) {
  const found = await page.evaluate(
    (sel, whole, t) => {
      for (const cell of document.querySelectorAll(sel)) {
        if (cell.textContent.trim() !== whole) continue
        const walker = document.createTreeWalker(cell, NodeFilter.SHOW_TEXT)
        for (let node = walker.nextNode(); node; node = walker.nextNode()) {
          const at = node.data.indexOf(t)
          if (at < 0) continue
          const range = document.createRange()
          range.setStart(node, at)
          range.setEnd(node, at + t.length)
          const rects = [...range.getClientRects()].filter((r) => r.width > 0)
          const box = cell.getBoundingClientRect()
          cell.dataset.probe = ''
          return {
            lines: new Set(rects.map((r) => Math.round(r.top))).size,
            inside: rects.every((r) => r.left >= box.left - 0.5 && r.right <= box.right + 0.5),
          }
        }
      }
      return null
    },
    cells,
    cellText,
    text,
  )
  assert.ok(found, `a cell of ${cellText}`)
  // The faces the web view drew the cell's text in.
  const cdp = await page.createCDPSession()
  try {
    await cdp.send('DOM.enable')
    await cdp.send('CSS.enable')
    const { root } = await cdp.send('DOM.getDocument', { depth: -1 })
    const { nodeId } = await cdp.send('DOM.querySelector', { nodeId: root.nodeId, selector: '[data-probe]' })
    const find = (n) => (n.nodeId === nodeId ? n : (n.children ?? []).map(find).find(Boolean))
    const faces = new Set()
    const walk = async (n) => {
      if (n.nodeType !== 1) return
      for (const f of (await cdp.send('CSS.getPlatformFontsForNode', { nodeId: n.nodeId })).fonts) faces.add(f.familyName)
      for (const c of n.children ?? []) await walk(c)
    }
    await walk(find(root))
    return { ...found, faces: [...faces].sort().join(', ') }
  } finally {
    await page.evaluate(() => document.querySelector('[data-probe]')?.removeAttribute('data-probe'))
    await cdp.detach().catch(() => {})
  }
}

describe('table text at the default window size', () => {
  const ctx = programOn(STORE)

  it('shows dates, times and batch numbers whole on one line', async () => {
    const { page } = ctx
    const seen = {}
    for (const text of ['2024-01-15', 'B2023010066']) seen[`plan ${text}`] = await layout(page, PLAN_CELLS, text)
    await openView(page, '取样', '.samplelist .records-table')
    for (const text of ['2026-12-17 19:04:14', 'B2023010066']) seen[`record ${text}`] = await layout(page, RECORD_CELLS, text)
    // The faces are part of the message: a face wider than Helvetica breaks these lines.
    const lines = Object.fromEntries(Object.entries(seen).map(([k, v]) => [k, `${v.lines} line(s) in ${v.faces}`]))
    assert.deepEqual(
      Object.values(seen).map((v) => v.lines),
      Object.keys(seen).map(() => 1),
      JSON.stringify(lines, null, 1),
    )
  })

  it('breaks lines between words in both kinds of table, a longer word inside its column', async () => {
    const { page } = ctx
    await openView(page, '计划', '.planlist .plan-table')
    const plan = await layout(page, PLAN_CELLS, WORDS)
    const planWords = []
    for (const word of WORDS.split(' ')) planWords.push((await layout(page, PLAN_CELLS, WORDS, word)).lines)
    const planLong = await layout(page, PLAN_CELLS, LONG_WORD)

    await openView(page, '取样', '.samplelist .records-table')
    const record = await layout(page, RECORD_CELLS, WORDS)
    const recordWords = []
    for (const word of WORDS.split(' ')) recordWords.push((await layout(page, RECORD_CELLS, WORDS, word)).lines)
    const recordLong = await layout(page, RECORD_CELLS, LONG_WORD)

    // The texts do wrap, and every word keeps to one line.
    assert.ok(plan.lines > 1 && record.lines > 1, `lines: plan ${plan.lines}, record ${record.lines}`)
    assert.deepEqual({ planWords, recordWords }, { planWords: planWords.map(() => 1), recordWords: recordWords.map(() => 1) })
    // A word longer than its column wraps and stays inside it.
    assert.deepEqual(
      [planLong.lines > 1, planLong.inside, recordLong.lines > 1, recordLong.inside],
      [true, true, true, true],
      JSON.stringify({ planLong, recordLong }),
    )
  })
})
