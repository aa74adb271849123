// Whole calendar days from a "YYYY-MM-DD" check date to the local date `now` falls on.
// A task due today shows 0; a due task never shows a negative count. Unreadable dates
// show an empty cell.
export function overdueDays(checkDate, now = new Date()) {
  const m = /^(\d{4})-(\d{1,2})-(\d{1,2})$/.exec(String(checkDate ?? ''))
  if (!m) return ''
  const due = Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3]))
  const today = Date.UTC(now.getFullYear(), now.getMonth(), now.getDate())
  if (Number.isNaN(due)) return ''
  return Math.max(0, Math.round((today - due) / 86400000))
}
