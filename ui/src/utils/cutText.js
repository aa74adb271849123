// A free text kept in the store can be of any length: an older build or another tool may
// have written it. Shown whole, one text of megabytes takes the page minutes to lay out
// and makes its row taller than many screens. Tables, labels and messages show it cut; the
// whole text stays where the record is edited.
import { h } from 'vue'

// Characters shown of a long text, before its ellipsis.
export const CUT_LENGTH = 300

// `text` itself when it is short (or no text at all), else its first CUT_LENGTH
// characters and an ellipsis; a character outside the BMP is never split.
export function cutText(text) {
  if (typeof text !== 'string' || text.length <= CUT_LENGTH) return text
  let end = CUT_LENGTH
  const last = text.charCodeAt(end - 1)
  if (last >= 0xd800 && last <= 0xdbff) end -= 1
  return `${text.slice(0, end)}…`
}

// A column formatter for el-table: a short text is shown as it is; a cut one stays on one
// line, so that its row keeps the height of the others, with the cut text as its tooltip.
export function cutCell(row, column, value) {
  const shown = cutText(value)
  if (shown === value) return value
  return h('span', { class: 'cut-text', title: shown }, shown)
}
