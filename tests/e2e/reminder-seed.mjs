// Stores for the reminder, settings and update tests: a database made by the program
// itself once per test file, copied into each test's directory and filled with rows there.
import { execFile } from 'node:child_process'
import { copyFileSync } from 'node:fs'
import { join } from 'node:path'
import { promisify } from 'node:util'
import { dateIn } from './dates.mjs'
import { scratchDir, startApp, waitFor } from './harness.mjs'

const run = promisify(execFile)
let template = null

// The program's own empty store (schema and seeds as it writes them).
export async function emptyStore() {
  if (template) return template
  const app = await startApp({ tray: false, env: { NORVIKA_REMINDER_FIRST_DELAY_MS: '600000' } })
  try {
    await waitFor(async () => (await app.query("SELECT count(*) AS n FROM settings"))[0]?.n === 2, {
      what: 'the store to be created',
    })
    const file = join(scratchDir('norvika-store-'), 'qlx.db')
    await run('sqlite3', [app.dbPath, `.backup '${file}'`])
    template = file
  } finally {
    await app.stop()
  }
  return template
}

// A `setupDb` for startApp: the empty store, then `sql` run on it.
export function seeded(sql) {
  return async (dbPath) => {
    copyFileSync(await emptyStore(), dbPath)
    if (sql) await run('sqlite3', [dbPath, sql])
  }
}

// The calendar date in time zone `tz`, `offsetDays` from today, as "YYYY-MM-DD".
export function localDate(tz, offsetDays = 0) {
  return dateIn(tz, new Date(Date.now() + offsetDays * 86400000))
}

export function planSql(name, status = 'active') {
  return `INSERT INTO plans (sample_name, sample_type, exam_type, valid_months, batch_no, standard_code,
            start_date, storage_device, storage_location, quantity, status)
          VALUES ('${name}', '成品', '长期', 24, 'B-${name}', 'STD-1', '2024-01-01', '柜1', 'A区', 20, '${status}');`
}

// A task of the plan named `plan`.
export function taskSql(plan, month, checkDate, status = 'pending') {
  return `INSERT INTO tasks (plan_id, month_num, sample_name, batch_no, exam_type, standard_code,
            start_date, check_date, status)
          SELECT id, ${month}, sample_name, batch_no, exam_type, standard_code, start_date,
            '${checkDate}', '${status}' FROM plans WHERE sample_name = '${plan}';`
}
