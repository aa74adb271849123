// Report records carry only their ids, date, result and creation time; the view shows
// them with the sample name, batch and month of their task.

export function joinReports(records, tasks) {
  const byId = new Map()
  for (const t of tasks) byId.set(t.id, t)
  return records.map((r) => {
    const t = byId.get(r.task_id)
    return {
      ...r,
      sample_name: t ? t.sample_name : '',
      batch_no: t ? t.batch_no : '',
      month_num: t ? t.month_num : 0,
    }
  })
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
