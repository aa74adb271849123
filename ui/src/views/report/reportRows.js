// Report records carry only their ids, date, result and creation time; the view shows
// them with the sample name, batch and month of their task.

export function joinReports(records, tasks) {
  // Tens of thousands of tasks: an object keyed by the integer id fills much faster than a
  // Map, and the rows are built with a fixed shape rather than by spreading.
  const byId = Object.create(null)
  for (let i = 0; i < tasks.length; i++) byId[tasks[i].id] = tasks[i]
  const rows = new Array(records.length)
  for (let i = 0; i < records.length; i++) {
    const r = records[i]
    const t = byId[r.task_id]
    rows[i] = {
      id: r.id,
      task_id: r.task_id,
      plan_id: r.plan_id,
      report_date: r.report_date,
      result: r.result,
      created_at: r.created_at,
      sample_name: t ? t.sample_name : '',
      batch_no: t ? t.batch_no : '',
      month_num: t ? t.month_num : 0,
    }
  }
  return rows
}

// Both searches ignore case and the spaces around the typed text; an empty search, or
// one of spaces only, keeps every row.
export function searchReports(rows, nameSearch, batchSearch) {
  let out = rows
  if (nameSearch) {
    const needle = nameSearch.trim().toLowerCase()
    out = out.filter((r) => String(r.sample_name ?? '').toLowerCase().includes(needle))
  }
  if (batchSearch) {
    const needle = batchSearch.trim().toLowerCase()
    out = out.filter((r) => String(r.batch_no ?? '').toLowerCase().includes(needle))
  }
  return out
}
